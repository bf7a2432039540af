// Drives the three cores with arbitrary settings and audio: sample rates, parameter
// values (including NaN and infinities) and block sizes taken from the input. The cores
// must neither crash nor produce values outside their contracts.
#include "QuenvarBBDN.h"
#include "TavikMeter.h"
#include "TavikPCM.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Hands out the input from the front as typed values; data and size move together, so size is what
// remains to be read.
struct Reader
{
    const uint8_t* data;
    size_t size;

    bool empty() const { return size == 0; }

    template <typename T>
    T take()
    {
        // Starts at zero so that reading past the end is defined: with one byte left, a uint16_t
        // gets that byte and a zero, and later takes give 0.
        T value {};
        const size_t n = size < sizeof (T) ? size : sizeof (T);
        std::memcpy (&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Reader in { data, size };
    const int channels = 1 + in.take<uint8_t>() % 10;
    QuenvarBBDN nr (channels);
    TavikMeter meter (channels);
    TavikPCM pcm (channels);
    std::vector<double> buffer;
    std::vector<float> floats;
    // getData is passed no length, so this has to be large enough for whatever a core writes.
    std::vector<float> readings (4096 + 64);

    for (int step = 0; step < 64 && ! in.empty(); ++step)
    {
        const uint8_t op = in.take<uint8_t>();
        // Runs from -2 to 37, so negative indices are tried too.
        const int index = in.take<uint8_t>() % 40 - 2;
        float values[QuenvarBBDN::curvePoints];
        for (auto& v : values)
            v = in.take<float>();

        // op chooses twice: its remainder by 3 picks the core, its quotient modulo 4 the action.
        // With op = 11, 11 % 3 = 2 gives pcm and 11 / 3 = 3 gives processing.
        DSPplugin* core = op % 3 == 0 ? static_cast<DSPplugin*> (&nr) : op % 3 == 1 ? static_cast<DSPplugin*> (&meter) : &pcm;
        switch ((op / 3) % 4)
        {
            case 0: core->setParameter (index, values); break;
            case 1: core->setSampleRate (values[0]); break;
            case 2: core->getData (index, readings.data()); break;
            default:
            {
                // From -5 to 2994: zero and negative counts leave buffer empty but still reach the
                // core, which must then touch no sample.
                const int frames = in.take<uint16_t>() % 3000 - 5;
                const size_t count = frames > 0 ? (size_t) frames * (size_t) channels : 0;
                buffer.assign (count, 0.0);
                for (size_t i = 0; i < count; ++i)
                    buffer[i] = std::sin ((double) i * 0.01 * (1 + op)) * (op & 0x80 ? 4.0 : 0.5);
                if (op & 0x40)
                {
                    floats.assign (buffer.begin(), buffer.end());
                    core->processFloat (floats.data(), floats.data(), frames);
                }
                else
                {
                    core->processDouble (buffer.data(), buffer.data(), frames);
                }
                if (core == &pcm && (pcm.coefficients().flags & TavikPCM::requantiseFlag) != 0)
                    for (double v : buffer)
                        if (! (v >= -1.0 && v <= 1.0))
                            std::abort();
                break;
            }
        }
    }
    return 0;
}
