// The page encoder on its own: images built byte by byte, the JPEG it makes
// checked against libjpeg driven directly with the same settings, and by
// decoding it.
#include "addon/jpeg_encoder.h"

#include <gtest/gtest.h>
#include <poppler-image.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/jpeg_decode.h"
#include "tests/support/jpeg_encode.h"

namespace docleaf::testing {
namespace {

// One pixel as format_argb32 keeps it in memory: blue, green, red, then the
// byte the encoder must ignore.
struct Bgrx {
  uint8_t b = 0, g = 0, r = 0, x = 0;
};

using PixelFn = std::function<Bgrx(int x, int y)>;

// Deterministic high-entropy pixels: every row and column differ, so an
// encoder that reads the wrong row, column or channel produces other bytes,
// and big images overflow the encoder's first output buffer.
Bgrx Noise(int x, int y) {
  uint32_t h = (static_cast<uint32_t>(x) * 0x9E3779B1u) ^ (static_cast<uint32_t>(y) * 0x85EBCA77u) ^
               0x6A09E667u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16),
          static_cast<uint8_t>(h >> 24)};
}

void WritePixels(char* data, int width, int height, int bytesPerRow, const PixelFn& pixel) {
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(data + static_cast<size_t>(y) * bytesPerRow);
    for (int x = 0; x < width; ++x) {
      const Bgrx p = pixel(x, y);
      row[4 * x] = p.b;
      row[4 * x + 1] = p.g;
      row[4 * x + 2] = p.r;
      row[4 * x + 3] = p.x;
    }
  }
}

poppler::image MakeImage(int width, int height, const PixelFn& pixel) {
  poppler::image image(width, height, poppler::image::format_argb32);
  if (image.is_valid()) WritePixels(image.data(), width, height, image.bytes_per_row(), pixel);
  return image;
}

// What libjpeg makes of the same pixels, handed over as RGB, with the
// settings the add-on promises: defaults, quality 90 with baseline tables,
// all tables written, one row per call.
std::vector<uint8_t> ReferenceJpeg(int width, int height, const PixelFn& pixel) {
  return docleaf::testing::EncodeRgbJpeg(width, height, 90, [&](int x, int y) {
    const Bgrx p = pixel(x, y);
    return docleaf::testing::Rgb{p.r, p.g, p.b};
  });
}

std::vector<uint8_t> Encode(const poppler::image& image) {
  std::vector<uint8_t> jpeg;
  EXPECT_TRUE(EncodeJpeg(image, jpeg));
  return jpeg;
}

// ---------------------------------------------------------------------------
// Shapes: the output is exactly libjpeg's file for the same pixels.

struct Shape {
  const char* name;
  int width;
  int height;
};

void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.width << " x " << shape.height;
}

class EncoderShapes : public ::testing::TestWithParam<Shape> {};

// Odd widths leave rows that are no multiple of 4 or 8 pixels; 640 x 480 of
// noise is several times the encoder's first output buffer.
const Shape kShapes[] = {
    {"OnePixel", 1, 1}, {"OddSmall", 3, 2}, {"OddWide", 33, 5},
    {"OddTall", 7, 41}, {"McuEdge", 17, 9}, {"LargeNoise", 640, 480},
};

INSTANTIATE_TEST_SUITE_P(Images, EncoderShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EncoderShapes, WritesTheFileLibjpegMakesAtQuality90) {
  const Shape shape = GetParam();
  const std::vector<uint8_t> jpeg = Encode(MakeImage(shape.width, shape.height, Noise));
  EXPECT_EQ(jpeg, ReferenceJpeg(shape.width, shape.height, Noise));

  const std::optional<DecodedJpeg> decoded = DecodeJpeg(jpeg);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, shape.width);
  EXPECT_EQ(decoded->height, shape.height);
  EXPECT_EQ(decoded->components, 3);
  EXPECT_EQ(decoded->warnings, 0);
  EXPECT_FALSE(decoded->progressive);
  EXPECT_EQ(EstimateQuality(*decoded), std::optional<int>(kJpegQuality));
}

// The fourth byte of every pixel is set to each pattern in turn; the file
// must not change by a single byte.
TEST_P(EncoderShapes, FourthByteNeverReachesTheOutput) {
  const Shape shape = GetParam();
  const std::vector<uint8_t> expected = ReferenceJpeg(shape.width, shape.height, Noise);
  const std::function<uint8_t(int, int)> patterns[] = {
      [](int, int) { return uint8_t{0x00}; },
      [](int, int) { return uint8_t{0xFF}; },
      [](int x, int y) { return static_cast<uint8_t>(x * 31 + y * 7); },
  };
  for (const auto& fourth : patterns) {
    const PixelFn pixel = [&](int x, int y) {
      Bgrx p = Noise(x, y);
      p.x = fourth(x, y);
      return p;
    };
    EXPECT_EQ(Encode(MakeImage(shape.width, shape.height, pixel)), expected);
  }
}

