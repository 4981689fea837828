#include "framework/request/VIRN_Cookies.h"

#include <cstdio>

#include "framework/request/VIRN_HTMLRequest.h"
#include "platform/rtl/SysUtils.h"

TVIRN_Cookie* TVIRN_Cookies::Items(int index) const {
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)].get();
}

TVIRN_Cookie* TVIRN_Cookies::Add() {
    items_.push_back(std::make_unique<TVIRN_Cookie>());
    return items_.back().get();
}

void TVIRN_Cookies::Delete(int index) {
    Items(index);  // range check
    items_.erase(items_.begin() + index);
}

void TVIRN_Cookies::Assign(const TVIRN_Cookies& source) {
    if (&source == this) return;
    items_.clear();
    for (const auto& item : source.items_) Add()->Assign(*item);
}

TVIRN_Cookie* TVIRN_Cookies::FindCookie(const std::string& name) const {
    for (const auto& item : items_)
        if (item->Name == name) return item.get();
    return nullptr;
}

TVIRN_Cookie* TVIRN_Cookies::SetCookie(const std::string& name, const std::string& value) {
    TVIRN_Cookie* cookie = FindCookie(name);
    if (!cookie) cookie = Add();
    cookie->Name = name;
    cookie->Value = value;
    return cookie;
}

std::string DayAbbreviation(TDateTime value) {
    static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return kDays[DayOfWeek(value) - 1];
}

std::string MonthAbbreviation(TDateTime value) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year, month, day;
    DecodeDate(value, year, month, day);
    return kMonths[month - 1];
}

std::string CookieText(const TVIRN_Cookie& cookie) {
    std::string text = cookie.Name + "=" + UrlEncode(cookie.Value);
    if (!cookie.Domain.empty()) text += "; domain=" + cookie.Domain;
    if (!cookie.Path.empty()) text += "; path=" + cookie.Path;
    if (cookie.Expires > -1) {
        int year, month, day, hour, minute, second, ms;
        DecodeDate(cookie.Expires, year, month, day);
        DecodeTime(cookie.Expires, hour, minute, second, ms);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d %s %04d %02d:%02d:%02d", day,
                      MonthAbbreviation(cookie.Expires).c_str(), year, hour, minute, second);
        text += "; expires=" + DayAbbreviation(cookie.Expires) + ", " + stamp + " GMT";
    }
    if (cookie.Secure) text += "; secure";
    if (cookie.HttpOnly) text += "; HttpOnly";
    if (!cookie.SameSite.empty()) text += "; SameSite=" + cookie.SameSite;
    return text;
}
