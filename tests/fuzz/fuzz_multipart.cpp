// Multipart bodies in arbitrary block splits: the first input byte sets how much of the body comes
// with the call, the second how much each later read delivers. Whatever the split, the fields and
// the stored files are those of the body delivered in one block, and no file is left behind that
// no field names.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "FuzzSupport.h"

namespace {

const std::string kDelimiter = "--VIRNfuzz";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The field lines with each stored file's path replaced by its content (the paths carry the time of
// the upload); the files are removed, and every file in the upload folder must be named by a field.
// "!" when the parse failed.
std::vector<std::string> Parse(const std::string& body, std::size_t firstBlock, std::size_t readSize) {
    TFuzzRequest request(body, firstBlock, readSize);
    TStringList fields;
    try {
        request.Multipart(fields, kDelimiter);
    } catch (const Exception&) {
        fields.Clear();
        fields.Add("!");
    }
    std::vector<std::string> lines;
    for (int i = 0; i < fields.Count(); ++i) lines.push_back(fields[i]);
    for (const auto& entry : std::filesystem::directory_iterator(UploadDirectory())) {
        const std::string path = entry.path().string();
        const std::string named = "=" + path + "; Filename=";
        bool found = false;
        for (std::string& line : lines) {
            const std::size_t at = line.find(named);
            if (at == std::string::npos) continue;
            line = line.substr(0, at + 1) + "<" + ReadFile(path) + ">" + line.substr(at + 1 + path.size());
            found = true;
            break;
        }
        if (!found) std::fprintf(stderr, "no field names %s\n", path.c_str());
        FUZZ_CHECK(found);
        std::filesystem::remove(path);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char directory[] = "/tmp/virn-fuzz-uploads-XXXXXX";
    FUZZ_CHECK(mkdtemp(directory) != nullptr);
    SetUploadDirectory(std::string(directory) + "/");
    std::atexit([] { std::filesystem::remove_all(UploadDirectory()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t firstBlock = data[0] * 4U;
    const std::size_t readSize = data[1] + 1U;
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::vector<std::string> split = Parse(body, firstBlock, readSize);
    const std::vector<std::string> whole = Parse(body, body.size(), body.size() + 1);
    FUZZ_CHECK(split == whole);
    return 0;
}
