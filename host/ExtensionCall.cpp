#include "host/ExtensionCall.h"

#include <cstring>

#include "host/ExtensionModule.h"
#include "host/HostText.h"

namespace virnhost {

namespace {

// A header name's character as it appears in its variable name: upper case, "-" as "_".
char VariableChar(char c) {
    return c == '-' ? '_' : UpperAscii(c);
}

// Whether a header name gives the variable name that other gives, other's characters read through
// otherChar.
template <class Char>
bool SameVariableName(std::string_view header, std::string_view other, Char otherChar) {
    if (header.size() != other.size()) return false;
    for (std::size_t i = 0; i < header.size(); ++i)
        if (VariableChar(header[i]) != otherChar(other[i])) return false;
    return true;
}

// Compares a header name with the part of a variable name after "HTTP_" ("USER_AGENT").
bool HeaderMatches(std::string_view header, std::string_view variableTail) {
    return SameVariableName(header, variableTail, UpperAscii);
}

// Whether two header names give the same variable name ("X-Id" and "x_id" do).
bool SameVariable(std::string_view a, std::string_view b) {
    return SameVariableName(a, b, VariableChar);
}

// Appends the values of the headers that match accepts, in order, joined by separator (repeated
// headers make one variable); whether there was one.
template <class Match>
bool AppendHeaderValues(const std::vector<std::pair<std::string_view, std::string_view>>& headers,
                        std::string_view separator, std::string& out, Match match) {
    bool found = false;
    for (const auto& [header, headerValue] : headers) {
        if (!match(header)) continue;
        if (found) out.append(separator);
        out.append(headerValue);
        found = true;
    }
    return found;
}

ExtensionCall& CallOf(HCONN conn) {
    return *static_cast<ExtensionCall*>(conn);
}

}  // namespace

ExtensionCall::ExtensionCall(const RequestFacts& facts, char* firstBlock, DWORD firstBlockLength,
                             DWORD totalBytes, BodySource* rest, DWORD version, std::string& answer,
                             AnswerWriter* writer)
    : facts_(facts), query_(facts.query), rest_(rest), answer_(answer), writer_(writer) {
    ecb_.dwVersion = version;
    ecb_.ConnID = this;
    ecb_.lpszQueryString = query_.data();
    ecb_.cbTotalBytes = totalBytes;
    ecb_.cbAvailable = firstBlockLength;
    ecb_.lpbData = reinterpret_cast<LPBYTE>(firstBlock);
    ecb_.GetServerVariable = &GetServerVariableCallback;
    ecb_.WriteClient = &WriteClientCallback;
    ecb_.ReadClient = &ReadClientCallback;
}

bool ExtensionCall::Run(const ExtensionModule& module) {
    try {
        return module.HttpExtensionProc(&ecb_) != HSE_STATUS_ERROR;
    } catch (...) {
        // A module must not throw across the interface; if one does, the request fails alone.
        return false;
    }
}

bool ExtensionCall::ServerVariable(std::string_view name, std::string& value) const {
    using namespace std::string_view_literals;  // names of known length: no strlen per comparison
    struct Fixed {
        std::string_view name;
        std::string_view RequestFacts::*field;
    };
    static const Fixed fixed[] = {
        {"REQUEST_METHOD"sv, &RequestFacts::method},
        {"SERVER_PROTOCOL"sv, &RequestFacts::protocol},
        {"URL"sv, &RequestFacts::url},
        {"QUERY_STRING"sv, &RequestFacts::query},
        {"SCRIPT_NAME"sv, &RequestFacts::scriptName},
        {"REMOTE_ADDR"sv, &RequestFacts::remoteAddr},
        {"REMOTE_HOST"sv, &RequestFacts::remoteAddr},
        {"REMOTE_PORT"sv, &RequestFacts::remotePort},
        {"SERVER_NAME"sv, &RequestFacts::serverName},
        {"SERVER_PORT"sv, &RequestFacts::serverPort},
    };
    for (const Fixed& f : fixed)
        if (iequals(name, f.name)) {
            value.assign(facts_.*(f.field));
            return true;
        }
    if (iequals(name, "PATH_INFO"sv))
        value = facts_.pathInfo;
    else if (iequals(name, "CONTENT_LENGTH"sv))
        value = std::to_string(facts_.contentLength);
    else if (iequals(name, "CONTENT_TYPE"sv)) {
        if (!HeaderVariable("HTTP_CONTENT_TYPE"sv, value)) value.clear();
    } else if (iequals(name, "REMOTE_USER"sv) || iequals(name, "AUTH_TYPE"sv))
        value.clear();  // the host authenticates nobody
    else if (iequals(name, "HTTPS"sv))
        value = facts_.https ? "on" : "off";
    else if (iequals(name, "SERVER_SOFTWARE"sv))
        value = "virn-host";
    else if (iequals(name, "ALL_HTTP"sv))
        AllHttp(value);
    else
        return HeaderVariable(name, value);
    return true;
}

// HTTP_<NAME>: the header of that name; repeated headers are joined as one value (cookies with "; ").
bool ExtensionCall::HeaderVariable(std::string_view name, std::string& value) const {
    if (name.size() <= 5 || !iequals(name.substr(0, 5), "HTTP_")) return false;
    const std::string_view tail = name.substr(5);
    value.clear();
    return AppendHeaderValues(facts_.headers, HeaderMatches("Cookie", tail) ? "; " : ", ", value,
                              [tail](std::string_view header) { return HeaderMatches(header, tail); });
}

// One "HTTP_NAME:value" line per header name, each ending in "\n", in the order the names first
// appear; repeated headers share one line as in HeaderVariable. Written straight into all, which
// keeps its capacity from call to call.
void ExtensionCall::AllHttp(std::string& all) const {
    all.clear();
    const auto& headers = facts_.headers;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::string_view name = headers[i].first;
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) seen = SameVariable(headers[j].first, name);
        if (seen) continue;
        all.append("HTTP_");
        for (const char c : name) all.push_back(VariableChar(c));
        all.push_back(':');
        AppendHeaderValues(headers, SameVariable(name, "Cookie") ? "; " : ", ", all,
                           [name](std::string_view header) { return SameVariable(header, name); });
        all.push_back('\n');
    }
}

