/*
 * Checks how raw request text becomes fields, header lines, cookies and client kinds. The first
 * tests call one parse method at a time on a bare parser, while the ReadRequest tests and one
 * field-limit test send a whole call through FakeServer's control block. Order matters in both:
 * ParseCookies, DetectBrowser and DetectWap work from lines already in Headers, and a FakeServer
 * needs its query and body set before Block() records their pointers and sizes. Most cases sit in
 * tables whose input or label is printed when an expectation fails.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/request/VIRN_ISAPI.h"
#include "tests/unit/request/FakeServer.h"

namespace {

// The parsers without a server.
class Parser : public TVIRN_CustomHTMLRequest {
  public:
    void ReadRequest() override {}
};

// Copies the list in order, empty lines included, so that one EXPECT_EQ compares everything and a
// failure prints both lists whole.
std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

// Parses with an explicit length, so a zero byte in the data would not end it. Parser and list are
// new on each call, and no line limit or leftover carries over between cases.
std::vector<std::string> Fields(const std::string& data, char separator = '&') {
    Parser parser;
    TStringList list;
    parser.ParseFields(data.data(), static_cast<int>(data.size()), list, separator);
    return Lines(list);
}

using Strings = std::vector<std::string>;

TEST(ParseFields, DecodesAndSplits) {
    struct Case {
        std::string data;
        Strings lines;
        char separator = '&';
    };
    // In the %G1 case G counts as 0, giving 0 * 16 + 1 = byte 1. Its expected literal is written
    // in two pieces because "\x01b" would be read as one longer hexadecimal escape.
    const Case cases[] = {
        {"a=1&b=2+3&c=%41%42", {"a=1", "b=2 3", "c=AB"}},
        {"v=x%26y&w", {"v=x&y", "w"}},  // an encoded separator stays in the value
        {"a=1&", {"a=1", ""}},          // a trailing separator adds an empty line
        {"a&&b", {"a", "", "b"}},
        {"  n = v \t", {"n = v"}},  // trimmed at both ends only
        {"k%3Dx=1", {"k=x=1"}},     // an encoded "=" ends the name
        {"x=%4a%4A", {"x=JJ"}},     // either case of hexadecimal letters
        {"x=a%G1b",
         {"x=a\x01"
          "b"}},             // non-digits are not rejected: G counts as 0
        {"x=%4", {"x=%4"}},  // an escape cut off by the end stays as it is
        {"x=%", {"x=%"}},
        {"a;b&c", {"a", "b&c"}, ';'},  // multipart part headers split at ";"
    };
    for (const Case& c : cases) EXPECT_EQ(Fields(c.data, c.separator), c.lines) << c.data;
}

TEST(ParseFields, CountMinusOneStopsAtTheZeroByteAndCountKeepsZeroBytes) {
    Parser parser;
    TStringList list;
    const char data[] = "a=1&b=2\0c=3";
    parser.ParseFields(data, -1, list, '&');
    EXPECT_EQ(Lines(list), (Strings{"a=1", "b=2"}));

    list.Clear();
    // sizeof also counts the literal's closing zero, so 11 bytes are passed: 7 before the inner
    // zero, the zero itself and 3 after it. The expected string needs its length of 7 for the same
    // reason, as a plain literal would end at the zero.
    parser.ParseFields(data, sizeof data - 1, list, '&');
    EXPECT_EQ(Lines(list), (Strings{"a=1", std::string("b=2\0c=3", 7)}));

    // No data means no line at all, unlike the empty line that a trailing separator adds. The null
    // pointer comes with a count of 5, so the count alone must not lead to a read.
    list.Clear();
    parser.ParseFields("", -1, list, '&');
    parser.ParseFields("a", 0, list, '&');
    parser.ParseFields(nullptr, 5, list, '&');
    EXPECT_EQ(list.Count(), 0);
}

TEST(ParseFields, AFieldReaching8192BytesIsDroppedWithEverythingAfterIt) {
    // The name and "=" count towards the limit, so the value is two bytes shorter than the
    // maximum. One more "x" drops this field and the "b=2" behind it, while "a=1", already added,
    // stays.
    const std::string longest = "v=" + std::string(VIRN_MaxFieldLength - 2, 'x');
    EXPECT_EQ(Fields("a=1&" + longest + "&b=2"), (Strings{"a=1", longest, "b=2"}));
    EXPECT_EQ(Fields("a=1&" + longest + "x&b=2"), (Strings{"a=1"}));
    // Escapes count as one decoded byte each.
    std::string escaped = "v=";
    // The raw text is nearly three times the limit here, yet it decodes to a field of exactly the
    // longest length. The "b" after it shows that parsing went on.
    for (int i = 0; i < VIRN_MaxFieldLength - 2; ++i) escaped += "%41";
    EXPECT_EQ(Fields(escaped + "&b"), (Strings{"v=" + std::string(VIRN_MaxFieldLength - 2, 'A'), "b"}));
}

// The lines of one data are bounded together, each counted with an allowance for the list's own
// keeping, so that a body of nothing but separators cannot fill the memory with empty lines.
TEST(ParseFields, TheLinesOfOneDataAreBoundedTogether) {
    for (const std::string field : {"", "a="}) {
        // A line costs its own length plus the allowance, and the division rounds down to whole
        // lines. The data offers ten fields more than that, then "last=1", and none of these may
        // appear.
        const size_t fitting = VIRN_MaxFieldLinesSize / (field.size() + VIRN_FieldLineAllowance);
        std::string data;
        for (size_t i = 0; i < fitting + 10; ++i) data += field + "&";
        data += "last=1";
        const Strings lines = Fields(data);
        ASSERT_EQ(lines.size(), fitting) << field;
        EXPECT_EQ(lines.back(), field);
    }
    // Each data has a budget of its own: a query string's lines leave the body's whole.
    FakeServer server;
    // N separators make N + 1 empty lines, so this query uses up the whole number of lines that
    // fit. With a budget shared between query and body, "b=1" would be missing from the N + 2
    // lines expected below.
    std::string query(VIRN_MaxFieldLinesSize / VIRN_FieldLineAllowance - 1, '&');
    server.query = query;
    server.body = "b=1";
    TVIRN_ISAPIHTMLRequest request(server.Block());
    request.ReadRequest();
    EXPECT_EQ(request.Fields.Count(), static_cast<int>(query.size()) + 2);
    EXPECT_EQ(request.Fields[request.Fields.Count() - 1], "b=1");
}

TEST(ParseHeaderLines, FirstColonBecomesEqualsAndAnEmptyLineEnds) {
    Parser parser;
    TStringList list;
    // "\r\n" counts as one line end, but "\r\r" as two with an empty line between them, which is
    // why HTTP_AFTER is not listed. Only the first colon changes, so "h:80" keeps its own.
    const std::string all = "HTTP_HOST:h:80\r\nno colon\nHTTP_A:1\r\rHTTP_AFTER:x\r\n";
    parser.ParseHeaderLines(all.data(), static_cast<int>(all.size()), list);
    EXPECT_EQ(Lines(list), (Strings{"HTTP_HOST=h:80", "no colon", "HTTP_A=1"}));
}

class CookieHeader : public ::testing::Test {
  protected:
    // Adds the header in the form ParseHeaderLines leaves it, with "=" after the name. The
    // returned reference is to the fixture's member, so the Cookies a test binds to it stay valid
    // until the test ends.
    TVIRN_CustomHTMLRequest& Parse(const std::string& header) {
        parser_.Headers.Add("HTTP_COOKIE=" + header);
        parser_.ParseCookies();
        return parser_;
    }
    Parser parser_;
};

TEST_F(CookieHeader, SegmentsSplitAtSemicolonsWithUntrimmedValues) {
    const TVIRN_Cookies& cookies = Parse("a=1; b = x y;flag;c=%41+b").Cookies;
    ASSERT_EQ(cookies.Count(), 4);
    EXPECT_EQ(cookies[0]->Name, "a");
    EXPECT_EQ(cookies[0]->Value, "1");
    EXPECT_EQ(cookies[1]->Name, "b");
    // Blanks around the name are dropped, but the one after "=" belongs to the value.
    EXPECT_EQ(cookies[1]->Value, " x y");
    EXPECT_EQ(cookies[2]->Name, "flag");
    EXPECT_EQ(cookies[2]->Value, "");
    EXPECT_EQ(cookies[3]->Value, "A b");
}

TEST_F(CookieHeader, RepeatedNameKeepsOneCookieWithTheLastValue) {
    const TVIRN_Cookies& cookies = Parse("s=1; S=2; s=3").Cookies;
    ASSERT_EQ(cookies.Count(), 2);  // names compare case-sensitively
    EXPECT_EQ(cookies.FindCookie("s")->Value, "3");
    EXPECT_EQ(cookies.FindCookie("S")->Value, "2");
}

TEST_F(CookieHeader, OverLongSegmentEndsTheParsing) {
    // The segment is over the limit through its value alone. "c=3" is lost although it is short,
    // and "a", parsed before it, is kept.
    const TVIRN_Cookies& cookies = Parse("a=1; b=" + std::string(VIRN_MaxFieldLength, 'x') + "; c=3").Cookies;
    ASSERT_EQ(cookies.Count(), 1);
    EXPECT_EQ(cookies[0]->Name, "a");
}

TEST(Unquote, TrimsAndStripsSurroundingQuotes) {
    Parser parser;
    // Blanks and the carriage return go first. Then a leading quote takes the last character with
    // it, whatever that is: "\"open" gives "ope". Quotes further in, as in "a\"b\"", change
    // nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"  \"x y\" \r", "x y"}, {"plain", "plain"}, {"\"open", "ope"}, {"\"", ""}, {"", ""},
        {"a\"b\"", "a\"b\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parser.Unquote(text), expected) << text;
}

TEST(DetectBrowser, KindAndVersionFromTheHeaderLines) {
    struct Case {
        std::string agent;
        int kind;
        double version;
    };
    // Kind 1 is MSIE, 2 is Mozilla and 0 neither; names match in either case. The version is found
    // separately and stays -1 when its text is no number, so a known kind can come without a
    // version: "7.5b" reads as 7.5, but "6.0.1" is not accepted.
    const Case cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 1, 6.0},  // MSIE wins over Mozilla
        {"Mozilla/5.0 (X11; Linux x86_64)", 2, 5.0},
        {"msie 7.5b", 1, 7.5},
        {"Opera/9.0", 0, -1.0},
        {"MSIE 6.0.1", 1, -1.0},  // not a number: the version stays
        {"Mozilla/", 2, -1.0},    // empty version text
        {"xx MSIE", 1, -1.0},     // no character after the name
    };
    for (const Case& c : cases) {
        Parser parser;
        parser.Headers.Add("HTTP_USER_AGENT=" + c.agent);
        parser.DetectBrowser();
        EXPECT_EQ(parser.BrowserKind, c.kind) << c.agent;
        EXPECT_DOUBLE_EQ(parser.BrowserVersion, c.version) << c.agent;
    }
}

TEST(DetectWap, WapContentTypesInTheAcceptHeaderWithOrWithoutPrefix) {
    // 30 marks a WAP client and 1 any other. The last line carries a WAP type under a different
    // header name, which must not count.
    const std::pair<std::string, int> cases[] = {
        {"HTTP_ACCEPT=text/html, TEXT/VND.WAP.WML", 30},
        {"ACCEPT=application/vnd.wap.xhtml+xml", 30},
        {"HTTP_ACCEPT=text/html", 1},
        {"HTTP_OTHER=text/vnd.wap.wml", 1},
    };
    for (const auto& [line, kind] : cases) {
        Parser parser;
        parser.Headers.Add(line);
        parser.DetectWap();
        EXPECT_EQ(parser.WapKind, kind) << line;
    }
}

TEST(ReadRequest, ServerVariablesQueryAndAvailableBody) {
    FakeServer server;
    // For the 5000-byte host the server first returns FALSE and the needed size, 5001 with the
    // closing zero, so the full value arrives only if the request asks again with a larger buffer.
    server.variables = {{"SCRIPT_NAME", "/app.so"},
                        {"REMOTE_ADDR", "10.0.0.1"},
                        {"REMOTE_HOST", std::string(5000, 'h')},  // longer than the first buffer
                        {"HTTP_AUTHORIZATION", "Basic eA=="},
                        {"HTTPS", "on"},
                        {"CONTENT_TYPE", " text/plain ; charset=x"},
                        {"ALL_HTTP", "HTTP_ACCEPT:text/html\r\nHTTP_COOKIE:k=v\r\n"}};
    server.query = "q=1&r";
    server.body = "b=2&c=3";
    server.firstBlock = 3;  // only what came with the call is parsed
    TVIRN_ISAPIHTMLRequest request(server.Block());
    request.ReadRequest();
    EXPECT_EQ(request.ScriptName, "/app.so");
    EXPECT_EQ(request.RemoteAddr, "10.0.0.1");
    EXPECT_EQ(request.RemoteHost, std::string(5000, 'h'));
    EXPECT_EQ(request.Authorization, "Basic eA==");
    EXPECT_EQ(request.Https, "on");
    // The type is cut at the semicolon and not trimmed, so both blanks remain.
    EXPECT_EQ(request.ContentType, " text/plain ");
    // The length is that of the whole body, 7 bytes, although only the 3 bytes of "b=2" came with
    // the call.
    EXPECT_EQ(request.ContentLength, 7);
    EXPECT_EQ(Lines(request.Fields), (Strings{"q=1", "r", "b=2"}));
    EXPECT_EQ(request.HeaderValue("ACCEPT"), "text/html");
    ASSERT_EQ(request.Cookies.Count(), 1);
    EXPECT_EQ(request.Cookies[0]->Value, "v");
    EXPECT_EQ(server.reads, 0);
}

// Whole requests read from the server: fields of the query and the body, the cookies and the
// header lines, with odd cookies, repeated names, empty values and escapes.
TEST(ReadRequest, FieldsCookiesAndHeaderLinesOfSeveralRequests) {
    struct Case {
        const char* what;
        std::string query, body, allHttp;
        Strings fields, cookies, headers;  // cookies as name=value
    };
    // Query fields come before body fields. Splitting comes before decoding and trimming after it:
    // "%20q%3d1%20" ends as "q=1", and "%3B" stays inside the cookie name "n;m". A repeated cookie
    // keeps its first place and takes the later value, so the blank segment empties the "x" of "
    // =x". In the last case the first cookie line is used, whatever its case, and the second is
    // ignored.
    const Case cases[] = {
        {"a post with two cookies",
         "",
         "_ID=12%3AMain&x=+a+b+&y=",
         "HTTP_HOST:127.0.0.1\nHTTP_CONTENT_TYPE:application/x-www-form-urlencoded\nHTTP_COOKIE:_KEY=abc; "
         "theme=dark+blue\n",
         {"_ID=12:Main", "x= a b", "y="},
         {"_KEY=abc", "theme=dark blue"},
         {"HTTP_HOST=127.0.0.1", "HTTP_CONTENT_TYPE=application/x-www-form-urlencoded",
          "HTTP_COOKIE=_KEY=abc; theme=dark+blue"}},
        {"repeated names and empty values",
         "a=1&a=2&&=v&b",
         "a=3",
         "HTTP_COOKIE:s=1;s=;S=2; =x;  ;flag; e==\r\nHTTP_X:\r\n",
         {"a=1", "a=2", "", "=v", "b", "a=3"},
         {"s=", "S=2", "=", "flag=", "e=="},  // the blank segment is the cookie of the empty name
         {"HTTP_COOKIE=s=1;s=;S=2; =x;  ;flag; e==", "HTTP_X="}},
        {"escapes, odd bytes and blanks to trim",
         "%20q%3d1%20&%zz=%4",
         "",
         "HTTP_COOKIE: %20n%3Bm = %41%3b ;t\t=\tv\nHTTP_ACCEPT:a:b\r\n\r\nHTTP_AFTER:x\n",
         {"q=1", "=%4"},
         {"n;m= A; ", "t=\tv"},
         {"HTTP_COOKIE= %20n%3Bm = %41%3b ;t\t=\tv", "HTTP_ACCEPT=a:b"}},
        {"a cookie header of a lower-case name",
         "",
         "",
         "http_cookie:k=v\nHTTP_COOKIE:other=1\n",
         {},
         {"k=v"},
         {"http_cookie=k=v", "HTTP_COOKIE=other=1"}},
    };
    for (const Case& c : cases) {
        FakeServer server;
        server.variables = {{"ALL_HTTP", c.allHttp}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}};
        server.query = c.query;
        server.body = c.body;
        TVIRN_ISAPIHTMLRequest request(server.Block());
        request.ReadRequest();
        EXPECT_EQ(Lines(request.Fields), c.fields) << c.what;
        Strings cookies;
        for (int i = 0; i < request.Cookies.Count(); ++i)
            cookies.push_back(request.Cookies[i]->Name + "=" + request.Cookies[i]->Value);
        EXPECT_EQ(cookies, c.cookies) << c.what;
        EXPECT_EQ(Lines(request.Headers), c.headers) << c.what;
    }
}

// The server knows no variables here, so each lookup fails; the request must still parse the query
// and leave headers and cookies empty.
TEST(ReadRequest, GetWithoutBodyHasOnlyQueryFields) {
    FakeServer server;
    server.query = "a=%41";
    TVIRN_ISAPIHTMLRequest request(server.Block());
    request.ReadRequest();
    EXPECT_EQ(Lines(request.Fields), (Strings{"a=A"}));
    EXPECT_EQ(request.Cookies.Count(), 0);
    EXPECT_EQ(request.Headers.Count(), 0);
}

TEST(ReadRequest, RootPathIsCopiedFromTheModuleWidePath) {
    // The path is shared by the whole process, so it is put back at the end for the tests that
    // follow. The checks are EXPECT, not ASSERT, so a mismatch does not skip that last step.
    const std::string saved = ModuleRootPath();
    SetModuleRootPath("");
    {
        // An empty module path becomes "./". The path is taken at construction, so each parser is
        // created after the path it should see has been set.
        Parser first;
        EXPECT_EQ(first.RootPath, "./");
    }
    SetModuleRootPath("/srv/site/");
    Parser second;
    EXPECT_EQ(second.RootPath, "/srv/site/");
    SetModuleRootPath(saved);
}

}  // namespace
