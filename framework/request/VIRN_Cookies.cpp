/*
 * Looks up and updates cookies by name in a collection, and turns one cookie into the text of a
 * Set-Cookie line. Setting a cookie goes through the lookup first, so a name set repeatedly keeps
 * one item; the text is built on demand from the item's current fields, with the date helpers
 * supplying fixed English names.
 */
#include "framework/request/VIRN_Cookies.h"

#include <cstdio>

#include "framework/request/VIRN_HTMLRequest.h"

void TVIRN_Cookie::Assign(const TPersistent& source) {
    const auto* cookie = dynamic_cast<const TVIRN_Cookie*>(&source);
    // A source of another type goes to the base class before any field here is touched.
    if (!cookie) {
        TCollectionItem::Assign(source);
        return;
    }
    Name = cookie->Name;
    Value = cookie->Value;
    Path = cookie->Path;
    Domain = cookie->Domain;
    Expires = cookie->Expires;
    Secure = cookie->Secure;
    HttpOnly = cookie->HttpOnly;
    SameSite = cookie->SameSite;
}

TVIRN_Cookie* TVIRN_Cookies::FindCookie(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name == name) return Items(i);
    return nullptr;
}

TVIRN_Cookie* TVIRN_Cookies::SetCookie(std::string_view name, std::string_view value) {
    TVIRN_Cookie* cookie = FindCookie(name);
    // An existing cookie is reused, so its path, domain, expiry and flags survive a new value.
    if (!cookie) cookie = Add();
    cookie->Name.assign(name);
    cookie->Value.assign(value);
    return cookie;
}

std::string DayAbbreviation(TDateTime value) {
    static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // DayOfWeek counts from 1 for Sunday, hence the shift to a zero-based index.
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
    // The default of -1.0 fails this test, so a session cookie gets no expires attribute.
    if (cookie.Expires > -1) {
        int year, month, day, hour, minute, second, ms;
        DecodeDate(cookie.Expires, year, month, day);
        DecodeTime(cookie.Expires, hour, minute, second, ms);
        char stamp[32];
        // Gives, for example, "05 Mar 2024 07:08:09"; weekday and GMT are added around it without
        // any time zone conversion.
        std::snprintf(stamp, sizeof stamp, "%02d %s %04d %02d:%02d:%02d", day,
                      MonthAbbreviation(cookie.Expires).c_str(), year, hour, minute, second);
        text += "; expires=" + DayAbbreviation(cookie.Expires) + ", " + stamp + " GMT";
    }
    if (cookie.Secure) text += "; secure";
    if (cookie.HttpOnly) text += "; HttpOnly";
    if (!cookie.SameSite.empty()) text += "; SameSite=" + cookie.SameSite;
    return text;
}
