// make-filter OUTPUT.filter INPUT.wav [INPUT.wav ...]
// Packs WAV impulse responses (16/24/32-bit PCM or 32-bit float, mono or stereo, one per
// sample rate) into one room-correction filter file.
#include "MakeFilter.h"

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    if (argc < 3 || std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0)
    {
        std::fprintf (argc < 3 ? stderr : stdout,
                      "usage: make-filter OUTPUT.filter INPUT.wav [INPUT.wav ...]\n"
                      "Packs WAV impulse responses, one per sample rate, into a room-correction filter.\n");
        return argc < 3 ? 2 : 0;
    }
    std::string message;
    const bool ok = dap::makeFilter (std::vector<std::string> (argv + 2, argv + argc), argv[1], message);
    std::fprintf (ok ? stdout : stderr, "%s%s\n", ok ? "" : "make-filter: ", message.c_str());
    return ok ? 0 : 1;
}
