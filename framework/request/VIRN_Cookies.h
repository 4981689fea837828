// Cookies in both directions: the request parses the browser's Cookie header into a TVIRN_Cookies
// collection, and the response writes its collection as Set-Cookie header lines.
//
//   TVIRN_Cookies cookies;
//   TVIRN_Cookie* c = cookies.SetCookie("theme", "dark blue");   // found by exact name or appended
//   c->Path = "/app";
//   CookieText(*c);                                             // "theme=dark+blue; path=/app"
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateUtils.h"
#include "platform/vcl/Collection.h"

// One cookie, an item of a TVIRN_Cookies collection; its fields are public. Expires is universal
// time in the platform's date-time form; -1.0 means a session cookie without expiry. HttpOnly and
// SameSite are off and empty unless a caller sets them, so they add nothing to the Set-Cookie text
// by default.
class TVIRN_Cookie : public TCollectionItem {
  public:
    explicit TVIRN_Cookie(TCollection* collection) : TCollectionItem(collection) {}

    // Copies every field of another cookie.
    void Assign(const TPersistent& source) override;

    std::string Name;
    std::string Value;
    std::string Path;
    std::string Domain;
    TDateTime Expires = -1.0;
    bool Secure = false;
    bool HttpOnly = false;
    std::string SameSite;  // "Lax", "Strict", "None" or empty for no attribute
};

// The cookies of a request or a response, in insertion order. Assign (from TCollection) replaces
// the items with copies of another collection's.
class TVIRN_Cookies : public TCollection {
  public:
    TVIRN_Cookies() : TCollection(ItemClass<TVIRN_Cookie>()) {}

    // Raises EComponentError for an index outside 0..Count()-1.
    TVIRN_Cookie* Items(int index) const { return static_cast<TVIRN_Cookie*>(TCollection::Items(index)); }
    TVIRN_Cookie* operator[](int index) const { return Items(index); }
    // Appends an empty cookie.
    TVIRN_Cookie* Add() { return static_cast<TVIRN_Cookie*>(TCollection::Add()); }

    // The first cookie whose name equals name exactly (case-sensitive); nullptr when none does.
    TVIRN_Cookie* FindCookie(std::string_view name) const;
    // FindCookie(name), or a new cookie appended; sets its Name and Value, leaves the rest.
    TVIRN_Cookie* SetCookie(std::string_view name, std::string_view value);
};

// The attribute text of one Set-Cookie line: name=encoded value, then domain, path, expiry, secure,
// HttpOnly and SameSite when set. Only the value is URL-encoded.
std::string CookieText(const TVIRN_Cookie& cookie);

// English three-letter names of the day of the week and the month of a date-time.
std::string DayAbbreviation(TDateTime value);
std::string MonthAbbreviation(TDateTime value);
