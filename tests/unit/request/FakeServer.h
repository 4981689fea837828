// A stand-in for the web server in the request tests: an extension control block whose callbacks
// serve server variables, deliver the body in blocks of a chosen size and record what the module
// writes.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/isapi/httpext.h"

struct FakeServer {
    std::map<std::string, std::string> variables;
    std::string query;
    std::string body;
    size_t firstBlock = std::string::npos;  // body bytes delivered with the call (cbAvailable)
    size_t readSize = std::string::npos;    // most bytes one ReadClient delivers
    bool failReads = false;

    std::string written;  // the module's answer
    int writes = 0;
    int reads = 0;

    EXTENSION_CONTROL_BLOCK ecb{};

    // A control block for one call; dwVersion carries the debugging-host marker unless told otherwise,
    // so only the tests about that flag clear it.
    EXTENSION_CONTROL_BLOCK* Block(DWORD version = HSE_DEBUG_HOST_MARKER) {
        ecb = EXTENSION_CONTROL_BLOCK{};
        ecb.dwVersion = version;
        ecb.ConnID = this;
        ecb.lpszQueryString = query.data();
        ecb.cbTotalBytes = static_cast<DWORD>(body.size());
        ecb.cbAvailable = static_cast<DWORD>(std::min(firstBlock, body.size()));
        ecb.lpbData = reinterpret_cast<LPBYTE>(body.data());
        position_ = ecb.cbAvailable;
        ecb.GetServerVariable = &GetServerVariable;
        ecb.WriteClient = &WriteClient;
        ecb.ReadClient = &ReadClient;
        return &ecb;
    }

    // The status line and header block of the answer, and its body.
    std::string Head() const { return written.substr(0, written.find("\r\n\r\n")); }
    std::string AnswerBody() const {
        const size_t end = written.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : written.substr(end + 4);
    }

  private:
    static FakeServer& Of(HCONN conn) { return *static_cast<FakeServer*>(conn); }

    static BOOL GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
        const auto& vars = Of(conn).variables;
        const auto it = vars.find(name);
        if (it == vars.end()) {
            *size = 0;
            return FALSE;
        }
        const DWORD needed = static_cast<DWORD>(it->second.size() + 1);
        if (*size < needed) {
            *size = needed;
            return FALSE;
        }
        std::memcpy(buffer, it->second.c_str(), needed);
        *size = needed;
        return TRUE;
    }

    static BOOL WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD) {
        FakeServer& server = Of(conn);
        server.written.append(static_cast<const char*>(buffer), *bytes);
        ++server.writes;
        return TRUE;
    }

    static BOOL ReadClient(HCONN conn, LPVOID buffer, LPDWORD size) {
        FakeServer& server = Of(conn);
        ++server.reads;
        if (server.failReads) {
            *size = 0;
            return FALSE;
        }
        const size_t count =
            std::min({static_cast<size_t>(*size), server.readSize, server.body.size() - server.position_});
        std::memcpy(buffer, server.body.data() + server.position_, count);
        server.position_ += count;
        *size = static_cast<DWORD>(count);
        return TRUE;
    }

    size_t position_ = 0;  // next body byte ReadClient delivers
};
