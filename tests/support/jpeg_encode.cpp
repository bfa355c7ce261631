/*
 * Encodes an image into an in-memory baseline JPEG with libjpeg, asking the callback for each
 * pixel row by row, top row first. Each scanline is packed into one reused RGB buffer. The
 * libjpeg-allocated output is then copied into a vector and freed.
 */
#include "tests/support/jpeg_encode.h"

#include <cstdio>
#include <cstdlib>

// jpeglib.h needs <cstdio> before it.
#include <jpeglib.h>

namespace docleaf::testing {

std::vector<uint8_t> EncodeRgbJpeg(int width, int height, int quality,
                                   const std::function<Rgb(int x, int y)>& pixel) {
  jpeg_compress_struct compressor{};
  jpeg_error_mgr errors{};
  // No error_exit override is set, so a libjpeg error reaches the standard handler, which ends the
  // process.
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&compressor, &buffer, &size);
  compressor.image_width = static_cast<JDIMENSION>(width);
  compressor.image_height = static_cast<JDIMENSION>(height);
  compressor.input_components = 3;
  compressor.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour space must be set first.
  jpeg_set_defaults(&compressor);
  // TRUE forces baseline tables, clamping every quantisation value to 1..255.
  jpeg_set_quality(&compressor, quality, TRUE);
  jpeg_start_compress(&compressor, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb p = pixel(x, y);
      row[3 * x] = p.r;
      row[3 * x + 1] = p.g;
      row[3 * x + 2] = p.b;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&compressor, rows, 1);
  }
  jpeg_finish_compress(&compressor);
  jpeg_destroy_compress(&compressor);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  std::free(buffer);
  return jpeg;
}

}  // namespace docleaf::testing
