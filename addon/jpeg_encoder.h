// Encoding a rendered page as a JPEG file in memory.
#pragma once

#include <poppler-image.h>

#include <cstdint>
#include <vector>

constexpr int kJpegQuality = 90;

// Encodes a format_argb32 image (B,G,R,X bytes per pixel) as an RGB JPEG at
// kJpegQuality. On success `jpeg` holds exactly the file; on failure it is
// left as it was and the answer is false. Never throws, never ends the
// process.
bool EncodeJpeg(const poppler::image& image, std::vector<uint8_t>& jpeg) noexcept;
