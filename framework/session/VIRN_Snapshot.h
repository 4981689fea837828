// The frame of a session snapshot and the manager's record inside it.
//
// A snapshot is what a session's next request depends on, as bytes that a store keeps between two
// processes. The manager writes its own record (identifier, key hash, user, times, counters) and
// wraps the page side's state, which it treats as opaque:
//
//   TVIRN_SnapshotRecord record = ...;                         // from the live session
//   std::string bytes = EncodeSnapshot(secret, "quillet", build, record, pageState);
//   ...
//   TVIRN_SnapshotContent content;
//   std::string why;
//   if (!DecodeSnapshot(secret, "quillet", bytes, content, why)) log(why);   // nothing restored
//
// The frame is sealed with a keyed hash of the store's secret, so a damaged, truncated, foreign or
// planted snapshot is refused as a whole before any of its fields is used. The session key never
// appears in it: only SessionKeyHash of it, which a request's key is compared with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the session came to be; a restored session is built again by the matching create event.
enum TVIRN_SessionKind : std::uint8_t {
    skVisitor = 0,  // OnCreateSession
    skAdmin = 1,    // OnCreateAdminSession
    skGuest = 2,    // OnCreateGuestSession
};

struct TVIRN_SnapshotRecord {
    std::int32_t ID = 0;   // site in the high byte, number below
    std::string KeyHash;   // SessionKeyHash of the session key (32 bytes)
    std::string UserName;  // the user the session counts for in the limits and the statistics
    TVIRN_SessionKind Kind = skVisitor;
    bool Authenticated = false;  // the user's credentials were checked when the session began
    std::int64_t CreatedMs = 0;  // the module clock, milliseconds since 1970-01-01 00:00 local time
    std::int64_t LastAccessMs = 0;
    std::int32_t TimeOutLength = 0;  // seconds
    std::int32_t HitCount = 0;
    std::uint32_t WriterPid = 0;  // the process that wrote it while another one held the store; 0: the holder
};

struct TVIRN_SnapshotContent {
    std::string Build;  // the module build that wrote it
    TVIRN_SnapshotRecord Record;
    std::string PageState;  // the page side's bytes
};

// The keyed hash of a session key under the store's secret: 32 bytes.
std::string SessionKeyHash(std::string_view secret, std::string_view key);

std::string EncodeSnapshot(std::string_view secret, std::string_view module, std::string_view build,
                           const TVIRN_SnapshotRecord& record, std::string_view pageState);

// The frame around a body: a mark, the body's length, the body and the seal. EncodeSnapshot's body
// is the module, the build, the record and the page state, in that order.
std::string SealSnapshot(std::string_view secret, std::string_view body);

// False, with the reason in why, for anything but a whole snapshot of module sealed under secret.
// Never raises for bad input.
bool DecodeSnapshot(std::string_view secret, std::string_view module, std::string_view bytes,
                    TVIRN_SnapshotContent& content, std::string& why);