BOOL ExtensionCall::GetServerVariableCallback(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
    if (!size) return FALSE;
    // One buffer per thread for the values: a request asks for many, each would allocate anew.
    thread_local std::string value;
    value.clear();
    if (!name || !CallOf(conn).ServerVariable(name, value)) {
        *size = 0;
        return FALSE;
    }
    const std::size_t needed = value.size() + 1;
    if (!buffer || *size < needed) {
        *size = static_cast<DWORD>(needed);
        return FALSE;
    }
    std::memcpy(buffer, value.c_str(), needed);
    *size = static_cast<DWORD>(needed);
    return TRUE;
}

BOOL ExtensionCall::WriteClientCallback(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD) {
    if (!bytes || (*bytes > 0 && !buffer)) return FALSE;
    ExtensionCall& call = CallOf(conn);
    const std::string_view data(static_cast<const char*>(buffer), *bytes);
    if (data.empty()) return TRUE;
    if (call.writer_) {
        switch (call.writer_->TakeWrite(call.answer_, data)) {
            case AnswerWriter::Taken::yes:
                return TRUE;
            case AnswerWriter::Taken::refused:
                return FALSE;
            case AnswerWriter::Taken::no:
                break;
        }
    }
    call.answer_.append(data);
    return TRUE;
}

BOOL ExtensionCall::ReadClientCallback(HCONN conn, LPVOID buffer, LPDWORD size) {
    if (!size || (*size > 0 && !buffer)) return FALSE;
    ExtensionCall& call = CallOf(conn);
    if (!call.rest_) {
        *size = 0;
        return TRUE;
    }
    std::size_t count = *size;
    const bool ok = call.rest_->ReadBody(buffer, count);
    *size = static_cast<DWORD>(count);
    return ok ? TRUE : FALSE;
}

}  // namespace virnhost
