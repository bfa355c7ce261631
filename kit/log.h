// printf-style lines to the host's log.
#pragma once

namespace orlune::addon {

// Formats the text (never cut) and hands it to the host's log entry once,
// at `level`. A null or empty format, a formatting error or a failed buffer
// allocation send an empty text.
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace orlune::addon
