// The web-server extension interface: the structures and constants a host and an extension module
// exchange. A module exports GetExtensionVersion, HttpExtensionProc and TerminateExtension (with
// VIRN_EXTENSION_EXPORT); the host loads it, fills an EXTENSION_CONTROL_BLOCK per request and calls
// HttpExtensionProc on one of its worker threads.
//
// Callback contracts (what the host guarantees and what the module may rely on):
// - GetServerVariable(conn, name, buffer, size): copies the variable's value and a terminating zero
//   byte into buffer and sets *size to the bytes written, zero included. When *size is too small it
//   returns FALSE and sets *size to the bytes needed; for an unknown variable it returns FALSE and
//   sets *size to 0.
// - ReadClient(conn, buffer, size): reads up to *size further body bytes (past the cbAvailable bytes
//   already in lpbData) and sets *size to the count read; 0 at the end of the body. FALSE on error.
// - WriteClient(conn, buffer, bytes, flags): the module's answer. The host takes the first write as the
//   complete answer text, status line and header lines included.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;
using BOOL = int;
using BYTE = std::uint8_t;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPSTR = char*;
using LPVOID = void*;
using HCONN = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline constexpr DWORD HSE_STATUS_SUCCESS = 1;
inline constexpr DWORD HSE_STATUS_ERROR = 4;
inline constexpr DWORD HSE_IO_SYNC = 0x00000001;
inline constexpr DWORD HSE_VERSION_MAJOR = 2;
inline constexpr DWORD HSE_VERSION_MINOR = 0;
inline constexpr DWORD HSE_LOG_BUFFER_LEN = 80;
inline constexpr DWORD HSE_MAX_EXT_DLL_NAME_LEN = 256;
// dwVersion value by which a host marks a local debugging session (virn-host --debug-host).
inline constexpr DWORD HSE_DEBUG_HOST_MARKER = 0xDEADF00D;

struct EXTENSION_CONTROL_BLOCK {
    DWORD dwVersion;                       // interface version the host speaks
    HCONN ConnID;                          // the host's handle of this request
    DWORD dwHttpStatusCode;                // set by the module before it returns
    char lpszLogData[HSE_LOG_BUFFER_LEN];  // module text for the host's request log
    LPSTR lpszQueryString;                 // query string, without "?", zero-terminated
    DWORD cbTotalBytes;                    // announced body length
    DWORD cbAvailable;                     // body bytes already in lpbData
    LPBYTE lpbData;                        // first block of the body
    BOOL (*GetServerVariable)(HCONN hConn, LPSTR lpszVariableName, LPVOID lpvBuffer, LPDWORD lpdwSize);
    BOOL (*WriteClient)(HCONN ConnID, LPVOID Buffer, LPDWORD lpdwBytes, DWORD dwReserved);
    BOOL (*ReadClient)(HCONN ConnID, LPVOID lpvBuffer, LPDWORD lpdwSize);
};
using LPEXTENSION_CONTROL_BLOCK = EXTENSION_CONTROL_BLOCK*;

struct HSE_VERSION_INFO {
    DWORD dwExtensionVersion;                          // (major << 16) | minor
    char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];  // zero-padded description
};

// Entry points as the host looks them up with dlsym.
using PFN_GETEXTENSIONVERSION = BOOL (*)(HSE_VERSION_INFO* pVer);
using PFN_HTTPEXTENSIONPROC = DWORD (*)(EXTENSION_CONTROL_BLOCK* pECB);
using PFN_TERMINATEEXTENSION = BOOL (*)(DWORD dwFlags);

// Optional fourth export, GetExtensionMetrics(buffer, size): the module's own figures for the host's
// metrics page. It writes text lines "NAME KIND VALUE" (NAME of a-z, 0-9 and "_", KIND "counter" or
// "gauge", VALUE a number), each ending in "\n", then a zero byte, and sets *size to the bytes
// written, zero included; when *size is too small it returns FALSE and sets *size to the bytes
// needed. The host calls it on a worker thread, at any time between GetExtensionVersion and
// TerminateExtension, also while requests run. The names set aside for the framework's sessions:
// sessions_live (gauge), sessions_created, sessions_expired, sessions_refused (counters).
using PFN_GETEXTENSIONMETRICS = BOOL (*)(LPSTR lpszBuffer, LPDWORD lpdwSize);

// Optional fifth export, GetExtensionClasses(buffer, size): the text of every class the module
// registers, with its published properties and events (the format is in docs/reference.md), sized
// and answered as GetExtensionMetrics answers. `virn-host --classes` calls it right after dlopen,
// without GetExtensionVersion, so the module's application never starts for it.
using PFN_GETEXTENSIONCLASSES = BOOL (*)(LPSTR lpszBuffer, LPDWORD lpdwSize);

#define VIRN_EXTENSION_EXPORT extern "C" __attribute__((visibility("default")))
