// The width and height of a picture file, read from its header alone: GIF, PNG, JPEG and BMP. No
// pixel is decoded, so measuring a large picture costs a few small reads.
//
//   int width = 0, height = 0;
//   if (ReadImageSize("/srv/img/logo.png", width, height)) ...
#pragma once

#include <string_view>

// True with the picture's size; false for a file that is missing, cannot be read, is of another
// kind or is cut short (width and height are then left as they were).
bool ReadImageSize(std::string_view fileName, int& width, int& height);
