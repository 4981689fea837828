// Shared pieces of the fuzz targets: a check that libFuzzer reports as a crash together with the
// input that broke it, and a request whose body comes from the fuzzer's bytes in blocks of a chosen
// size, the way a server hands a body over.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/request/VIRN_HTMLRequest.h"

// Stops the run when a property of the code under test does not hold.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

class TFuzzRequest : public TVIRN_CustomHTMLRequest {
  public:
    // The body's first firstBlock bytes come with the call, the rest in reads of readSize bytes.
    TFuzzRequest(std::string body, std::size_t firstBlock, std::size_t readSize)
        : body_(std::move(body)),
          firstBlock_(std::min(firstBlock, body_.size())),
          position_(firstBlock_),
          readSize_(std::max<std::size_t>(readSize, 1)) {
        ContentLength = static_cast<int>(body_.size());
    }
    void ReadRequest() override {}
    bool ReadClientBlock(char* buffer, int& count) override {
        const std::size_t n =
            std::min({static_cast<std::size_t>(std::max(count, 0)), readSize_, body_.size() - position_});
        std::memcpy(buffer, body_.data() + position_, n);
        position_ += n;
        count = static_cast<int>(n);
        return n > 0;
    }
    void Multipart(TStrings& list, const std::string& delimiter) {
        ParseMultipart(body_.data(), static_cast<int>(firstBlock_), list, delimiter);
    }

  private:
    std::string body_;
    std::size_t firstBlock_;  // bytes delivered with the call
    std::size_t position_;    // bytes delivered so far
    std::size_t readSize_;    // most bytes one read delivers
};
