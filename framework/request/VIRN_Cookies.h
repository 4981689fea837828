// Cookies in both directions: the request parses the browser's Cookie header into a TVIRN_Cookies
// collection, and the response writes its collection as Set-Cookie header lines.
//
//   TVIRN_Cookies cookies;
//   TVIRN_Cookie* c = cookies.SetCookie("theme", "dark blue");   // found by exact name or appended
//   c->Path = "/app";
//   CookieText(*c);                                             // "theme=dark+blue; path=/app"
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateUtils.h"

// One cookie: a plain record. Expires is universal time in the platform's date-time form; -1.0
// means a session cookie without expiry. HttpOnly and SameSite are off and empty unless a caller
// sets them, so they add nothing to the Set-Cookie text by default.
class TVIRN_Cookie {
public:
    std::string Name;
    std::string Value;
    std::string Path;
    std::string Domain;
    TDateTime Expires = -1.0;
    bool Secure = false;
    bool HttpOnly = false;
    std::string SameSite;  // "Lax", "Strict", "None" or empty for no attribute

    // Copies every field of source.
    void Assign(const TVIRN_Cookie& source) { *this = source; }
};

// An ordered collection of cookies, in insertion order. Items are owned; their addresses stay valid
// until they are deleted or the collection is cleared.
class TVIRN_Cookies {
public:
    TVIRN_Cookies() = default;
    TVIRN_Cookies(const TVIRN_Cookies&) = delete;
    TVIRN_Cookies& operator=(const TVIRN_Cookies&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raises Exception for an index outside 0..Count()-1.
    TVIRN_Cookie* Items(int index) const;
    TVIRN_Cookie* operator[](int index) const { return Items(index); }
    // Appends an empty cookie.
    TVIRN_Cookie* Add();
    void Delete(int index);
    void Clear() { items_.clear(); }
    // Replaces this collection's items with copies of source's.
    void Assign(const TVIRN_Cookies& source);

    // The first cookie whose name equals name exactly (case-sensitive); nullptr when none does.
    TVIRN_Cookie* FindCookie(const std::string& name) const;
    // FindCookie(name), or a new cookie appended; sets its Name and Value, leaves the rest.
    TVIRN_Cookie* SetCookie(const std::string& name, const std::string& value);

private:
    std::vector<std::unique_ptr<TVIRN_Cookie>> items_;  // owned, in insertion order
};

// The attribute text of one Set-Cookie line: name=encoded value, then domain, path, expiry, secure,
// HttpOnly and SameSite when set. Only the value is URL-encoded.
std::string CookieText(const TVIRN_Cookie& cookie);

// English three-letter names of the day of the week and the month of a date-time.
std::string DayAbbreviation(TDateTime value);
std::string MonthAbbreviation(TDateTime value);
