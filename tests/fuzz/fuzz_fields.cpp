// URL-encoded fields and header lines: any bytes parse without failing, every field stays within the
// length limit, a separator inside a field comes only from an escape, and a header line is one line.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TFuzzRequest request(std::string(), 0, 1);

    TStringList fields;
    request.ParseFields(text.data(), static_cast<int>(text.size()), fields, '&');
    // Only an escape decodes to "&" ("%26", or any two bytes whose low bits say 2 and 6).
    const auto escapes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '%'));
    std::size_t ampersandsInFields = 0;
    for (int i = 0; i < fields.Count(); ++i) {
        FUZZ_CHECK(fields[i].size() <= static_cast<std::size_t>(VIRN_MaxFieldLength));
        ampersandsInFields += static_cast<std::size_t>(std::count(fields[i].begin(), fields[i].end(), '&'));
    }
    FUZZ_CHECK(ampersandsInFields <= escapes);

    // The same bytes as a zero-ended query string.
    TStringList query;
    request.ParseFields(text.c_str(), -1, query, '&');
    for (int i = 0; i < query.Count(); ++i)
        FUZZ_CHECK(query[i].size() <= static_cast<std::size_t>(VIRN_MaxFieldLength));

    TStringList headers;
    request.ParseHeaderLines(text.data(), static_cast<int>(text.size()), headers);
    for (int i = 0; i < headers.Count(); ++i) {
        FUZZ_CHECK(!headers[i].empty());
        FUZZ_CHECK(headers[i].find_first_of("\r\n") == std::string::npos);
    }
    return 0;
}
