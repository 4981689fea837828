// Picture sizes read from file headers.
#include <gtest/gtest.h>

#include "platform/rtl/ImageSize.h"
#include "tests/unit/controls/images/ImageFiles.h"

namespace {

using namespace imagefiles;

// Writes tiny picture files to a temporary folder and lets ReadImageSize find width and height in
// their headers. Success fills both numbers; failure returns false and leaves the caller's values
// as they were.
TEST(ImageSize, EachKindGivesItsSize) {
    TFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        int width, height;
    };
    // The sizes expose wrong decoding: 70000 needs more than 16 bits and would shrink to 4464, and
    // the bitmap stores its height as -21 but must report 21.
    for (const Case& c : {Case{"a.gif", Gif(320, 7), 320, 7}, Case{"a.png", Png(70000, 12), 70000, 12},
                          Case{"a.jpg", Jpeg(640, 480), 640, 480}, Case{"a.bmp", Bmp(33, 21), 33, 21}}) {
        int width = -1, height = -1;
        EXPECT_TRUE(ReadImageSize(folder.Write(c.name, c.bytes), width, height)) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
    }
}

TEST(ImageSize, UnreadableFilesLeaveTheSizeAlone) {
    TFolder folder;
    // The start-of-scan marker follows the APP0 segment directly, so no frame header supplies a
    // size.
    const std::string jpegWithoutFrame = std::string("\xFF\xD8\xFF\xE0", 4) + Be16(16) +
                                         std::string(14, '\0') + std::string("\xFF\xDA", 2) + Be16(8) +
                                         std::string(6, '\0');
    // The PNG is cut after its width, the JPEG one byte into its frame header's length. A zero
    // width also counts as unreadable.
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"text.gif", "just some text, not a picture at all"},
             {"short.png", Png(5, 5).substr(0, 20)},
             {"cut.jpg", Jpeg(5, 5).substr(0, 24)},
             {"noframe.jpg", jpegWithoutFrame},
             {"zero.gif", Gif(0, 10)},
             {"empty.png", ""}}) {
        int width = 11, height = 12;
        EXPECT_FALSE(ReadImageSize(folder.Write(name, bytes), width, height)) << name;
        EXPECT_EQ(width, 11);
        EXPECT_EQ(height, 12);
    }
    int width = 0, height = 0;
    EXPECT_FALSE(ReadImageSize(folder.Path() + "missing.gif", width, height));
}

}  // namespace
