/*
 * Formats each line in two passes, one to measure and one to fill, then writes it whole.
 */
#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace velmor
{
void logLine (const char* format, ...)
{
    va_list arguments;
    va_start (arguments, format);
    va_list again;
    // Measuring uses up arguments, so filling needs its own copy.
    va_copy (again, arguments);
    const int length = std::vsnprintf (nullptr, 0, format, arguments);
    va_end (arguments);

    std::string line;
    if (length > 0)
    {
        // The extra char holds vsnprintf's terminating null until the newline replaces it.
        line.resize ((size_t) length + 1);
        std::vsnprintf (line.data(), line.size(), format, again);
        line.back() = '\n';
    }
    else
    {
        line = "\n";
    }
    va_end (again);

    std::fwrite (line.data(), 1, line.size(), stderr);
    std::fflush (stderr);
}
}
