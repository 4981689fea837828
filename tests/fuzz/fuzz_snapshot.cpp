// The session snapshot reader: any bytes, whether raw or sealed as a body under the store's secret,
// are either refused with a reason or read into a record that writes back to exactly those bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "framework/session/VIRN_Snapshot.h"

namespace {

const std::string Secret(32, '\x5a');

void Check(const std::string& bytes) {
    TVIRN_SnapshotContent content;
    std::string why;
    if (!DecodeSnapshot(Secret, "quillet", bytes, content, why)) {
        FUZZ_CHECK(!why.empty());
        return;
    }
    FUZZ_CHECK(content.Record.KeyHash.size() == 32);
    FUZZ_CHECK(EncodeSnapshot(Secret, "quillet", content.Build, content.Record, content.PageState) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Check(input);
    // Sealed, the body reaches the record's reader.
    Check(SealSnapshot(Secret, input));
    return 0;
}
