/*
 * Decodes JPEG bytes with libjpeg into an RGB pixel buffer plus header facts (component count,
 * progressive flag, luminance table, warning count), and offers colour checks on the result.
 * DecodeRaw does all libjpeg work under a setjmp trap and returns malloc'd pixels in a RawJpeg.
 * DecodeJpeg copies those pixels into the owning DecodedJpeg and frees the buffer. EstimateQuality
 * compares the stored table with ScaledLuma for each quality from 100 down. AverageColour clips a
 * region to the image before taking a rounded mean.
 */
#include "tests/support/jpeg_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace docleaf::testing {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return;
// we longjmp out of it. Nothing between the setjmp and a longjmp may own a
// destructor, so decoding runs in the plain C-style DecodeRaw below and
// hands back malloc'd memory.
struct ErrorTrap {
  // Must stay the first member: the callbacks cast cinfo->err, which points here, back to
  // ErrorTrap.
  jpeg_error_mgr manager;
  jmp_buf jump;
  int warnings;
};

struct RawJpeg {
  unsigned char* pixels;  // malloc'd, width * height * 3 bytes
  int width;
  int height;
  int components;
  int warnings;
  bool progressive;
  bool hasLumaTable;
  uint16_t luma[DCTSIZE2];
};

// Guards the malloc below against headers that claim absurd sizes.
constexpr unsigned long long kMaxPixels = 256ull * 1024 * 1024;

// Installed as error_exit; jumps back to the setjmp in DecodeRaw with value 1 instead of
// returning.
void TrapExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1);
}

// libjpeg passes a negative level for warnings and non-negative levels for trace messages, so only
// warnings are counted.
void CountWarnings(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<ErrorTrap*>(cinfo->err)->warnings;
}

// Keeps libjpeg from printing anything; counting happens in CountWarnings.
void Silent(j_common_ptr) {}

void ReadHeaderInfo(jpeg_decompress_struct* cinfo, RawJpeg* out) {
  out->components = cinfo->num_components;
  out->progressive = cinfo->progressive_mode != 0;
  // Table slot 0 is read as the luminance table; without one, hasLumaTable stays false and luma is
  // left untouched.
  const JQUANT_TBL* table = cinfo->quant_tbl_ptrs[0];
  out->hasLumaTable = table != nullptr;
  if (table) {
    for (int i = 0; i < DCTSIZE2; ++i) out->luma[i] = table->quantval[i];
  }
}

