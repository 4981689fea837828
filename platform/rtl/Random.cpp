/*
 * Keeps one Mersenne Twister behind a lock for everyday numbers and, apart from it, fills buffers
 * straight from the kernel for secret ones. The two meet only in SecureSeed, which draws the
 * engine's seed from RandomBytes. The secure functions share no state and take no lock.
 */
#include "platform/rtl/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/rtl/SysUtils.h"

namespace {

// The module's generator: one per copy of this library, hence one per module.
struct ModuleGenerator {
    std::mutex lock;
    std::mt19937_64 engine;
    bool seeded = false;
};

ModuleGenerator& Generator() {
    static ModuleGenerator generator;
    return generator;
}

uint64_t SecureSeed() {
    uint64_t seed;
    RandomBytes(&seed, sizeof seed);
    return seed;
}

// The caller must hold g.lock, as the flag and the engine are changed here. If drawing the seed
// throws, seeded stays false and the next call tries again.
std::mt19937_64& SeededEngine(ModuleGenerator& g) {
    if (!g.seeded) {
        g.engine.seed(SecureSeed());
        g.seeded = true;
    }
    return g.engine;
}

}  // namespace

void Randomize() {
    uint64_t seed = SecureSeed();
    SetRandSeed(seed);
}

void SetRandSeed(uint64_t seed) {
    ModuleGenerator& g = Generator();
    std::lock_guard<std::mutex> hold(g.lock);
    g.engine.seed(seed);
    // Without this the first Random after it would seed the engine again and the sequence could
    // not be repeated.
    g.seeded = true;
}

int Random(int range) {
    if (range <= 0) return 0;
    ModuleGenerator& g = Generator();
    std::lock_guard<std::mutex> hold(g.lock);
    return std::uniform_int_distribution<int>(0, range - 1)(SeededEngine(g));
}

double RandomFloat() {
    ModuleGenerator& g = Generator();
    std::lock_guard<std::mutex> hold(g.lock);
    // 53 random bits fill a double's mantissa exactly, so the result is never 1.
    return static_cast<double>(SeededEngine(g)() >> 11) * 0x1.0p-53;
}

void RandomBytes(void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        // The kernel may deliver fewer bytes than asked for, so the loop goes on with the rest; a
        // call broken off by a signal is simply repeated.
        ssize_t got = getrandom(out, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Exception(std::string("Random source failed: ") + std::strerror(errno));
        }
        out += got;
        count -= static_cast<size_t>(got);
    }
}

uint32_t SecureRandom32() {
    uint32_t value;
    RandomBytes(&value, sizeof value);
    return value;
}

std::string RandomHexKey(size_t byteCount) {
    std::string bytes(byteCount, '\0');
    RandomBytes(bytes.data(), byteCount);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(byteCount * 2);
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char diff = 0;
    // Differences are gathered instead of ending the loop, and volatile keeps the compiler from
    // adding an early exit.
    for (size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
