// The Cookie header: any bytes parse without failing, a name comes back once, and sending the parsed
// cookies back in an answer never adds a header line of the sender's making.
#include <cstddef>
#include <cstdint>
#include <set>

#include "FuzzSupport.h"
#include "framework/request/VIRN_HTMLResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzRequest request(std::string(), 0, 1);
    request.Headers.Add("HTTP_COOKIE=" + std::string(reinterpret_cast<const char*>(data), size));
    request.ParseCookies();

    TVIRN_CustomHTMLResponse response;
    response.StatusCode = 200;
    std::set<std::string> names;
    for (int i = 0; i < request.Cookies.Count(); ++i) {
        const TVIRN_Cookie& cookie = *request.Cookies[i];
        // A second cookie with the same name makes insert report false, which stops the run.
        FUZZ_CHECK(names.insert(cookie.Name).second);
        // Compares addresses, so the lookup has to return this very entry and not merely one with
        // an equal name.
        FUZZ_CHECK(request.Cookies.FindCookie(cookie.Name) == &cookie);
        response.Cookies.SetCookie(cookie.Name, cookie.Value);
    }

    const std::string answer = response.BuildResponseText();
    // Without a blank line find gives npos, and the whole answer is checked as head.
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    int setCookies = 0;
    // For "A\r\nB" (size 4) from runs 0, 3, 6 and the loop ends; with <= an empty head or last
    // line is still checked, and fails.
    for (std::size_t from = 0; from <= head.size();) {
        const std::size_t end = std::min(head.find("\r\n", from), head.size());
        const std::string line = head.substr(from, end - from);
        // The split is at "\r\n" pairs only, so this catches a lone CR or LF.
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
        if (line.rfind("Set-Cookie: ", 0) == 0)
            ++setCookies;
        else
            FUZZ_CHECK(line.rfind("HTTP/1.0 200 OK", 0) == 0 || line.rfind("Content-Type: ", 0) == 0 ||
                       line.rfind("Content-Length: ", 0) == 0 || line == "Content:");
        from = end + 2;
    }
    // A smuggled "Set-Cookie: " line passes the prefix test above, so only this count can reveal
    // it.
    FUZZ_CHECK(setCookies <= request.Cookies.Count());
    return 0;
}
