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
    return BuildAnswer(nullptr);
}

std::string TVIRN_CustomHTMLResponse::BuildResponseHead(std::string_view& body) {
    body = std::string_view();
    return BuildAnswer(&body);
}

std::string TVIRN_CustomHTMLResponse::BuildAnswer(std::string_view* body) {
    if (StatusCode == 200 && !Location.empty()) StatusCode = 302;
    if ((StatusCode == 302 || StatusCode == 307) && Location.empty()) StatusCode = 200;

    // The answer is made in one buffer, which takes the body's size once the head is known.
    std::string text;
    text.reserve(256);
    const auto appendCookies = [&] {
        for (int i = 0; i < Cookies.Count(); ++i) {
            const TVIRN_Cookie& cookie = *Cookies.Items(i);
            if (!IsWritable(cookie)) continue;
            text += "Set-Cookie: ";
            text += CookieText(cookie);
            text += ";\r\n";
        }
    };
    switch (StatusCode) {
        // A failure's answer (the session manager's error page) carries its page as an answer does.
        case 200:
        case 500: {
            const std::size_t bodySize = BodyText.empty() ? Body.TextSize() : BodyText.size();
            text += StatusCode == 200 ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 500 Internal Server Error\r\n";
            appendCookies();
            if (!AttachmentName.empty()) {
                text += "Content-Disposition: attachment;filename=";
                text += AttachmentName;
                text += "\r\n";
            }
            text += "Content-Type: ";
            text += ContentType;
            text += "\r\nContent-Length: ";
            text += std::to_string(bodySize);
            text += "\r\n";
            HeaderLines.AppendText(text);
            text += "Content:\r\n\r\n";
            // A page the lines keep as one text goes apart when the caller takes it so; BodyText,
            // and lines that must be joined, go into the one text.
            const std::string* kept = BodyText.empty() ? Body.KeptTextOrNull() : nullptr;
            if (body && kept) {
                *body = *kept;
                return text;
            }
            text.reserve(text.size() + bodySize);
            if (BodyText.empty())
                Body.AppendText(text);
            else
                text += BodyText;
            return text;
        }
        case 302:
        case 307:  // the same request again elsewhere: a post keeps its method and body
            text += StatusCode == 302 ? "HTTP/1.0 302 Moved temporarily\r\n"
                                      : "HTTP/1.0 307 Temporary Redirect\r\n";
            appendCookies();
            text += "Location: ";
            text += Location;
            text += "\r\n";
            HeaderLines.AppendText(text);
            text += "\r\n\r\n";
            return text;
        case 401:
            text += "HTTP/1.0 401 Unauthorized\r\nWWW-authenticate: Basic realm=\"";
            text += AttachmentName;
            text += "\"\r\n";
            appendCookies();
            text += "Content-type: text/plain\r\nContent-Length: 14\r\n";
            HeaderLines.AppendText(text);
            text += "Content:\r\n\r\nAccess denied.";
            return text;
        case 403: {
            // A refusal explains itself in plain text: the body.
            const std::string reason = BodyText.empty() ? Body.Text() : BodyText;
            text += "HTTP/1.0 403 Forbidden\r\n";
            appendCookies();
            text += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: ";
            text += std::to_string(reason.size());
            text += "\r\n";
            HeaderLines.AppendText(text);
            text += "Content:\r\n\r\n";
            text += reason;
            return text;
        }
        default:
            return text;
    }
}
