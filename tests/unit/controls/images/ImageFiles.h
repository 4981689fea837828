// Picture files for the image tests: the smallest headers of each kind that carry a size, written
// into a temporary folder removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace imagefiles {

inline std::string Le16(int v) {
    return {static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)};
}
inline std::string Be16(int v) {
    return {static_cast<char>((v >> 8) & 255), static_cast<char>(v & 255)};
}
inline std::string Be32(int v) {
    return Be16(v >> 16) + Be16(v);
}
inline std::string Le32(int v) {
    return Le16(v) + Le16(v >> 16);
}

inline std::string Gif(int w, int h) {
    return "GIF89a" + Le16(w) + Le16(h) + std::string(20, '\0');
}
inline std::string Png(int w, int h) {
    return std::string("\x89PNG\r\n\x1A\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) + std::string(9, '\0');
}
// A JPEG with an APP0 segment and a padding byte before its baseline frame header.
inline std::string Jpeg(int w, int h) {
    return std::string("\xFF\xD8\xFF\xE0", 4) + Be16(16) + std::string("JFIF\0", 5) + std::string(9, '\0') +
           std::string("\xFF\xFF\xC0", 3) + Be16(17) + std::string(1, 8) + Be16(h) + Be16(w) +
           std::string(10, '\0') + std::string("\xFF\xD9", 2);
}
// A bitmap stored top down (negative height).
inline std::string Bmp(int w, int h) {
    return "BM" + std::string(16, '\0') + Le32(w) + Le32(-h) + std::string(28, '\0');
}

// A fresh folder holding the named files.
class TFolder {
  public:
    TFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "virn-images-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern + "/" : std::string();
    }
    ~TFolder() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& bytes) const {
        WriteFileAtomic(path_ + name, bytes);
        return path_ + name;
    }

  private:
    std::string path_;  // ends in "/"
};

}  // namespace imagefiles
