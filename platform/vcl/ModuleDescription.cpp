/*
 * Serves the embedded description texts. Registration fills a shared table, ModuleDescription
 * finds an entry by name, and ReadInto or Check passes its converted text to the description
 * reader. Text() makes that text on demand, from the embedded copy or a newer file, and keeps each
 * one it made so that references handed out stay valid. The table and each entry have their own
 * lock, and neither is held while the reader works through a text.
 */
#include "platform/vcl/ModuleDescription.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/rtl/CodePage.h"

namespace {

struct TDescriptionTable {
    std::mutex lock;
    // Held by pointer because an entry contains a mutex and cannot be moved, and because
    // references to entries are handed out while the table may still grow.
    std::vector<std::unique_ptr<TModuleDescription>> entries;  // in registration order
};

TDescriptionTable& Table() {
    static TDescriptionTable table;
    return table;
}

bool DevModeFromEnvironment() {
    const char* value = std::getenv("VIRN_DEV");
    // The null test must come first: a string_view cannot be made from a null pointer.
    return value && *value && std::string_view(value) != "0";
}

std::atomic<bool>& DevMode() {
    // The environment is read once, at the first use of the flag; later changes to the variable
    // have no effect.
    static std::atomic<bool> on{DevModeFromEnvironment()};
    return on;
}

std::atomic<std::uint64_t>& Generation() {
    static std::atomic<std::uint64_t> generation{0};
    return generation;
}

// The modification time of a file in seconds, or -1 when it cannot be seen.
std::int64_t ModifiedAt(const std::string& path) {
    struct stat info {};
    // A directory or other special file counts as unseen, so Text() falls back to the embedded
    // copy.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // An empty file is a success with an empty text. On failure the caller's text is left
    // untouched.
    if (in.bad()) return false;
    text = std::move(bytes).str();
    return true;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    // substr shortens its count on a text of fewer than three bytes, so a short text simply fails
    // to match.
    return text.substr(0, mark.size()) == mark ? text.substr(mark.size()) : text;
}

}  // namespace

bool RegisterEmbeddedDescriptions(const TEmbeddedDescription* descriptions, std::size_t count) {
    TDescriptionTable& table = Table();
    std::lock_guard guard(table.lock);
    for (std::size_t i = 0; i < count; ++i) {
        bool known = false;
        // Entries added earlier in this same call are compared too, so a name repeated within one
        // batch also keeps its first entry.
        for (const auto& entry : table.entries) known = known || entry->Name() == descriptions[i].Name;
        if (!known) table.entries.push_back(std::make_unique<TModuleDescription>(descriptions[i]));
    }
    return true;
}

// The name and path are copied, but the bytes are only viewed, so the embedded array must outlive
// this object.
TModuleDescription::TModuleDescription(const TEmbeddedDescription& embedded)
    : name_(embedded.Name),
      sourcePath_(embedded.SourcePath),
      embedded_(reinterpret_cast<const char*>(embedded.Bytes), embedded.Size),
      embeddedTime_(embedded.ModifiedAt) {}

const std::string& TModuleDescription::Text() const {
    const bool dev = DescriptionDevMode();
    const unsigned version = ModuleCodePageVersion();
    // Outside dev mode every module after the first is made from the same text, without a lock.
    if (!dev) {
        const TConverted* known = embeddedText_.load(std::memory_order_acquire);
        if (known && known->CodePageVersion == version) return known->Text;
    }
    std::int64_t fileTime = -1;
    if (dev) {
        const std::int64_t modified = ModifiedAt(sourcePath_);
        // With an embedded time of 1000, a file of time 1005 gives fileTime 1005; one of time
        // 1000, or a missing one (-1), leaves -1, which stands for the embedded copy.
        if (modified > embeddedTime_) fileTime = modified;
    }
    std::lock_guard guard(lock_);
    const auto current = [&]() -> const TConverted* {
        const TConverted* last = texts_.empty() ? nullptr : texts_.back().get();
        // Only the newest text is compared. Going back to an earlier code page or file state
        // therefore converts again and adds another entry.
        return last && last->FileTime == fileTime && last->CodePageVersion == version ? last : nullptr;
    };
    if (const TConverted* last = current()) return last->Text;
    std::string fileText;
    std::string_view source = embedded_;
    if (fileTime >= 0 && ReadFile(sourcePath_, fileText))
        source = fileText;
    else
        fileTime = -1;
    // Looks again because a file that could not be read has just turned fileTime into -1, and the
    // newest text may already be the embedded copy.
    if (const TConverted* last = current()) return last->Text;
    // Texts handed out before stay alive: a module being read may still hold one.
    texts_.push_back(std::make_unique<const TConverted>(
        TConverted{ToModuleCodePage(WithoutByteOrderMark(source)), version, fileTime}));
    const TConverted* made = texts_.back().get();
    // Only embedded texts are published for the path without a lock; a text read from a file must
    // not be served once dev mode is off.
    if (fileTime < 0) embeddedText_.store(made, std::memory_order_release);
    Generation().fetch_add(1, std::memory_order_acq_rel);
    return made->Text;
}

template <class Step>
void TModuleDescription::WithText(Step step) const {
    try {
        // Text() has released lock_ by the time step runs. The lock is taken afresh below, and
        // only after a step that raised nothing, so a failed description still counts as unread.
        step(Text());
    } catch (const EDescriptionError& e) {
        // A fault that already names its file passes through unchanged; only one without a file is
        // placed in this description.
        if (!e.File().empty()) throw;
        throw EDescriptionError(sourcePath_, e.Line(), e.Reason());
    }
    std::lock_guard guard(lock_);
    read_ = true;
}

void TModuleDescription::ReadInto(TComponent* module) const {
    WithText([&](const std::string& text) { ReadModuleDescription(module, text); });
}

void TModuleDescription::Check() const {
    WithText([](const std::string& text) { CheckModuleDescription(text); });
}

bool TModuleDescription::WasRead() const {
    std::lock_guard guard(lock_);
    return read_;
}

const TModuleDescription& ModuleDescription(std::string_view name) {
    TDescriptionTable& table = Table();
    std::lock_guard guard(table.lock);
    for (const auto& entry : table.entries)
        if (entry->Name() == name) return *entry;
    throw Exception("The module embeds no description " + std::string(name) + ".vdf");
}

std::vector<const TModuleDescription*> ModuleDescriptions() {
    TDescriptionTable& table = Table();
    std::lock_guard guard(table.lock);
    std::vector<const TModuleDescription*> all;
    for (const auto& entry : table.entries) all.push_back(entry.get());
    return all;
}

void CheckModuleDescriptions() {
    // Works on a copy of the list, so the table's lock is free again while the checks run.
    for (const TModuleDescription* description : ModuleDescriptions())
        if (!description->WasRead()) description->Check();
}

std::uint64_t DescriptionGeneration() {
    return Generation().load(std::memory_order_acquire);
}

bool DescriptionDevMode() {
    return DevMode().load();
}

void SetDescriptionDevMode(bool on) {
    DevMode().store(on);
}
