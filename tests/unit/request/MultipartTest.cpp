#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "framework/request/VIRN_ISAPI.h"
#include "framework/request/VIRN_Uploads.h"
#include "tests/unit/request/FakeServer.h"

namespace fs = std::filesystem;

namespace {

// The part helpers write "--XyZ" literally, so the boundary here and the delimiters there must
// change together.
const std::string kType = "multipart/form-data; boundary=XyZ";

// The line break after the content belongs to the next delimiter, not to the content. The closing
// "--XyZ--" is not added here; a test appends it, or leaves it out on purpose.
std::string Part(const std::string& headers, const std::string& content) {
    return "--XyZ\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}
std::string FieldPart(const std::string& name, const std::string& content) {
    return Part("Content-Disposition: form-data; name=\"" + name + "\"", content);
}
// The type is always text/plain, which is why the expected lines of file parts end in ";
// Mime=text/plain".
std::string FilePart(const std::string& name, const std::string& file, const std::string& content) {
    return Part("Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file +
                    "\"\r\nContent-Type: text/plain",
                content);
}

// Uploads go to a fresh temporary directory, named with a fixed clock.
class Multipart : public ::testing::Test {
  protected:
    // The process id and the test name keep test processes that run at the same time out of each
    // other's directory. Remains of an earlier run are removed first, because FileCount counts
    // everything it finds there.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("virn-request-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetUploadDirectory(dir_.string());
        // This moment gives the "20070302_140509" that Stored expects; with the real clock the
        // names would change every second.
        SetClockForTesting([] { return EncodeDate(2007, 3, 2) + EncodeTime(14, 5, 9, 0); });
    }
    void TearDown() override {
        SetClockForTesting(nullptr);
        SetUploadDirectory("");
        fs::remove_all(dir_);
    }

    // Reads body as the server delivers it: a first block of `block` bytes with the call, then
    // ReadClient answers of at most `block` bytes each.
    std::vector<std::string> Read(const std::string& body, size_t block, const std::string& type = kType) {
        // One size limits both the first delivery and each later read: a body of 20 bytes with
        // block 7 arrives as 7, 7 and 6. With npos the whole body comes with the call.
        FakeServer server;
        server.variables["CONTENT_TYPE"] = type;
        server.body = body;
        server.firstBlock = block;
        server.readSize = block;
        TVIRN_ISAPIHTMLRequest request(server.Block());
        request.ReadRequest();
        // The lines are copied out because the request and its server end with this call.
        std::vector<std::string> lines(request.Fields.begin(), request.Fields.end());
        return lines;
    }

    std::string Stored(const std::string& base) const {
        return (dir_ / ("VIRN_20070302_140509_" + base)).string();
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t FileCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

// Block size 1 cuts inside every delimiter, header and line break; the sizes after it move the
// cuts, and npos leaves ReadClient nothing to deliver.
const size_t kBlockSizes[] = {1, 2, 7, 64, 1000, std::string::npos};

TEST_F(Multipart, FieldsAndFilesInEveryBlockSize) {
    // The preamble must vanish, and "--Xy-" and "--XyX--X" begin like the delimiter but are
    // content, so a partial match has to be given back to the field. The part with an empty file
    // name yields a line without a path.
    const std::string body = "preamble\r\n" + FieldPart("a", "one\r\ntwo") +
                             FilePart("f", "C:\\My Docs\\a b.txt", "line1\r\nline2\r\n") +
                             FieldPart("tricky", "--Xy-\r\n--XyX--X") + FieldPart("empty", "") +
                             FilePart("none", "", "ignored") + "--XyZ--\r\n";
    for (size_t block : kBlockSizes) {
        const std::vector<std::string> expected = {
            "a=one\r\ntwo",
            "f=" + Stored("a b.txt") + "; Filename=C:\\My Docs\\a b.txt; Mime=text/plain",
            "tricky=--Xy-\r\n--XyX--X",
            "empty=",
            "none=; Filename=; Mime=text/plain",
        };
        EXPECT_EQ(Read(body, block), expected) << "block " << block;
        // Only the line break before the delimiter is dropped, even when it arrives in another block.
        EXPECT_EQ(Contents(Stored("a b.txt")), "line1\r\nline2\r\n") << "block " << block;
        // One file only: the content "ignored" of the part without a file name was not stored.
        EXPECT_EQ(FileCount(), 1u);
        std::filesystem::remove(Stored("a b.txt"));  // the next block size stores under the same name
    }
}

TEST_F(Multipart, SingleLineFeedsAndLoneCarriageReturnsEndLinesToo) {
    const std::string body =
        "--XyZ\nContent-Disposition: form-data; name=\"a\"\n\nx\n\n--XyZ\r"
        "Content-Disposition: form-data; name=\"b\"\r\ry\r--XyZ--";
    for (size_t block : kBlockSizes) EXPECT_EQ(Read(body, block), (std::vector<std::string>{"a=x\n", "b=y"}));
}

TEST_F(Multipart, ClientFileNamesAreReducedToTheirLastComponent) {
    struct Case {
        std::string client;
        std::string base;  // empty: nothing is stored
    };
    const Case cases[] = {
        {"../../etc/passwd", "passwd"},
        {"dir\\..\\x.bin", "x.bin"},
        {"C:evil", "evil"},
        {"..", ""},
        {"a/.", ""},
        {"dir/", ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines =
            Read(FilePart("f", c.client, "data") + "--XyZ--", std::string::npos);
        const std::string stored = c.base.empty() ? "" : Stored(c.base);
        EXPECT_EQ(lines,
                  std::vector<std::string>{"f=" + stored + "; Filename=" + c.client + "; Mime=text/plain"});
        if (!c.base.empty()) {
            EXPECT_EQ(Contents(stored), "data");
        }
    }
    EXPECT_EQ(FileCount(), 3u);
}

// Client names are outside text: decoded control characters become "_" in the stored name and in
// the field line, which stays one line; a name too long for the file system is shortened, keeping
// its extension, and the request keeps its other fields.
TEST_F(Multipart, ClientFileNamesLoseControlCharactersAndFitTheFileSystem) {
    const std::string longName = std::string(300, 'n') + ".txt";
    // That is 224 letters and the extension. With the 21 characters Stored puts in front, the file
    // name has 249 characters, within 255.
    const std::string shortened = std::string(255 - 27 - 4, 'n') + ".txt";
    // A zero byte would cut the name the file system sees before the one the field reports.
    const std::string body = FilePart("f", "a%0Ab%0D%09c%7F.txt", "one") + FilePart("g", longName, "two") +
                             FilePart("h", std::string("r\0.txt", 6), "three") + FieldPart("after", "kept") +
                             "--XyZ--";
    const std::vector<std::string> lines = Read(body, 64);
    ASSERT_EQ(lines.size(), 4u);
    // Each escape decodes to one byte and becomes one "_", so the neighbours %0D and %09 give two.
    EXPECT_EQ(lines[0], "f=" + Stored("a_b__c_.txt") + "; Filename=a_b__c_.txt; Mime=text/plain");
    EXPECT_EQ(Contents(Stored("a_b__c_.txt")), "one");
    EXPECT_EQ(lines[1], "g=" + Stored(shortened) + "; Filename=" + longName + "; Mime=text/plain");
    EXPECT_EQ(Contents(Stored(shortened)), "two");
    EXPECT_EQ(lines[2], "h=" + Stored("r_.txt") + "; Filename=r_.txt; Mime=text/plain");
    EXPECT_EQ(Contents(Stored("r_.txt")), "three");
    EXPECT_EQ(lines[3], "after=kept");
}

// The fixed clock gives both uploads the same stamp, so only the added number keeps the second
// from overwriting the first.
TEST_F(Multipart, TwoUploadsOfOneNameInOneSecondKeepBothFiles) {
    const std::vector<std::string> lines =
        Read(FilePart("a", "same.txt", "first") + FilePart("b", "same.txt", "second") + "--XyZ--", 7);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "a=" + Stored("same.txt") + "; Filename=same.txt; Mime=text/plain");
    EXPECT_EQ(Contents(Stored("same.txt")), "first");
    const std::string second = Stored("2_same.txt");  // the stamp followed by "_2"
    EXPECT_EQ(lines[1], "b=" + second + "; Filename=same.txt; Mime=text/plain");
    EXPECT_EQ(Contents(second), "second");
}

TEST_F(Multipart, ABodyCutShortKeepsTheCompletePartsOnly) {
    const std::string whole =
        FieldPart("a", "1") + FilePart("f", "cut.txt", std::string(20000, 'c')) + "--XyZ--";
    const std::string cut = whole.substr(0, whole.size() - 5000);
    for (size_t block : {size_t{1000}, std::string::npos}) {
        EXPECT_EQ(Read(cut, block), std::vector<std::string>{"a=1"});
        EXPECT_EQ(FileCount(), 0u);  // the truncated upload is not kept
    }
}

TEST_F(Multipart, ReadsStopAtTheAnnouncedLengthAndOnAFailedRead) {
    const std::string body = FieldPart("a", "1") + FieldPart("b", "2") + "--XyZ--";
    FakeServer server;
    server.variables["CONTENT_TYPE"] = kType;
    server.body = body;
    server.firstBlock = 10;
    server.failReads = true;
    TVIRN_ISAPIHTMLRequest failing(server.Block());
    failing.ReadRequest();
    EXPECT_EQ(failing.Fields.Count(), 0);
    EXPECT_EQ(server.reads, 1);

    // cbTotalBytes smaller than the data: nothing past it is asked for.
    FakeServer shortened;
    shortened.variables["CONTENT_TYPE"] = kType;
    shortened.body = body;
    shortened.firstBlock = 1;
    EXTENSION_CONTROL_BLOCK* ecb = shortened.Block();
    ecb->cbTotalBytes = static_cast<DWORD>(FieldPart("a", "1").size() + 5);
    TVIRN_ISAPIHTMLRequest request(ecb);
    request.ReadRequest();
    EXPECT_EQ(std::vector<std::string>(request.Fields.begin(), request.Fields.end()),
              std::vector<std::string>{"a=1"});
    EXPECT_EQ(request.BytesRead, request.ContentLength);
}

TEST_F(Multipart, WithoutDelimiterOrBoundaryNoBodyFieldsAreAdded) {
    EXPECT_TRUE(Read("no delimiter here a=1", 4).empty());
    EXPECT_TRUE(Read("", 4).empty());
    EXPECT_TRUE(Read(FieldPart("a", "1") + "--XyZ--", std::string::npos, "multipart/form-data").empty());
    // The content type compares without case; the boundary is taken as received.
    EXPECT_EQ(Read(FieldPart("a", "1") + "--XyZ--", 3, "Multipart/Form-Data; BOUNDARY=XyZ "),
              std::vector<std::string>{"a=1"});
}

// A plain field is bounded as a URL-encoded one is: 8191 bytes are kept, one of 8192 is dropped
// together with everything after it (a file part included), and the rest of the body is not read, so
// a huge field never ends up in memory.
TEST_F(Multipart, APlainFieldOfTheFieldLimitIsDroppedWithEverythingAfterIt) {
    const std::string longest(VIRN_MaxFieldLength, 'k');
    for (size_t block : {size_t{7}, size_t{1000}, std::string::npos}) {
        EXPECT_EQ(
            Read(FieldPart("a", "1") + FieldPart("b", longest) + FieldPart("c", "3") + "--XyZ--", block),
            (std::vector<std::string>{"a=1", "b=" + longest, "c=3"}))
            << block;
        EXPECT_EQ(Read(FieldPart("a", "1") + FieldPart("b", longest + "x") +
                           FilePart("f", "after.txt", "data") + FieldPart("c", "3") + "--XyZ--",
                       block),
                  std::vector<std::string>{"a=1"})
            << block;
        EXPECT_EQ(FileCount(), 0u);
    }
    FakeServer server;
    server.variables["CONTENT_TYPE"] = kType;
    server.body = FieldPart("huge", std::string(4 << 20, 'h')) + "--XyZ--";
    server.firstBlock = 4096;
    TVIRN_ISAPIHTMLRequest request(server.Block());
    request.ReadRequest();
    EXPECT_EQ(request.Fields.Count(), 0);
    EXPECT_LT(request.BytesRead, 3 * VIRN_ReadBlockSize);
}

// The field lines of one body are bounded together, each counted with an allowance for the list's
// own keeping, so that a body of countless tiny parts cannot fill the memory either.
TEST_F(Multipart, TheFieldLinesOfABodyAreBoundedTogether) {
    std::string body;
    const std::string tiny = "--XyZ\r\n\r\n\r\n\r\n";  // a part without headers or content: the line "="
    const size_t fitting = VIRN_MaxFieldLinesSize / (1 + VIRN_FieldLineAllowance);
    body.reserve((fitting + 10) * tiny.size());
    for (size_t i = 0; i < fitting + 10; ++i) body += tiny;
    const std::vector<std::string> lines = Read(body + "--XyZ--", 65536);
    EXPECT_EQ(lines.size(), fitting);
}

// Until its last byte is written an upload lies under a temporary name, so a process killed meanwhile
// leaves nothing under a name an application would take for a whole upload. The request lists the
// stored file with its size.
TEST_F(Multipart, AnUploadTakesItsNameOnlyWhenComplete) {
    // Reads the body in blocks and notes the directory's names at each read.
    class Request : public TVIRN_CustomHTMLRequest {
      public:
        Request(const fs::path& dir, std::string body) : dir_(dir), body_(std::move(body)) {
            ContentLength = static_cast<int>(body_.size());
        }
        void ReadRequest() override {}
        bool ReadClientBlock(char* buffer, int& count) override {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(dir_))
                names.push_back(entry.path().filename().string());
            seen.push_back(names);
            count = std::min<int>({count, 100, static_cast<int>(body_.size() - at_)});
            std::memcpy(buffer, body_.data() + at_, static_cast<size_t>(count));
            at_ += static_cast<size_t>(count);
            return true;
        }
        std::vector<std::vector<std::string>> seen;

      private:
        fs::path dir_;
        std::string body_;
        size_t at_ = 0;
    };
    const std::string body = FilePart("f", "a.txt", std::string(1000, 'a')) + "--XyZ--";
    Request request(dir_, body);
    request.ParseMultipart(nullptr, 0, request.Fields, "--XyZ");
    ASSERT_GT(request.seen.size(), 5u);
    const std::vector<std::string>& midway = request.seen[5];
    ASSERT_EQ(midway.size(), 1u);
    EXPECT_TRUE(midway[0].starts_with(".VIRN_upload_" + std::to_string(::getpid()) + "_")) << midway[0];
    EXPECT_TRUE(midway[0].ends_with(".part")) << midway[0];
    EXPECT_EQ(FileCount(), 1u);
    EXPECT_EQ(Contents(Stored("a.txt")), std::string(1000, 'a'));
    ASSERT_EQ(request.Uploads.Count(), 1);
    EXPECT_EQ(request.Uploads.Files()[0].Path, Stored("a.txt"));
    EXPECT_EQ(request.Uploads.Bytes(), 1000u);
}

// At start the temporary files of killed writers are removed; those a live writer holds, and every
// other file, stay.
TEST_F(Multipart, LeftoversOfKilledWritersAreRemoved) {
    std::ofstream(dir_ / ".VIRN_upload_1_1.part") << "killed midway";
    std::ofstream(dir_ / "VIRN_20070302_140509_kept.txt") << "complete";
    std::ofstream(dir_ / "other.part") << "not ours";
    TVIRN_UploadFile writing(dir_.string() + "/", "20070302_140509", "w.txt");
    std::fputs("still coming", writing.Handle());
    EXPECT_EQ(RemoveUploadLeftovers(dir_.string() + "/"), 1);
    EXPECT_FALSE(fs::exists(dir_ / ".VIRN_upload_1_1.part"));
    EXPECT_EQ(FileCount(), 3u);  // the complete upload, the other file, the one being written
    EXPECT_EQ(writing.Commit().Size, 12u);
    EXPECT_EQ(Contents(Stored("w.txt")), "still coming");
    EXPECT_EQ(FileCount(), 3u);
    EXPECT_EQ(RemoveUploadLeftovers((dir_ / "missing").string() + "/"), 0);
}

// A holder's list removes only files that are still where they were stored: one a handler moved away
// is no longer counted, and a file stored under the same name since is not touched.
TEST_F(Multipart, ListsForgetAndSpareFilesThatWereMovedAway) {
    struct Request : TVIRN_CustomHTMLRequest {
        void ReadRequest() override {}
    };
    TVIRN_Uploads held;
    {
        Request request;
        const std::string body = FilePart("a", "x2.txt", "12345") + FilePart("b", "y2.txt", "12") + "--XyZ--";
        request.ParseMultipart(body.data(), static_cast<int>(body.size()), request.Fields, "--XyZ");
        held.TakeAll(request.Uploads);
        EXPECT_TRUE(request.Uploads.Empty());
    }
    ASSERT_EQ(held.Count(), 2);
    EXPECT_EQ(held.Bytes(), 7u);
    fs::rename(Stored("x2.txt"), dir_ / "moved.txt");
    std::ofstream(Stored("x2.txt")) << "someone else's";
    held.ForgetMoved();
    EXPECT_EQ(held.Count(), 1);
    EXPECT_EQ(held.Bytes(), 2u);
    held.RemoveAll();
    EXPECT_TRUE(held.Empty());
    EXPECT_FALSE(fs::exists(Stored("y2.txt")));
    EXPECT_EQ(Contents(Stored("x2.txt")), "someone else's");
    EXPECT_EQ(Contents((dir_ / "moved.txt").string()), "12345");
}

}  // namespace
