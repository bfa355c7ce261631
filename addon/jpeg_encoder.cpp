#include "addon/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// jpeglib.h needs <cstdio> before it, and jerror.h needs jpeglib.h.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

constexpr size_t kFirstOutputSize = 64 * 1024;

// libjpeg reports a fatal error by calling error_exit, which must not
// return. Ours jumps back into Compress, whose frame holds nothing with a
// destructor, so no C++ object is ever skipped.
struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// A growing malloc'd output buffer like jpeg_mem_dest's, but one we own
// throughout: after an error it is still ours to free, exactly once.
struct Destination {
  jpeg_destination_mgr manager;
  unsigned char* buffer;
  size_t capacity;
  size_t size;  // valid after term_destination
};

// Everything one encode holds. Plain data only, so it can live across the
// setjmp in Compress.
struct Compression {
  jpeg_compress_struct compressor;
  ErrorManager error;
  Destination destination;
  JSAMPLE* row;
};

[[noreturn]] void JumpBack(j_common_ptr compressor) {
  std::longjmp(reinterpret_cast<ErrorManager*>(compressor->err)->jump, 1);
}

Destination& DestinationOf(j_compress_ptr compressor) {
  return *reinterpret_cast<Destination*>(compressor->dest);
}

void StartDestination(j_compress_ptr compressor) {
  Destination& destination = DestinationOf(compressor);
  destination.buffer = static_cast<unsigned char*>(std::malloc(kFirstOutputSize));
  if (destination.buffer == nullptr) ERREXIT1(compressor, JERR_OUT_OF_MEMORY, 10);
  destination.capacity = kFirstOutputSize;
  destination.manager.next_output_byte = destination.buffer;
  destination.manager.free_in_buffer = destination.capacity;
}

boolean GrowDestination(j_compress_ptr compressor) {
  Destination& destination = DestinationOf(compressor);
  const size_t grown = destination.capacity * 2;
  auto* buffer = static_cast<unsigned char*>(std::realloc(destination.buffer, grown));
  if (buffer == nullptr) ERREXIT1(compressor, JERR_OUT_OF_MEMORY, 10);
  destination.buffer = buffer;
  destination.manager.next_output_byte = buffer + destination.capacity;
  destination.manager.free_in_buffer = grown - destination.capacity;
  destination.capacity = grown;
  return TRUE;
}

void FinishDestination(j_compress_ptr compressor) {
  Destination& destination = DestinationOf(compressor);
  destination.size = destination.capacity - destination.manager.free_in_buffer;
}

// B,G,R,X pixels from `first` on to R,G,B. The two rows never overlap;
// saying so lets the compiler keep pixels in registers.
void ConvertPixels(const uint8_t* __restrict source, int first, int width,
                   JSAMPLE* __restrict row) {
  for (int x = first; x < width; ++x) {
    row[3 * x] = source[4 * x + 2];
    row[3 * x + 1] = source[4 * x + 1];
    row[3 * x + 2] = source[4 * x];
  }
}

#if defined(__x86_64__)
// The conversion is a whole extra pass over every page, so it is worth one
// byte shuffle per four pixels where the processor has it.
__attribute__((target("ssse3"))) void ConvertRowShuffled(const uint8_t* source, int width,
                                                         JSAMPLE* row) {
  const __m128i toRgb = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int x = 0;
  // Each store writes 16 bytes for 12 of output: stop while 4 spare bytes
  // still lie inside the row.
  for (; x + 6 <= width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * x), _mm_shuffle_epi8(pixels, toRgb));
  }
  ConvertPixels(source, x, width, row);
}

void ConvertRow(const uint8_t* source, int width, JSAMPLE* row) {
  static const bool canShuffle = __builtin_cpu_supports("ssse3");
  if (canShuffle) {
    ConvertRowShuffled(source, width, row);
  } else {
    ConvertPixels(source, 0, width, row);
  }
}
#else
void ConvertRow(const uint8_t* source, int width, JSAMPLE* row) {
  ConvertPixels(source, 0, width, row);
}
#endif

// Runs the whole compression; false when libjpeg reported an error. The
// compressor is destroyed on both paths; the buffers stay for the caller.
bool Compress(Compression& c, int width, int height, int stride, const uint8_t* pixels) {
  c.compressor.err = jpeg_std_error(&c.error.manager);
  c.error.manager.error_exit = JumpBack;
  if (setjmp(c.error.jump) != 0) {
    jpeg_destroy_compress(&c.compressor);
    return false;
  }
  jpeg_create_compress(&c.compressor);
  c.destination.manager.init_destination = StartDestination;
  c.destination.manager.empty_output_buffer = GrowDestination;
  c.destination.manager.term_destination = FinishDestination;
  c.compressor.dest = &c.destination.manager;

  c.compressor.image_width = static_cast<JDIMENSION>(width);
  c.compressor.image_height = static_cast<JDIMENSION>(height);
  c.compressor.input_components = 3;
  c.compressor.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.compressor);
  jpeg_set_quality(&c.compressor, kJpegQuality, TRUE);
  jpeg_start_compress(&c.compressor, TRUE);

  c.row = static_cast<JSAMPLE*>(std::calloc(static_cast<size_t>(width) * 3, 1));
  if (c.row == nullptr) ERREXIT1(&c.compressor, JERR_OUT_OF_MEMORY, 11);
  for (int y = 0; y < height; ++y) {
    ConvertRow(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride), width, c.row);
    JSAMPROW rows[1] = {c.row};
    jpeg_write_scanlines(&c.compressor, rows, 1);
  }
  jpeg_finish_compress(&c.compressor);
  jpeg_destroy_compress(&c.compressor);
  return true;
}

}  // namespace

bool EncodeJpeg(const poppler::image& image, std::vector<uint8_t>& jpeg) noexcept {
  Compression c;
  std::memset(&c, 0, sizeof c);
  bool ok = Compress(c, image.width(), image.height(), image.bytes_per_row(),
                     reinterpret_cast<const uint8_t*>(image.const_data()));
  if (ok) {
    try {
      jpeg.assign(c.destination.buffer, c.destination.buffer + c.destination.size);
    } catch (...) {
      ok = false;
    }
  }
  std::free(c.destination.buffer);
  std::free(c.row);
  return ok && !jpeg.empty();
}
