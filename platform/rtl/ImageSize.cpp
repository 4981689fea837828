/*
 * Tells a picture's kind from its first bytes, then takes the size from fixed places in the header
 * or, for JPEG, from a walk over the segments. JPEG's two signature bytes are read alone first, so
 * that JpegSize starts right behind them; the other kinds are judged from the first 26 bytes. The
 * raw numbers are put together in the byte order of the format and end in Accept, the one place
 * that sets the caller's width and height.
 */
#include "platform/rtl/ImageSize.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using TBytes = unsigned char;

std::uint32_t LittleEndian(const TBytes* p, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

std::uint32_t BigEndian(const TBytes* p, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | p[i];
    return value;
}

bool Read(std::ifstream& in, TBytes* buffer, std::streamsize count) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(buffer), count));
}

// Both numbers are checked before either output is set, so a refusal leaves the caller's values
// alone.
bool Accept(std::uint32_t w, std::uint32_t h, int& width, int& height) {
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// JPEG: walks the marker segments after the start-of-image marker until a start-of-frame segment,
// whose body holds precision, height and width.
bool JpegSize(std::ifstream& in, int& width, int& height) {
    TBytes marker[2];
    while (Read(in, marker, 1)) {
        if (marker[0] != 0xFF) return false;
        do {  // fill bytes
            if (!Read(in, marker + 1, 1)) return false;
        } while (marker[1] == 0xFF);
        const TBytes code = marker[1];
        if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
        if (code == 0xD9 || code == 0xDA) return false;  // end of image or scan data before a frame
        TBytes length[2];
        if (!Read(in, length, 2)) return false;
        const std::uint32_t size = BigEndian(length, 2);
        if (size < 2) return false;
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            TBytes body[5];
            // Length 2, precision 1, height 2 and width 2 make 7 bytes, the least such a segment
            // can hold.
            if (size < 7 || !Read(in, body, 5)) return false;
            return Accept(BigEndian(body + 3, 2), BigEndian(body + 1, 2), width, height);
        }
        // The length counts its own two bytes, which are already read: a segment of size 16 has 14
        // left to skip.
        in.seekg(size - 2, std::ios::cur);
    }
    return false;
}

}  // namespace

bool ReadImageSize(std::string_view fileName, int& width, int& height) {
    std::ifstream in{std::string(fileName), std::ios::binary};
    TBytes head[26] = {};
    if (!in || !Read(in, head, 2)) return false;
    if (head[0] == 0xFF && head[1] == 0xD8) return JpegSize(in, width, height);
    if (!Read(in, head + 2, 24)) return false;
    if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)
        return Accept(LittleEndian(head + 6, 2), LittleEndian(head + 8, 2), width, height);
    if (std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0)
        return Accept(BigEndian(head + 16, 4), BigEndian(head + 20, 4), width, height);
    if (head[0] == 'B' && head[1] == 'M') {
        // A negative height marks rows stored from the top.
        const auto h = static_cast<std::int32_t>(LittleEndian(head + 22, 4));
        // Negating in 64 bits keeps the lowest 32-bit value from overflowing: -600 gives 600,
        // while -2147483648 gives 2147483648, which Accept refuses.
        return Accept(LittleEndian(head + 18, 4),
                      static_cast<std::uint32_t>(h < 0 ? -static_cast<std::int64_t>(h) : h), width, height);
    }
    return false;
}