bool DecodeRaw(const unsigned char* data, unsigned long size, RawJpeg* out) {
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  // Volatile because it changes after setjmp and is read in the longjmp branch, where a plain
  // local would be indeterminate.
  unsigned char* volatile pixels = nullptr;

  cinfo.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = TrapExit;
  trap.manager.emit_message = CountWarnings;
  trap.manager.output_message = Silent;
  trap.warnings = 0;
  // Any fatal libjpeg error from here on resumes in this branch, which frees any pixels allocated
  // (null before the malloc) and reports failure.
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    return false;
  }

  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  ReadHeaderInfo(&cinfo, out);
  // Requested before start_decompress so greyscale input is converted as well; output_components
  // is still checked below.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);

  const unsigned long long count =
      static_cast<unsigned long long>(cinfo.output_width) * cinfo.output_height;
  // kMaxPixels is 268435456, so 16384 by 16384 passes and 16385 by 16384 is refused before
  // anything is allocated.
  if (cinfo.output_components != 3 || count == 0 || count > kMaxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
  pixels = static_cast<unsigned char*>(std::malloc(stride * cinfo.output_height));
  if (!pixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // One scanline per call goes straight into its row; data ending early raises warnings rather
  // than a longjmp, so success can carry warnings above zero.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + static_cast<size_t>(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);

  out->pixels = pixels;
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->warnings = trap.warnings;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

constexpr uint16_t kStandardLuma[DCTSIZE2] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Mirrors libjpeg's jpeg_quality_scaling and baseline clamping.
uint16_t ScaledLuma(int index, int quality) {
  // Quality must be 1..100, as EstimateQuality guarantees. Quality 75 gives scale 50, turning the
  // first entry, 16, into (16*50+50)/100 = 8; quality 10 gives scale 500 and 80.
  const long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  long value = (kStandardLuma[index] * scale + 50) / 100;
  // Clamping to 1..255 matches the baseline tables EncodeRgbJpeg asks for.
  if (value < 1) value = 1;
  if (value > 255) value = 255;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<DecodedJpeg> DecodeJpeg(const uint8_t* data, size_t size) {
  // Null or empty input is rejected before libjpeg sees it; RawJpeg starts zeroed.
  if (!data || size == 0) return std::nullopt;
  RawJpeg raw{};
  if (!DecodeRaw(data, static_cast<unsigned long>(size), &raw)) return std::nullopt;

  DecodedJpeg image;
  image.width = raw.width;
  image.height = raw.height;
  image.components = raw.components;
  image.warnings = raw.warnings;
  image.progressive = raw.progressive;
  if (raw.hasLumaTable) image.lumaQuantTable.assign(raw.luma, raw.luma + DCTSIZE2);
  // Copies the malloc'd buffer into the vector and frees it, leaving DecodedJpeg the only owner.
  image.pixels.assign(raw.pixels, raw.pixels + static_cast<size_t>(raw.width) * raw.height * 3);
  std::free(raw.pixels);
  return image;
}

std::optional<DecodedJpeg> DecodeJpeg(const std::vector<uint8_t>& data) {
  return DecodeJpeg(data.data(), data.size());
}

std::optional<DecodedJpeg> DecodeJpeg(const std::string& data) {
  return DecodeJpeg(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

Rgb DecodedJpeg::Pixel(int x, int y) const {
  // at() throws std::out_of_range when the flat offset passes the end of the buffer.
  const uint8_t* p = &pixels.at((static_cast<size_t>(y) * width + x) * 3);
  return {p[0], p[1], p[2]};
}

Rgb DecodedJpeg::AverageColour(const Region& region) const {
  // Clips to the image: x = -5 and width 10 on an 8-pixel-wide image cover columns 0 to 4.
  const int x1 = std::max(region.x, 0), y1 = std::max(region.y, 0);
  const int x2 = std::min(region.x + region.width, width);
  const int y2 = std::min(region.y + region.height, height);
  if (x1 >= x2 || y1 >= y2) return {};

  unsigned long long sum[3] = {0, 0, 0};
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) {
      const Rgb p = Pixel(x, y);
      sum[0] += p.r;
      sum[1] += p.g;
      sum[2] += p.b;
    }
  }
  const unsigned long long n = static_cast<unsigned long long>(x2 - x1) * (y2 - y1);
  // Adding n/2 rounds halves up: a sum of 5 over 2 pixels gives 3.
  auto mean = [n](unsigned long long s) { return static_cast<uint8_t>((s + n / 2) / n); };
  return {mean(sum[0]), mean(sum[1]), mean(sum[2])};
}

Rgb DecodedJpeg::AverageColour() const { return AverageColour(Region{0, 0, width, height}); }

std::optional<int> EstimateQuality(const DecodedJpeg& image) {
  if (image.lumaQuantTable.size() != DCTSIZE2) return std::nullopt;
  // Counting down returns the highest matching quality when several tables coincide.
  for (int quality = 100; quality >= 1; --quality) {
    bool same = true;
    for (int i = 0; i < DCTSIZE2 && same; ++i) {
      same = image.lumaQuantTable[i] == ScaledLuma(i, quality);
    }
    if (same) return quality;
  }
  return std::nullopt;
}

bool ColourNear(Rgb actual, Rgb expected, int tolerance) {
  // Differences are taken as int, so uint8_t channels cannot wrap.
  auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
  return near(actual.r, expected.r) && near(actual.g, expected.g) && near(actual.b, expected.b);
}

std::string Describe(Rgb colour) {
  return std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b);
}

}  // namespace docleaf::testing
