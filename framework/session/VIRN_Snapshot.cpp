/*
 * Turns a session's record and page state into one sealed byte string and back. A frame is the
 * magic, the body's length, the body, then a keyed hash over all of that. EncodeSnapshot lays out
 * the body and has SealSnapshot frame it; DecodeSnapshot checks frame, seal, record and module in
 * that order and fills the caller's content only when all pass. Both sides need the same secret
 * and must agree on the order and width of the fields.
 */
#include "framework/session/VIRN_Snapshot.h"

#include <openssl/hmac.h>

#include "platform/rtl/Random.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr std::string_view Magic = "VIRNSNP1";
constexpr std::size_t SealSize = 32;
// 8 bytes of magic and 4 of length: 12. With the seal, no frame is shorter than 44 bytes.
constexpr std::size_t HeadSize = Magic.size() + 4;
// Larger frames are refused unread: no session state comes near it.
constexpr std::uint32_t MaxBody = 64u << 20;

// The two uses of the secret are kept apart by a first key byte of their own.
std::string KeyedHash(std::string_view secret, char purpose, std::string_view message) {
    std::string key(1, purpose);
    key.append(secret);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length))
        return {};  // compares equal to no hash of 32 bytes
    return std::string(reinterpret_cast<const char*>(out), length);
}

// Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
// TReader::Unsigned reverses it.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutText(std::string& out, std::string_view text) {
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reads the body front to back; any read past its end sets failed and yields zeros.
struct TReader {
    std::string_view rest;
    bool failed = false;

    // All or nothing: with 3 bytes left, Take(4) consumes none and fails, and so does each later
    // read. A caller can thus read all its fields and test failed once at the end. The view points
    // into the bytes being read, so it must not outlive them.
    std::string_view Take(std::size_t n) {
        if (failed || n > rest.size()) {
            failed = true;
            return {};
        }
        std::string_view taken = rest.substr(0, n);
        rest.remove_prefix(n);
        return taken;
    }
    std::uint64_t Unsigned(int bytes) {
        std::string_view b = Take(static_cast<std::size_t>(bytes));
        std::uint64_t v = 0;
        // Runs over what Take returned, not over the width asked for, so a failed read gives 0.
        // The cast to unsigned char keeps a byte such as 0xFF from spreading its sign over the
        // higher bits.
        for (std::size_t i = 0; i < b.size(); ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[i])) << (8 * i);
        return v;
    }
    // A length larger than the rest fails in Take before any text is allocated.
    std::string Text() { return std::string(Take(static_cast<std::size_t>(Unsigned(4)))); }
};

}  // namespace

// The result is 32 raw bytes, not printable text; DecodeSnapshot refuses a record whose hash has
// another length.
std::string SessionKeyHash(std::string_view secret, std::string_view key) {
    return KeyedHash(secret, 'K', key);
}

std::string EncodeSnapshot(std::string_view secret, std::string_view module, std::string_view build,
                           const TVIRN_SnapshotRecord& record, std::string_view pageState) {
    std::string body;
    // The 128 covers the fixed part: 20 bytes for five text lengths, 32 of key hash and 34 of
    // numbers and flags, 86 in all.
    body.reserve(128 + module.size() + build.size() + record.UserName.size() + pageState.size());
    // DecodeSnapshot reads these fields in this same order. A field added here must be added there
    // too, and bodies written before then no longer decode.
    PutText(body, module);
    PutText(body, build);
    PutU32(body, static_cast<std::uint32_t>(record.ID));
    PutText(body, record.KeyHash);
    PutText(body, record.UserName);
    body.push_back(static_cast<char>(record.Kind));
    body.push_back(record.Authenticated ? 1 : 0);
    PutU64(body, static_cast<std::uint64_t>(record.CreatedMs));
    PutU64(body, static_cast<std::uint64_t>(record.LastAccessMs));
    PutU32(body, static_cast<std::uint32_t>(record.TimeOutLength));
    PutU32(body, static_cast<std::uint32_t>(record.HitCount));
    PutU32(body, record.WriterPid);
    PutText(body, pageState);
    return SealSnapshot(secret, body);
}

std::string SealSnapshot(std::string_view secret, std::string_view body) {
    std::string frame(Magic);
    PutU32(frame, static_cast<std::uint32_t>(body.size()));
    frame += body;
    // The hash takes in magic and length as well as the body, so a change to any of them breaks
    // the seal.
    const std::string seal = KeyedHash(secret, 'S', frame);
    if (seal.size() != SealSize) throw Exception("The session snapshot could not be sealed");
    frame += seal;
    return frame;
}

bool DecodeSnapshot(std::string_view secret, std::string_view module, std::string_view bytes,
                    TVIRN_SnapshotContent& content, std::string& why) {
    if (bytes.size() < HeadSize + SealSize || bytes.substr(0, Magic.size()) != Magic) {
        why = "not a session snapshot";
        return false;
    }
    TReader head{bytes.substr(Magic.size(), 4)};
    const std::uint64_t bodySize = head.Unsigned(4);
    // The sum is made in 64 bits and cannot wrap. A body of 100 bytes needs exactly 144, which
    // also leaves exactly the seal after the sealed part.
    if (bodySize > MaxBody || bytes.size() != HeadSize + bodySize + SealSize) {
        why = "truncated or overlong";
        return false;
    }
    const std::string_view sealed = bytes.substr(0, HeadSize + bodySize);
    if (!ConstantTimeEquals(KeyedHash(secret, 'S', sealed), bytes.substr(sealed.size()))) {
        why = "damaged, or sealed under another store's secret";
        return false;
    }
    TReader in{bytes.substr(HeadSize, bodySize)};
    TVIRN_SnapshotContent read;
    const std::string owner = in.Text();
    read.Build = in.Text();
    TVIRN_SnapshotRecord& r = read.Record;
    r.ID = static_cast<std::int32_t>(in.Unsigned(4));
    r.KeyHash = in.Text();
    r.UserName = in.Text();
    const auto kind = static_cast<std::uint8_t>(in.Unsigned(1));
    const auto authenticated = static_cast<std::uint8_t>(in.Unsigned(1));
    r.CreatedMs = static_cast<std::int64_t>(in.Unsigned(8));
    r.LastAccessMs = static_cast<std::int64_t>(in.Unsigned(8));
    r.TimeOutLength = static_cast<std::int32_t>(in.Unsigned(4));
    r.HitCount = static_cast<std::int32_t>(in.Unsigned(4));
    r.WriterPid = static_cast<std::uint32_t>(in.Unsigned(4));
    read.PageState = in.Text();
    // Bytes left over count as malformed, just as missing ones do. Kind is tested as a plain
    // number before it becomes the enum; a kind added after skGuest is refused until this bound
    // moves.
    if (in.failed || !in.rest.empty() || kind > skGuest || authenticated > 1 ||
        r.KeyHash.size() != SealSize) {
        why = "malformed record";
        return false;
    }
    if (owner != module) {
        // The name's length comes from the record, so the message takes at most 64 bytes of it.
        why = "written by the module " + owner.substr(0, 64);
        return false;
    }
    r.Kind = static_cast<TVIRN_SessionKind>(kind);
    r.Authenticated = authenticated == 1;
    content = std::move(read);
    return true;
}
