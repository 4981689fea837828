#include "framework/request/VIRN_HTMLResponse.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace {

// Name, domain and path are written unencoded, and a cookie name the browser sent arrives
// URL-decoded; a control character there (a line break above all) would end the Set-Cookie line
// and let the sender add header lines of its own, and a ";" would add attributes of its own ("x;
// Domain=evil.example"), so such a cookie is not written. A name also ends at "=", "," or white
// space.
bool HasAny(const std::string& text, const char* separators) {
    return std::any_of(text.begin(), text.end(), [separators](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127 || std::strchr(separators, c) != nullptr;
    });
}

bool IsWritable(const TVIRN_Cookie& cookie) {
    return !cookie.Name.empty() && !HasAny(cookie.Name, ";=, ") && !HasAny(cookie.Domain, ";") &&
           !HasAny(cookie.Path, ";");
}

}  // namespace

std::string TVIRN_CustomHTMLResponse::BuildResponseText() {
    if (StatusCode == 200 && !Location.empty()) StatusCode = 302;
    if (StatusCode == 302 && Location.empty()) StatusCode = 200;

    std::string cookies;
    for (int i = 0; i < Cookies.Count(); ++i) {
        const TVIRN_Cookie& cookie = *Cookies.Items(i);
        if (!IsWritable(cookie)) continue;
        cookies += "Set-Cookie: " + CookieText(cookie) + ";\r\n";
    }
    const std::string lines = HeaderLines.Text();

    switch (StatusCode) {
        case 200: {
            const std::string body = BodyText.empty() ? Body.Text() : BodyText;
            std::string disposition;
            if (!AttachmentName.empty())
                disposition = "Content-Disposition: attachment;filename=" + AttachmentName + "\r\n";
            std::string text;
            text.reserve(body.size() + 256);
            text += "HTTP/1.0 200 OK\r\n" + cookies + disposition + "Content-Type: " + ContentType +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + lines + "Content:\r\n\r\n";
            text += body;
            return text;
        }
        case 302:
            return "HTTP/1.0 302 Moved temporarily\r\n" + cookies + "Location: " + Location + "\r\n" + lines +
                   "\r\n\r\n";
        case 401:
            return "HTTP/1.0 401 Unauthorized\r\nWWW-authenticate: Basic realm=\"" + AttachmentName + "\"\r\n" +
                   cookies + "Content-type: text/plain\r\nContent-Length: 14\r\n" + lines +
                   "Content:\r\n\r\nAccess denied.";
        default:
            return std::string();
    }
}