// poppler lays format_argb32 rows exactly 4 x width bytes apart, odd widths
// included, and offers no way to choose another stride, so an image with
// padding between rows cannot be built. What can be built is an image over
// memory of our own with bytes after its last pixel: those lie where the
// padding of the last row would be, and must not be read either. Reading
// the rows at any other stride than the image's own is caught by the
// comparison with libjpeg above.
TEST(Encoder, BytesBeyondTheLastPixelNeverReachTheOutput) {
  constexpr int kWidth = 13;
  constexpr int kHeight = 11;
  constexpr size_t kImageBytes = 4 * kWidth * kHeight;
  const std::vector<uint8_t> expected = ReferenceJpeg(kWidth, kHeight, Noise);
  for (const uint8_t trailing : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
    std::vector<char> memory(kImageBytes + 64, static_cast<char>(trailing));
    poppler::image image(memory.data(), kWidth, kHeight, poppler::image::format_argb32);
    ASSERT_EQ(image.bytes_per_row(), 4 * kWidth);
    WritePixels(image.data(), kWidth, kHeight, image.bytes_per_row(), Noise);
    ASSERT_EQ(image.const_data(), memory.data()) << "poppler copied the pixels";
    EXPECT_EQ(Encode(image), expected) << "bytes after the image were " << int{trailing};
  }
}

// ---------------------------------------------------------------------------
// Colours, by decoding.

struct Colour {
  const char* name;
  Rgb rgb;
};

void PrintTo(const Colour& colour, std::ostream* out) { *out << colour.name; }

class EncoderColours : public ::testing::TestWithParam<Colour> {};

const Colour kColours[] = {
    {"Red", {255, 0, 0}},       {"Green", {0, 255, 0}}, {"Blue", {0, 0, 255}},
    {"White", {255, 255, 255}}, {"Black", {0, 0, 0}},   {"Orange", {250, 140, 20}},
};

INSTANTIATE_TEST_SUITE_P(Solid, EncoderColours, ::testing::ValuesIn(kColours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EncoderColours, SolidImageDecodesAsItsColour) {
  const Rgb colour = GetParam().rgb;
  const PixelFn pixel = [&](int, int) { return Bgrx{colour.b, colour.g, colour.r, 0x5A}; };
  const std::optional<DecodedJpeg> decoded = DecodeJpeg(Encode(MakeImage(24, 16, pixel)));
  ASSERT_TRUE(decoded.has_value());
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{23, 15}, std::pair{12, 8}}) {
    const Rgb actual = decoded->Pixel(x, y);
    EXPECT_TRUE(ColourNear(actual, colour, 3))
        << "pixel " << x << "," << y << " is " << int{actual.r} << "," << int{actual.g} << ","
        << int{actual.b};
  }
}

TEST(Encoder, OnePixelImageIsACompleteFileOfThatPixel) {
  const PixelFn red = [](int, int) { return Bgrx{0, 0, 255, 0}; };
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(EncodeJpeg(MakeImage(1, 1, red), jpeg));
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);  // start of image
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);  // end of image
  const std::optional<DecodedJpeg> decoded = DecodeJpeg(jpeg);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 1);
  EXPECT_EQ(decoded->height, 1);
  EXPECT_TRUE(ColourNear(decoded->Pixel(0, 0), Rgb{255, 0, 0}, 3));
}

// ---------------------------------------------------------------------------
// Failure and the output vector.

// poppler turns a requested width or height of 0 into an invalid image of
// 0 x 0 with no pixel memory: that is what reaches the encoder, and libjpeg
// refuses it from inside jpeg_start_compress. The sanitizer build's leak
// check covers the memory of that path.
TEST(Encoder, EmptyImageFailsAndLeavesTheOutputAlone) {
  const std::pair<int, int> sizes[] = {{0, 5}, {5, 0}, {0, 0}};
  for (const auto& [width, height] : sizes) {
    const std::vector<uint8_t> before = {1, 2, 3, 4, 5};
    std::vector<uint8_t> jpeg = before;
    EXPECT_FALSE(EncodeJpeg(MakeImage(width, height, Noise), jpeg)) << width << " x " << height;
    EXPECT_EQ(jpeg, before) << width << " x " << height;
  }
}

TEST(Encoder, OutputHoldsOnlyTheNewFile) {
  const poppler::image image = MakeImage(40, 30, Noise);
  const std::vector<uint8_t> expected = ReferenceJpeg(40, 30, Noise);
  // Shorter and longer than the file, so neither a write over the old bytes
  // nor an append passes.
  const std::vector<uint8_t> earlier[] = {
      std::vector<uint8_t>(3, 0x42),
      std::vector<uint8_t>(expected.size() * 4, 0x42),
      expected,
  };
  for (const std::vector<uint8_t>& previous : earlier) {
    std::vector<uint8_t> jpeg = previous;
    ASSERT_TRUE(EncodeJpeg(image, jpeg));
    EXPECT_EQ(jpeg, expected) << "output held " << previous.size() << " bytes before";
  }
}

TEST(Encoder, SameImageTwiceGivesIdenticalBytes) {
  const poppler::image image = MakeImage(101, 57, Noise);
  const std::vector<uint8_t> first = Encode(image);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Encode(image), first);
}

// Encodings share nothing, so several at once must each give the file one
// encoding alone gives.
TEST(Encoder, ConcurrentEncodingsEachGiveTheSingleThreadedFile) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  const poppler::image image = MakeImage(200, 150, Noise);
  const std::vector<uint8_t> expected = ReferenceJpeg(200, 150, Noise);
  std::vector<int> matches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> jpeg;
        if (EncodeJpeg(image, jpeg) && jpeg == expected) ++matches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(matches[t], kRounds) << "thread " << t;
}

}  // namespace
}  // namespace docleaf::testing
