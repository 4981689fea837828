/*
 * Checks, byte for byte, the HTTP answer text that a response builds from its status, headers,
 * cookies and body. Each test fills a fresh response and then calls BuildResponseText or
 * BuildResponseHead; the fields have to be set first, because building reads them and may also
 * rewrite StatusCode. The later tests take the pieces that feed the answer on their own: the text
 * of one cookie, URL encoding and the cookie collection. No state is shared between tests, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "framework/request/VIRN_ISAPI.h"

namespace {

TEST(Response, OkAnswerWithBodyLines) {
    TVIRN_ISAPIHTMLResponse response;
    response.StatusCode = 200;
    response.ContentType = "text/html";
    response.Body.Add("a");
    response.Body.Add("b");
    response.HeaderLines.Add("X-One: 1");
    response.Cookies.SetCookie("k", "v");
    // The order of the head is part of the check: cookies come before Content-Type, and
    // HeaderLines after Content-Length. The length is 6 because each body line is sent with its CR
    // LF: "a\r\n" and "b\r\n" are 3 bytes each.
    EXPECT_EQ(response.BuildResponseText(),
              "HTTP/1.0 200 OK\r\nSet-Cookie: k=v;\r\nContent-Type: text/html\r\nContent-Length: 6\r\n"
              "X-One: 1\r\nContent:\r\n\r\na\r\nb\r\n");
}

// A body set as one text is answered as its lines would be: each line with CR LF, the last one
// too, and the length announced is that of the text sent; a change of a line is in the answer.
TEST(Response, BodySetAsOneTextIsAnsweredAsItsLines) {
    // The length is kept as text so that it can be joined straight into the expected answer. The
    // last case mixes a bare LF with a bare CR: both count as line ends, so "a\nb\r" is sent as 6
    // bytes although 4 were set. Empty text gives no lines at all, not one blank line.
    const struct {
        const char* text;
        const char* length;
        const char* body;
    } cases[] = {
        {"", "0", ""},
        {"a\r\nb\r\n", "6", "a\r\nb\r\n"},
        {"a\r\nb", "6", "a\r\nb\r\n"},
        {"a\nb\r", "6", "a\r\nb\r\n"},
    };
    for (const auto& c : cases) {
        TVIRN_ISAPIHTMLResponse response;
        response.StatusCode = 200;
        response.ContentType = "text/html";
        response.Body.SetTextDeferred(c.text);
        EXPECT_EQ(response.BuildResponseText(),
                  "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::string(c.length) +
                      "\r\nContent:\r\n\r\n" + c.body)
            << c.text;
    }

    TVIRN_ISAPIHTMLResponse changed;
    changed.StatusCode = 200;
    changed.Body.SetTextDeferred("one\r\ntwo\r\n");
    // Indexes start at 0, so this replaces "two". The length must follow the change: "one\r\n" is
    // 5 bytes and "2\r\n" is 3, which makes 8. ContentType is left unset here, and its header is
    // still written, with an empty value.
    changed.Body.Put(1, "2");
    EXPECT_EQ(changed.BuildResponseText(),
              "HTTP/1.0 200 OK\r\nContent-Type: \r\nContent-Length: 8\r\nContent:\r\n\r\none\r\n2\r\n");
}

TEST(Response, BodyTextWinsAndAnAttachmentNameAddsADisposition) {
    TVIRN_ISAPIHTMLResponse response;
    response.StatusCode = 200;
    response.ContentType = "text/csv";
    response.AttachmentName = "list.csv";
    response.Body.Add("ignored");
    // BodyText is sent exactly as set, with no CR LF added, so the length is 5 and not 7. The line
    // added to Body leaves no trace in the answer.
    response.BodyText = "1,2,3";
    EXPECT_EQ(
        response.BuildResponseText(),
        "HTTP/1.0 200 OK\r\nContent-Disposition: attachment;filename=list.csv\r\nContent-Type: text/csv\r\n"
        "Content-Length: 5\r\nContent:\r\n\r\n1,2,3");
}

TEST(Response, LocationDecidesBetween200And302) {
    TVIRN_ISAPIHTMLResponse redirect;
    // A 200 with a Location turns into a 302. The content type and the body are dropped, but the
    // cookie is still sent, so a page can set one and redirect in the same answer.
    redirect.StatusCode = 200;
    redirect.Location = "/next";
    redirect.ContentType = "text/html";
    redirect.Body.Add("not sent");
    redirect.Cookies.SetCookie("k", "v");
    EXPECT_EQ(redirect.BuildResponseText(),
              "HTTP/1.0 302 Moved temporarily\r\nSet-Cookie: k=v;\r\nLocation: /next\r\n\r\n\r\n");
    // Building the text writes the status really answered back into the response, so code that
    // reads StatusCode afterwards sees 302 and not the 200 set above.
    EXPECT_EQ(redirect.StatusCode, 302);

    // The opposite case: a 302 with no Location has nowhere to go, so it is answered as a 200 with
    // its body, and StatusCode changes to match.
    TVIRN_ISAPIHTMLResponse nowhere;
    nowhere.StatusCode = 302;
    nowhere.Body.Add("x");
    EXPECT_EQ(nowhere.BuildResponseText(),
              "HTTP/1.0 200 OK\r\nContent-Type: \r\nContent-Length: 3\r\nContent:\r\n\r\nx\r\n");
    EXPECT_EQ(nowhere.StatusCode, 200);
}

TEST(Response, A307RedirectKeepsItsStatusAndCookies) {
    TVIRN_ISAPIHTMLResponse again;
    again.StatusCode = 307;
    again.Location = "/site3/quillet.so?a=1";
    again.Cookies.SetCookie("k", "v");
    EXPECT_EQ(
        again.BuildResponseText(),
        "HTTP/1.0 307 Temporary Redirect\r\nSet-Cookie: k=v;\r\nLocation: /site3/quillet.so?a=1\r\n\r\n\r\n");
    TVIRN_ISAPIHTMLResponse nowhere;
    nowhere.StatusCode = 307;
    // rfind with start position 0 can match only at the very beginning, so this tests the status
    // line alone: a 307 without a Location falls back to 200 just as a 302 does.
    EXPECT_EQ(nowhere.BuildResponseText().rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
}

// For a 401 the AttachmentName becomes the realm and no Content-Disposition is written. The body
// is the fixed text "Access denied." of 14 characters, whatever BodyText holds, while cookies and
// extra header lines are still sent.
TEST(Response, UnauthorizedChallengeUsesTheAttachmentNameAsRealm) {
    TVIRN_ISAPIHTMLResponse response;
    response.StatusCode = 401;
    response.AttachmentName = "Orders";
    response.BodyText = "not sent";
    response.Cookies.SetCookie("k", "v");
    response.HeaderLines.Add("X-A: 1");
    EXPECT_EQ(response.BuildResponseText(),
              "HTTP/1.0 401 Unauthorized\r\nWWW-authenticate: Basic realm=\"Orders\"\r\nSet-Cookie: k=v;\r\n"
              "Content-type: text/plain\r\nContent-Length: 14\r\nX-A: 1\r\nContent:\r\n\r\nAccess denied.");
}

// A failure's answer carries its page as a 200 does, under its own status line.
TEST(Response, FailureAnswerCarriesItsBody) {
    TVIRN_ISAPIHTMLResponse response;
    response.StatusCode = 500;
    response.ContentType = "text/html";
    response.Body.SetTextDeferred("<p>failed</p>");
    response.Cookies.SetCookie("k", "v");
    // The 13 characters of the page gain a CR LF, since the body goes out as lines; hence the
    // length 15.
    EXPECT_EQ(response.BuildResponseText(),
              "HTTP/1.0 500 Internal Server Error\r\nSet-Cookie: k=v;\r\nContent-Type: text/html\r\n"
              "Content-Length: 15\r\nContent:\r\n\r\n<p>failed</p>\r\n");
    EXPECT_EQ(response.StatusCode, 500);
}

// For these statuses the result is an empty string, without even a status line, and a body that
// has been set does not change that.
TEST(Response, OtherStatusesHaveNoAnswerText) {
    for (int status : {0, 204, 404}) {
        TVIRN_ISAPIHTMLResponse response;
        response.StatusCode = status;
        response.BodyText = "x";
        EXPECT_EQ(response.BuildResponseText(), "") << status;
    }
}

TEST(Response, CookiesWithBlankNamesAreNotWritten) {
    TVIRN_ISAPIHTMLResponse response;
    response.StatusCode = 200;
    response.Cookies.SetCookie("  ", "x");
    response.Cookies.SetCookie("x", "a b&c");
    // "HTTP/1.0 200 OK\r\n" is 17 characters long, so finding the second cookie at offset 17
    // proves that nothing was written for the blank name. The value is URL-encoded on the way out:
    // the blank becomes "+" and "&" becomes "%26".
    EXPECT_EQ(response.BuildResponseText().find("Set-Cookie: x=a+b%26c;\r\nContent-Type"), 17u);
}

TEST(Response, CookiesThatCouldAddHeaderLinesOrAttributesAreNotWritten) {
    // Cookie names arrive URL-decoded from the browser and are echoed back; a line break in one
    // would start a header line of the sender's choosing, a ";" an attribute of its choosing.
    struct Case {
        const char* what;
        void (*setup)(TVIRN_Cookie&);
    };
    // Each case spoils one field of an otherwise good cookie. The NUL in the path needs the
    // explicit length 2, because a string made from the bare literal would stop before it.
    const Case cases[] = {
        {"name", [](TVIRN_Cookie& c) { c.Name = "x\r\nX-Evil: 1"; }},
        {"lone line feed", [](TVIRN_Cookie& c) { c.Name = "x\nX-Evil: 1"; }},
        {"domain", [](TVIRN_Cookie& c) { c.Domain = "d\r\nX-Evil: 1"; }},
        {"path", [](TVIRN_Cookie& c) { c.Path = std::string("/\0", 2); }},
        {"attribute in the name", [](TVIRN_Cookie& c) { c.Name = "x; Domain=evil.example"; }},
        {"equals sign", [](TVIRN_Cookie& c) { c.Name = "x=y"; }},
        {"comma", [](TVIRN_Cookie& c) { c.Name = "x,y"; }},
        {"space", [](TVIRN_Cookie& c) { c.Name = "x y"; }},
        {"tab", [](TVIRN_Cookie& c) { c.Name = "x\ty"; }},
        {"attribute in the domain", [](TVIRN_Cookie& c) { c.Domain = "d; Secure"; }},
        {"attribute in the path", [](TVIRN_Cookie& c) { c.Path = "/; Domain=evil.example"; }},
    };
    for (const Case& c : cases) {
        TVIRN_ISAPIHTMLResponse response;
        response.StatusCode = 200;
        // The cookie is changed through the returned pointer, after SetCookie has stored it, so
        // the check has to take place when the answer is written.
        c.setup(*response.Cookies.SetCookie("bad", "1"));
        // A good cookie after the bad one shows that only the bad one is left out, and that the
        // rest of the answer is unaffected.
        response.Cookies.SetCookie("ok", "2");
        EXPECT_EQ(
            response.BuildResponseText(),
            "HTTP/1.0 200 OK\r\nSet-Cookie: ok=2;\r\nContent-Type: \r\nContent-Length: 0\r\nContent:\r\n\r\n")
            << c.what;
    }
}

// The head and the body apart, written one after the other, are the one text, for every status and
// body form; only a page the body lines keep as one text of a 200 answer comes apart, and the
// status is set as building the one text sets it.
TEST(Response, HeadAndBodyApartAreTheOneText) {
    struct Case {
        const char* what;
        int status;
        std::string location;
        void (*body)(TVIRN_CustomResponse&);
        // True when the body is expected back separately through the view, false when the head
        // already holds the whole answer.
        bool apart;
    };
    // What counts is the status after the Location rule: a 302 without a Location becomes a 200
    // and comes apart, while a 200 with a Location becomes a redirect and does not. An empty page
    // is listed as false because an empty view cannot be told from one that was not filled.
    const Case cases[] = {
        {"page kept as one text", 200, "",
         [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred("<p>a</p>\r\nb\r\n"); }, true},
        {"page set whole with bare breaks", 200, "",
         [](TVIRN_CustomResponse& r) { r.Body.SetTextDeferred("a\nb"); }, true},
        {"empty page kept", 200, "", [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred(""); }, false},
        {"lines added one by one", 200, "", [](TVIRN_CustomResponse& r) { r.Body.Add("a"), r.Body.Add("b"); },
         false},
        {"page changed after it was set", 200, "",
         [](TVIRN_CustomResponse& r) { r.Body.SetTextDeferred("a\r\nb\r\n"), r.Body.Put(0, "c"); }, false},
        {"BodyText", 200, "",
         [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred("x\r\n"), r.BodyText = "1,2"; }, false},
        {"200 with a Location", 200, "/next",
         [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred("x\r\n"); }, false},
        {"302 without a Location", 302, "",
         [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred("x\r\n"); }, true},
        {"302", 302, "/next", [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred("x\r\n"); }, false},
        {"401", 401, "", [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred("x\r\n"); }, false},
        {"404", 404, "", [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred("x\r\n"); }, false},
        {"500", 500, "", [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred("x\r\n"); }, true},
        {"0", 0, "", [](TVIRN_CustomResponse& r) { r.Body.SetCRLFTextDeferred("x\r\n"); }, false},
    };
    const auto fill = [](TVIRN_CustomResponse& response, const Case& c) {
        response.StatusCode = c.status;
        response.Location = c.location;
        response.ContentType = "text/html";
        response.AttachmentName = "list.csv";
        response.Cookies.SetCookie("k", "a b");
        response.Cookies.SetCookie("bad\r\n", "x");
        response.Cookies.SetCookie("_VIRN_SESSIONKEY", "0123")->HttpOnly = true;
        response.HeaderLines.Add("X-One: 1");
        response.HeaderLines.Add("Cache-Control: no-store");
        c.body(response);
    };
    for (const Case& c : cases) {
        // Two responses filled alike are needed because building may change StatusCode; a second
        // build on the same object would not start from the status of the case.
        TVIRN_ISAPIHTMLResponse whole, split;
        fill(whole, c);
        fill(split, c);
        const std::string text = whole.BuildResponseText();
        // The old content must be overwritten even when there is no separate body; otherwise
        // "stale" would be appended to the text compared below.
        std::string_view body = "stale";
        const std::string head = split.BuildResponseHead(body);
        EXPECT_EQ(head + std::string(body), text) << c.what;
        EXPECT_EQ(!body.empty(), c.apart) << c.what;
        EXPECT_EQ(split.StatusCode, whole.StatusCode) << c.what;
    }
}

// A response class without a head of its own gives its whole text as the head.
TEST(Response, TheHeadOfAnyResponseIsItsWholeTextByDefault) {
    // Overrides BuildResponseText alone, so the call below reaches the BuildResponseHead it
    // inherits.
    struct TPlain : TVIRN_CustomResponse {
        std::string BuildResponseText() override { return "plain answer"; }
    } plain;
    std::string_view body = "stale";
    EXPECT_EQ(plain.BuildResponseHead(body), "plain answer");
    EXPECT_TRUE(body.empty());
}

TEST(CookieText, AttributesInOrder) {
    struct Case {
        const char* name;
        void (*setup)(TVIRN_Cookie&);
        std::string text;
    };
    const Case cases[] = {
        {"bare", [](TVIRN_Cookie&) {}, "n=v+1"},
        {"domain and path",
         [](TVIRN_Cookie& c) {
             // Path is set before Domain on purpose: the text puts the domain first, so its order
             // does not follow the order of assignment.
             c.Path = "/app";
             c.Domain = "example.test";
         },
         "n=v+1; domain=example.test; path=/app"},
        {"expiry", [](TVIRN_Cookie& c) { c.Expires = EncodeDate(2007, 3, 5) + EncodeTime(14, 5, 9, 0); },
         "n=v+1; expires=Mon, 05 Mar 2007 14:05:09 GMT"},
        {"expiry at the epoch", [](TVIRN_Cookie& c) { c.Expires = 0; },
         "n=v+1; expires=Sat, 30 Dec 1899 00:00:00 GMT"},
        {"all flags",
         [](TVIRN_Cookie& c) {
             c.Secure = true;
             c.HttpOnly = true;
             c.SameSite = "Lax";
         },
         "n=v+1; secure; HttpOnly; SameSite=Lax"},
    };
    for (const Case& c : cases) {
        // The name and value are common to all cases and are set before setup runs. The blank in
        // "v 1" gives the "v+1" seen in each expected text. An expiry of 0 is a real date, not a
        // sign for "none"; only the untouched default leaves the attribute out.
        TVIRN_Cookie cookie(nullptr);
        cookie.Name = "n";
        cookie.Value = "v 1";
        c.setup(cookie);
        EXPECT_EQ(CookieText(cookie), c.text) << c.name;
    }
}

TEST(CookieText, DayAndMonthNames) {
    EXPECT_EQ(DayAbbreviation(EncodeDate(2024, 2, 29)), "Thu");
    EXPECT_EQ(MonthAbbreviation(EncodeDate(2024, 12, 31)), "Dec");
    EXPECT_EQ(DayAbbreviation(EncodeDate(2023, 1, 1)), "Sun");
    EXPECT_EQ(MonthAbbreviation(EncodeDate(2023, 1, 1)), "Jan");
}

TEST(UrlEncode, KeepsOnlyLettersDigitsAndUnderscore) {
    EXPECT_EQ(UrlEncode("a b/c"), "a+b%2Fc");
    EXPECT_EQ(UrlEncode("Az09_-.~=&"), "Az09_%2D%2E%7E%3D%26");
    // The explicit length carries the NUL into the string. Encoding goes byte by byte, so 0x40
    // after a high byte gets its own escape.
    EXPECT_EQ(UrlEncode(std::string("\xA4\x40\0", 3)), "%A4%40%00");
}

TEST(CookieCollection, FindSetAndAssign) {
    TVIRN_Cookies cookies;
    TVIRN_Cookie* a = cookies.SetCookie("a", "1");
    a->Path = "/p";
    a->Expires = 3.5;
    a->HttpOnly = true;
    EXPECT_EQ(cookies.SetCookie("a", "2"), a);  // found again: value replaced, rest kept
    EXPECT_EQ(a->Path, "/p");
    // Cookie names are matched with regard to case.
    EXPECT_EQ(cookies.FindCookie("A"), nullptr);
    cookies.SetCookie("b", "3");

    TVIRN_Cookies copy;
    copy.SetCookie("old", "x");
    copy.Assign(cookies);
    ASSERT_EQ(copy.Count(), 2);
    // Assign drops what the target held, "old" here, and makes new cookie objects, so later
    // changes to one collection do not reach the other.
    EXPECT_NE(copy[0], a);
    EXPECT_EQ(copy[0]->Value, "2");
    EXPECT_EQ(copy[0]->Path, "/p");
    EXPECT_DOUBLE_EQ(copy[0]->Expires, 3.5);
    EXPECT_TRUE(copy[0]->HttpOnly);
    EXPECT_EQ(copy[1]->Name, "b");

    // The cookies behind the deleted one move up, so "b" is now at index 0 and index 1 is out of
    // range.
    copy.Delete(0);
    EXPECT_EQ(copy[0]->Name, "b");
    EXPECT_THROW(copy.Items(1), Exception);
    EXPECT_THROW(copy.Delete(-1), Exception);
}

}  // namespace
