// Reference JPEG files made with libjpeg directly, for the tests to compare
// the add-on's output with and to embed in PDFs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/jpeg_decode.h"

namespace docleaf::testing {

// An RGB JPEG of `width` x `height` with libjpeg's defaults at `quality`
// (baseline tables, all tables written), one row per write.
std::vector<uint8_t> EncodeRgbJpeg(int width, int height, int quality,
                                   const std::function<Rgb(int x, int y)>& pixel);

}  // namespace docleaf::testing
