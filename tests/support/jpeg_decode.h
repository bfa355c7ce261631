// Decodes the JPEGs the add-on produces so tests can check size and colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace docleaf::testing {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// A pixel rectangle; it is clipped to the image when used.
struct Region {
  int x = 0, y = 0, width = 0, height = 0;
};

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  int components = 0;  // as stored in the file; `pixels` is always RGB
  int warnings = 0;    // recoverable problems, e.g. data ending early
  bool progressive = false;
  std::vector<uint16_t> lumaQuantTable;  // 64 entries in natural order, empty if absent
  std::vector<uint8_t> pixels;           // rows of width * 3 bytes, top row first

  Rgb Pixel(int x, int y) const;
  // Rounded mean over the region (black for an empty region).
  Rgb AverageColour(const Region& region) const;
  Rgb AverageColour() const;
};

// nullopt when the data is not a decodable JPEG.
std::optional<DecodedJpeg> DecodeJpeg(const uint8_t* data, size_t size);
std::optional<DecodedJpeg> DecodeJpeg(const std::vector<uint8_t>& data);
std::optional<DecodedJpeg> DecodeJpeg(const std::string& data);

// The libjpeg quality setting (1..100) whose scaled standard luminance
// table equals the file's, or nullopt if none does.
std::optional<int> EstimateQuality(const DecodedJpeg& image);

// Every channel within `tolerance` of the expected one.
bool ColourNear(Rgb actual, Rgb expected, int tolerance);

// "r,g,b", for failure messages.
std::string Describe(Rgb colour);

}  // namespace docleaf::testing
