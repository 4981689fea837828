// What a module's answer text announces: whether its head has ended and the one length it gives,
// which decide whether the host may send the answer while the module still writes.
#include <gtest/gtest.h>

#include <optional>

#include "host/ModuleAnswer.h"

namespace {

using namespace virnhost;

TEST(ModuleAnswer, HeadEndAndAnnouncedLength) {
    struct Case {
        const char* text;
        bool headEnded;
        std::optional<std::uint64_t> length;
        const char* body;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, 5, "hello"},
        {"HTTP/1.0 200 OK\r\ncontent-length:  12 \r\nContent:\r\n\r\n", true, 12, ""},
        {"HTTP/1.0 200 OK\nContent-Length: 0\n\n", true, 0, ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n", false, 5, ""},  // the head goes on in a later write
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nX-A: 1", false, 5, ""},  // cut inside a line
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nx", true, std::nullopt, "x"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", true, std::nullopt,
         "hello"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5x\r\n\r\nhello", true, std::nullopt, "hello"},
        {"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nhello", true, std::nullopt, "hello"},
        {"HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\nhello", true, std::nullopt, "hello"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", true, std::nullopt, ""},
        {"no status line\r\n\r\n", false, std::nullopt, "no status line\r\n\r\n"},
    };
    for (const Case& c : cases) {
        ModuleAnswer answer;
        ParseModuleAnswer(c.text, 200, answer);
        EXPECT_EQ(answer.headEnded, c.headEnded) << c.text;
        EXPECT_EQ(answer.announcedLength, c.length) << c.text;
        EXPECT_EQ(answer.body, c.body) << c.text;
    }
}

}  // namespace
