// Random numbers of two kinds.
//
// The module's pseudo-random generator (Random, RandomFloat) is for choices that need no secrecy:
// picking a route site, drawing a site number. It is seeded from the operating system once, the
// first time it is used, so every module (each links its own copy) gets its own sequence; Randomize
// seeds it again, SetRandSeed makes it repeatable for tests. It is safe to call from any thread.
//
// The secure source (RandomBytes, SecureRandom32, RandomHexKey) reads the kernel's CSPRNG and is for
// everything a visitor must not guess: session keys, random session numbers. Compare such keys with
// ConstantTimeEquals, so the time taken tells nothing about where they differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Seeds the module's generator again from the operating system.
void Randomize();
// Seeds the module's generator with a fixed value: the same seed gives the same sequence.
void SetRandSeed(uint64_t seed);
// A number from 0 to range - 1, evenly distributed; 0 when range is 0 or less.
int Random(int range);
// A number in [0, 1).
double RandomFloat();

// Fills the buffer from getrandom(2). Raises Exception when the kernel refuses.
void RandomBytes(void* buffer, size_t count);
uint32_t SecureRandom32();
// byteCount random bytes as lower-case hexadecimal text (two characters a byte).
std::string RandomHexKey(size_t byteCount);

// Equality whose running time depends only on the lengths, not on the position of a difference.
bool ConstantTimeEquals(std::string_view a, std::string_view b);
