#include "framework/request/VIRN_HTMLResponse.h"

#include "platform/rtl/SysUtils.h"

std::string TVIRN_CustomHTMLResponse::BuildResponseText() {
    if (StatusCode == 200 && !Location.empty()) StatusCode = 302;
    if (StatusCode == 302 && Location.empty()) StatusCode = 200;

    std::string cookies;
    for (int i = 0; i < Cookies.Count(); ++i) {
        const TVIRN_Cookie& cookie = *Cookies.Items(i);
        if (Trim(cookie.Name).empty()) continue;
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
