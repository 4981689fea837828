/*
 * Checks form descriptions that are embedded in the program and read into component trees. Two
 * small component classes are registered with the property system at start-up, so the description
 * texts can name them, their properties and a handler. Each test takes a description, either the
 * one the build embeds or one registered from a literal, and passes it to Check or CreateModule.
 * What happened is then read from the page made, the count of live labels and the list of Loaded
 * steps. That list, the code page and the dev mode outlive a single test, so the fixture resets
 * them around each one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/vcl/ModuleDescription.h"
#include "platform/vcl/Properties.h"

using ::testing::HasSubstr;

namespace {

std::vector<std::string> gLoaded;  // the Loaded steps that ran

class TEmbedLabel : public TComponent {
  public:
    // The constructor and destructor keep the live count balanced, so a label left over from an
    // abandoned read shows up as a surplus.
    explicit TEmbedLabel(TComponent* owner) : TComponent(owner) { ++live; }
    ~TEmbedLabel() override { --live; }
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption) { caption_ = caption; }
    TEmbedLabel* Peer() const { return peer_; }
    void SetPeer(TEmbedLabel* peer) { peer_ = peer; }
    void Loaded() override {
        TComponent::Loaded();
        gLoaded.push_back(Name());
    }
    TNotifyEvent OnClick;
    static inline int live = 0;

  private:
    std::string caption_;
    TEmbedLabel* peer_ = nullptr;
};

class TEmbedPage : public TComponent {
  public:
    using TComponent::TComponent;
    // Empty on purpose: it need only exist under a registered name, so that a label's OnClick can
    // be bound to it.
    void TitleClick(TObject*) {}
};

// Initialised before any test runs. The strings here are the spellings a description must use:
// "Caption" is accepted, while "Captoin" or "Text" is an unknown property.
[[maybe_unused]] const auto kLabelRegistration =
    TClassRegistrar<TEmbedLabel, TComponent>("TEmbedLabel")
        .String("Caption", &TEmbedLabel::Caption, &TEmbedLabel::SetCaption, "")
        .Reference("Peer", &TEmbedLabel::Peer, &TEmbedLabel::SetPeer)
        .Event("OnClick", &TEmbedLabel::OnClick);
[[maybe_unused]] const auto kPageRegistration =
    TClassRegistrar<TEmbedPage, TComponent>("TEmbedPage").Handler("TitleClick", &TEmbedPage::TitleClick);

// Counts the labels made, so a test sees that nothing is left behind.
struct TLabelCount {
    TLabelCount() : before(TEmbedLabel::live) {}
    int before;
};

// Reads in binary mode so that line breaks compare byte for byte. A file that can't be opened
// gives an empty string, which the caller has to rule out.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text, std::int64_t modifiedAt) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. The time must be set after that, as a later write would replace it with the current
    // time.
    std::ofstream(path, std::ios::binary) << text;
    const utimbuf times{static_cast<time_t>(modifiedAt), static_cast<time_t>(modifiedAt)};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// A description registered as the build would, under a name of the test's own.
const TModuleDescription& Register(const char* name, const char* path, const char* text,
                                   std::int64_t modifiedAt = 0) {
    // The table copies the name and the path; the text's bytes, a literal here, stay where they are.
    const TEmbeddedDescription entry{name, path, reinterpret_cast<const unsigned char*>(text),
                                     std::char_traits<char>::length(text), modifiedAt};
    RegisterEmbeddedDescriptions(&entry, 1);
    return ModuleDescription(name);
}

class ModuleDescriptionTest : public ::testing::Test {
  protected:
    void SetUp() override { gLoaded.clear(); }
    void TearDown() override {
        SetModuleCodePage("");
        SetDescriptionDevMode(false);
    }
};

TEST_F(ModuleDescriptionTest, TheBuildEmbedsTheFileByteForByteUnderItsName) {
    const TModuleDescription& description = ModuleDescription("EmbeddedPage");
    // Only the end of the path is compared, since the front depends on where the source tree lies.
    EXPECT_THAT(description.SourcePath(),
                ::testing::EndsWith("/tests/unit/vcl/descriptions/EmbeddedPage.vdf"));
    const std::string file = FileText(description.SourcePath());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(description.Text(), file);

    std::unique_ptr<TEmbedPage> page(CreateModule<TEmbedPage>(nullptr, description));
    EXPECT_EQ(dynamic_cast<TEmbedLabel&>(*page->FindComponent("Title")).Caption(), "訂單 'today'");
    EXPECT_TRUE(description.WasRead());

    // In a module whose pages are CP950 the text is converted, once the code page is set.
    SetModuleCodePage("cp950");
    EXPECT_EQ(description.Text(), Utf8ToCodePage(file, "cp950"));
    // A page made earlier keeps its captions, so a new one is created to see the converted text.
    page.reset(CreateModule<TEmbedPage>(nullptr, description));
    EXPECT_EQ(dynamic_cast<TEmbedLabel&>(*page->FindComponent("Title")).Caption(),
              Utf8ToCodePage("訂單 'today'", "cp950"));

    EXPECT_THAT([] { ModuleDescription("Missing"); },
                ::testing::ThrowsMessage<Exception>(HasSubstr("Missing.vdf")));
}

// Every fault of a description names its file and the line in that file, whether the text is read
// into a module or only checked; a check runs no Loaded step and leaves nothing behind.
TEST_F(ModuleDescriptionTest, FaultsNameTheFileAndItsLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"FaultClass", "// a comment\nobject P: TEmbedPage\n  object A: TEmbedLabl\n  end\nend\n",
         "/src/FaultClass.vdf:3: Unknown class TEmbedLabl"},
        {"FaultProperty", "object P: TEmbedPage\n  object A: TEmbedLabel\n\n    Captoin = 'x'\n  end\nend\n",
         "/src/FaultProperty.vdf:4: Unknown property Captoin of TEmbedLabel"},
        {"FaultReference", "object P: TEmbedPage\n  object A: TEmbedLabel\n    Peer = B\n  end\nend\n",
         "/src/FaultReference.vdf:3: "},
        {"FaultHandler",
         "object P: TEmbedPage\n  object A: TEmbedLabel\n    Caption = 'a'\n    OnClick = TitleClik\n"
         "  end\nend\n",
         "/src/FaultHandler.vdf:4: "},
        {"FaultModule", "object P: TNoSuchPage\nend\n", "/src/FaultModule.vdf:1: "},
        {"FaultSyntax", "object P: TEmbedPage\n  object A: TEmbedLabel\n    Caption = 'open\n  end\nend\n",
         "/src/FaultSyntax.vdf:3: Unterminated string"},
    };
    for (const Case& c : cases) {
        const std::string path = std::string("/src/") + c.name + ".vdf";
        const TModuleDescription& description = Register(c.name, path.c_str(), c.text);
        const TLabelCount count;
        // The check comes first, so the creation after it also shows that a failed check doesn't
        // let the faulty text through.
        for (const bool check : {true, false}) {
            try {
                if (check)
                    description.Check();
                else
                    delete CreateModule<TEmbedPage>(nullptr, description);
                ADD_FAILURE() << c.name << " raised nothing";
            } catch (const EDescriptionError& e) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test.
                EXPECT_EQ(e.Message().rfind(c.expected, 0), 0u) << e.Message();
                EXPECT_EQ(e.File(), path);
            }
        }
        EXPECT_FALSE(description.WasRead()) << c.name;
        // Labels made before the fault was met must have been freed again by both ways of reading.
        EXPECT_EQ(TEmbedLabel::live, count.before) << c.name;
    }
    EXPECT_THAT(gLoaded, ::testing::IsEmpty());
}

TEST_F(ModuleDescriptionTest, ACheckReadsWithoutLoadedStepsAndServesTheNextRead) {
    // A names B as its peer before B is declared, so the reference can be resolved only once the
    // later object exists.
    const TModuleDescription& description = Register(
        "CheckedPage", "/src/CheckedPage.vdf",
        "object P: TEmbedPage\n  object A: TEmbedLabel\n    Peer = B\n    OnClick = TitleClick\n  end\n"
        "  object B: TEmbedLabel\n  end\nend\n");
    const TLabelCount count;
    description.Check();
    EXPECT_TRUE(description.WasRead());
    EXPECT_THAT(gLoaded, ::testing::IsEmpty());
    EXPECT_EQ(TEmbedLabel::live, count.before);

    std::unique_ptr<TEmbedPage> page(CreateModule<TEmbedPage>(nullptr, description));
    auto& a = dynamic_cast<TEmbedLabel&>(*page->FindComponent("A"));
    EXPECT_EQ(a.Peer(), page->FindComponent("B"));
    EXPECT_TRUE(a.OnClick);
    // One entry for each label, in the order of declaration; the earlier check added none.
    EXPECT_EQ(gLoaded, (std::vector<std::string>{"A", "B"}));
}

// In dev mode a file at the source path that is newer than the embedded copy is read instead; an
// older file, or none, leaves the embedded copy.
TEST_F(ModuleDescriptionTest, DevModeReadsANewerFileAtTheSourcePath) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const std::string folder = ::testing::TempDir() + "virn-vdf-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/DevPage.vdf";
    constexpr std::int64_t built = 1700000000;
    const char* embedded =
        "object P: TEmbedPage\n  object A: TEmbedLabel\n    Caption = 'built'\n  end\nend\n";
    const std::string edited =
        "object P: TEmbedPage\n  object A: TEmbedLabel\n    Caption = 'edited'\n  end\nend\n";
    const TModuleDescription& description = Register("DevPage", path.c_str(), embedded, built);
    // Builds a new page on each call, so each call shows which text is in force at that moment.
    // The caption is returned as a copy, because the page is destroyed on return.
    auto caption = [&] {
        std::unique_ptr<TEmbedPage> page(CreateModule<TEmbedPage>(nullptr, description));
        return dynamic_cast<TEmbedLabel&>(*page->FindComponent("A")).Caption();
    };

    WriteFile(path, edited, built + 60);
    EXPECT_EQ(caption(), "built");  // dev mode is off
    // Held as a reference, not a copy, so that the check below notices if the next read replaces
    // this text.
    const std::string& before = description.Text();
    SetDescriptionDevMode(true);
    EXPECT_EQ(caption(), "edited");
    EXPECT_THAT(before, HasSubstr("'built'"));  // a text handed out before stays whole

    // An edit with a fault is reported at its line of the file.
    WriteFile(path, "object P: TEmbedPage\n  object A: TEmbedLabel\n    Text = 'x'\n  end\nend\n",
              built + 120);
    EXPECT_THAT([&] { caption(); }, ::testing::ThrowsMessage<EDescriptionError>(
                                        ::testing::StartsWith(path + ":3: Unknown property Text")));

    // Now 60 seconds older than the embedded copy, so the choice falls back to it even though the
    // edited file was in use before.
    WriteFile(path, edited, built - 60);
    EXPECT_EQ(caption(), "built");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(caption(), "built");
}

}  // namespace
