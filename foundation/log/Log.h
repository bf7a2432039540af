#pragma once

// The program's diagnostics on stderr. Every line goes out in one write, so lines from
// several threads never interleave. Never from the audio thread (it formats and writes).
namespace velmor
{
// printf-style; the newline is added.
void logLine (const char* format, ...) __attribute__ ((format (printf, 1, 2)));
}
