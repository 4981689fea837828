// Module descriptions kept in their own files (NAME.vdf, beside the module's code) and embedded into
// the module when it is built, so that a module stays one file.
//
//   # CMakeLists.txt
//   virn_module(orders SOURCES OrdersPage.cpp DESCRIPTIONS OrdersPage.vdf LIBS Virn::framework)
//
//   // OrdersPage.cpp
//   auto* page = CreateModule<TOrdersPage>(nullptr, ModuleDescription("OrdersPage"));
//
// The files are UTF-8; Text() gives the description in the module's code page (SetModuleCodePage).
// A fault of the text raises EDescriptionError with the message "FILE:LINE: reason", FILE being the
// source path the build read, LINE counted in the file's own lines.
//
// CheckModuleDescriptions() reads every embedded description that no module has been made from yet,
// without running the components' Loaded steps; the session-module start-up calls it, so that a
// mistyped class, property, reference or handler stops the module when it loads instead of at the
// first visit.
//
// Dev mode (VIRN_DEV set to anything but "" or "0"; `virn-host --dev` sets it): Text() looks at the
// source path each time, and a file there that is newer than the embedded copy is read instead, so an
// edited description shows in the next session without a rebuild.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/Description.h"

// One description as the build embeds it (written by the generated source of virn_descriptions()).
struct TEmbeddedDescription {
    const char* Name;            // the file name without ".vdf": "OrdersPage"
    const char* SourcePath;      // the file the build read, absolute
    const unsigned char* Bytes;  // its bytes, UTF-8
    std::size_t Size;            // how many
    std::int64_t ModifiedAt;     // its modification time then, seconds since 1970 (UTC)
};

// Adds descriptions to the module's table; a name that is there already keeps its first entry.
// Returns true, so that it can initialise a static constant.
bool RegisterEmbeddedDescriptions(const TEmbeddedDescription* descriptions, std::size_t count);

// An embedded description. Safe to use from several threads.
class TModuleDescription {
  public:
    explicit TModuleDescription(const TEmbeddedDescription& embedded);
    TModuleDescription(const TModuleDescription&) = delete;
    TModuleDescription& operator=(const TModuleDescription&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& SourcePath() const { return sourcePath_; }
    // The text in the module's code page (a UTF-8 byte-order mark dropped): the embedded copy, or in
    // dev mode a newer file at SourcePath. The reference stays valid while the module is loaded.
    const std::string& Text() const;

    // Reads the description into a module (ReadModuleDescription), a fault raised with the file.
    void ReadInto(TComponent* module) const;
    // CheckModuleDescription of the text, a fault raised with the file.
    void Check() const;
    // True once a module was read from it, or it was checked.
    bool WasRead() const;

  private:
    // Runs step(text), placing a description fault in the file.
    template <class Step>
    void WithText(Step step) const;

    std::string name_;           // "OrdersPage"
    std::string sourcePath_;     // where the build read it
    std::string_view embedded_;  // the embedded bytes
    std::int64_t embeddedTime_;  // their file's modification time then

    // A text as handed out: converted into the code page of one ModuleCodePageVersion.
    struct TConverted {
        std::string Text;
        unsigned CodePageVersion;
        std::int64_t FileTime;  // the file's modification time it was read from; -1: the embedded copy
    };
    mutable std::atomic<const TConverted*> embeddedText_{nullptr};  // the embedded copy's latest text

    mutable std::mutex lock_;                                       // guards what follows
    mutable std::vector<std::unique_ptr<const TConverted>> texts_;  // every text handed out, last newest
    mutable bool read_ = false;                                     // see WasRead()
};

// The embedded description of that name; raises Exception when the module embeds none.
const TModuleDescription& ModuleDescription(std::string_view name);
// Every embedded description, in the order registered.
std::vector<const TModuleDescription*> ModuleDescriptions();
// Checks each embedded description not WasRead() yet; the first fault raises.
void CheckModuleDescriptions();

// Rises whenever a description's text is made anew (the first time, a newer file in dev mode, another
// code page), before that text is handed out: two modules built while it stayed the same were read
// from the same texts.
std::uint64_t DescriptionGeneration();

// Dev mode for this module: VIRN_DEV at first use, or as set here.
bool DescriptionDevMode();
void SetDescriptionDevMode(bool on);

// Creates a module of class M from an embedded description (see CreateModule in Description.h).
template <class M>
M* CreateModule(TComponent* owner, const TModuleDescription& description) {
    auto module = std::make_unique<M>(owner);
    description.ReadInto(module.get());
    return module.release();
}
