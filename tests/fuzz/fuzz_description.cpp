// The module-description reader: any text either loads or fails with the reader's own exception
// (never another kind, never a crash), and a module that loaded writes a description that loads
// again and writes the same text.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "platform/vcl/Description.h"
#include "platform/vcl/Properties.h"

namespace {

class TFuzzModule : public TComponent {
  public:
    using TComponent::TComponent;
    void Clicked(TObject*) {}
};

const auto fuzzModuleClass =
    TClassRegistrar<TFuzzModule>("TFuzzModule").Handler("Clicked", &TFuzzModule::Clicked);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string written;
    {
        auto module = std::make_unique<TFuzzModule>(nullptr);
        try {
            ReadComponent(module.get(), text);
        } catch (const Exception&) {
            return 0;
        }
        written = WriteComponent(*module);
    }
    auto again = std::make_unique<TFuzzModule>(nullptr);
    ReadComponent(again.get(), written);
    const std::string rewritten = WriteComponent(*again);
    if (rewritten != written)
        std::fprintf(stderr, "written:\n%s\nwritten again:\n%s\n", written.c_str(), rewritten.c_str());
    FUZZ_CHECK(rewritten == written);
    return 0;
}
