// A scripted stand-in for the room-correction engine: it records every call and answers
// what the test sets. Its filter scales the left channel by 2 and adds 1 to the right, so a
// test sees both the interleave order and where the engine sits in the chain. Disabled, it
// passes audio through.
#pragma once

#include "ZyrEngine.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

struct FakeEngine
{
    int createResult = DAP_OK;
    int loadResult = DAP_OK;
    int rateResult = DAP_OK;
    std::vector<int> rates { 44100, 48000, 0 };
    bool failAllocation = false;
    const dap_context* context = reinterpret_cast<const dap_context*> (0x1234);

    int creates = 0;
    std::vector<std::string> loads;
    std::vector<int> sampleRates;
    std::vector<int> enables;
    std::vector<int> processedFrames;
    std::vector<float> firstInterleaved;   // the first call's input, as given
    int allocations = 0, releases = 0;

    static FakeEngine*& current() { static FakeEngine* engine = nullptr; return engine; }
    static dap_handle handle() { return reinterpret_cast<dap_handle> (0x5678); }

    static const ZyrEngineApi& api()
    {
        static const ZyrEngineApi table {
            [] { return current()->context; },
            [] (dap_handle* h, const dap_context*, int, int, int, int) -> int {
                ++current()->creates;
                *h = handle();   // written even on failure, as a careless engine might
                return current()->createResult;
            },
            [] (dap_handle, const char* path) -> int { current()->loads.push_back (path); return current()->loadResult; },
            [] (dap_handle, int* rates, int count) -> int {
                for (int i = 0; i < count; ++i)
                    rates[i] = i < int (current()->rates.size()) ? current()->rates[size_t (i)] : 0;
                return current()->rateResult;
            },
            [] (dap_handle, int rate) -> int { current()->sampleRates.push_back (rate); return DAP_OK; },
            [] (dap_handle, int on) -> int { current()->enables.push_back (on); return DAP_OK; },
            [] (dap_handle, const float* in, float* out, int frames, int channels) -> int {
                auto& fake = *current();
                if (fake.processedFrames.empty())
                    fake.firstInterleaved.assign (in, in + frames * channels);
                fake.processedFrames.push_back (frames);
                if (! fake.enables.empty() && fake.enables.back() == 0)
                {
                    std::copy (in, in + frames * channels, out);   // disabled: passes through
                    return DAP_OK;
                }
                for (int i = 0; i < frames; ++i)
                {
                    out[2 * i] = in[2 * i] * 2.0f;
                    out[2 * i + 1] = in[2 * i + 1] + 1.0f;
                }
                return DAP_OK;
            },
            [] (size_t size, size_t) -> void* {
                if (current()->failAllocation)
                    return nullptr;
                ++current()->allocations;
                return std::malloc (size);
            },
            [] (void* p) { ++current()->releases; std::free (p); },
        };
        return table;
    }

    FakeEngine() { current() = this; }
    ~FakeEngine()
    {
        if (current() == this)
            current() = nullptr;
    }

    // Forgets every call and answer, staying the current engine.
    void reset()
    {
        *this = FakeEngine();
        current() = this;
    }
};
