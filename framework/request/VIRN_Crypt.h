// Base64 decoding of Basic authorization credentials.
//
//   Base64Decode("dXNlcjpwdw==");   // "user:pw"
#pragma once

#include <string>

// Decodes the standard alphabet in groups of four characters; "=" ends a short final group. Stops
// at the first character outside the alphabet (line breaks and spaces included) and ignores a final
// group of fewer than four characters. Never fails: what was decoded so far is the result.
std::string Base64Decode(const std::string& text);
