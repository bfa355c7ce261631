/*
 * Formats printf-style text and passes it once to the host's log function, trying a 512-byte
 * malloc'd buffer first.
 */
#include "kit/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kit/addon_base.h"

namespace orlune::addon {

namespace {

constexpr size_t kFirstBufferSize = 512;

struct FreeDeleter {
  void operator()(char* buffer) const { std::free(buffer); }
};
using MallocBuffer = std::unique_ptr<char, FreeDeleter>;

// vsnprintf consumes the va_list it is given, so each pass formats from its own copy and the
// caller's list can be used again.
int FormatInto(char* buffer, size_t size, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int count = std::vsnprintf(buffer, size, format, copy);
  va_end(copy);
  return count;
}

// Most lines fit the first buffer; a longer one costs a counting pass and a
// second pass into a buffer of exactly its size.
std::string Format(const char* format, va_list arguments) {
  // Example: a 700-character line returns 700 from the first pass, which is not below 512, so the
  // buffer is freed, the counting pass returns 700, and the loop formats again into 701 bytes,
  // which fits with its terminator.
  size_t size = kFirstBufferSize;
  for (;;) {
    MallocBuffer buffer(static_cast<char*>(std::malloc(size)));
    if (!buffer) return {};
    int count = FormatInto(buffer.get(), size, format, arguments);
    if (count >= 0 && static_cast<size_t>(count) < size) {
      return std::string(buffer.get(), static_cast<size_t>(count));
    }
    buffer.reset();
    count = FormatInto(nullptr, 0, format, arguments);
    if (count < 0) return {};
    size = static_cast<size_t>(count) + 1;
  }
}

}  // namespace

void Log(int level, const char* format, ...) {
  std::string text;
  if (format != nullptr && format[0] != '\0') {
    va_list arguments;
    va_start(arguments, format);
    try {
      text = Format(format, arguments);
    } catch (...) {
      // va_start needs its va_end even when Format throws.
      va_end(arguments);
      throw;
    }
    va_end(arguments);
  }
  ADDON_HOST_FUNCTIONS* functions = hostInterface->hostFunctions;
  functions->log(functions->hostHandle, level, text.c_str());
}

}  // namespace orlune::addon
