// A minimal PNG writer for the screenshots of the GUI tests and the demo:
// 8-bit RGB, no filtering, the image data in stored (uncompressed) deflate
// blocks. Big files, but no library and nothing to get wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes `rgb` (rows top to bottom, 3 bytes a pixel, no padding) as a PNG
// file at `path`. Returns false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
