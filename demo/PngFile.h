// A minimal PNG writer: 8-bit RGB, no filtering, and the image data in
// zlib "stored" blocks, so it needs no compression library.
#pragma once

#include <string>
#include <vector>

// `rgb` holds height rows of width pixels, three bytes each, top row
// first.  False when the file cannot be written.
bool WritePngFile(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb);
