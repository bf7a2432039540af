#pragma once

// The common face of the signal-processing cores (noise reduction, equaliser, meter,
// word length and dither). A core is a plain object: no framework base, no threads, no
// locks. Its owner calls the processing operations on the audio thread and setParameter
// from the message thread; every parameter a core keeps is one 32-bit field written by a
// single store, and the core reads its parameters at the start of a block or chunk.
class DSPplugin
{
public:
    virtual ~DSPplugin();

    // Adopts a new sample rate and derives every rate-dependent constant.
    virtual void setSampleRate (float sampleRate) = 0;

    // Processes frameCount interleaved frames from in to out (in and out may be the same
    // buffer); a frame count below 1 does nothing.
    virtual void processFloat (const float* in, float* out, int frameCount) = 0;
    virtual void processDouble (const double* in, double* out, int frameCount) = 0;

    // Clears all signal history and transition state; parameters stay.
    virtual void reset() = 0;

    // The delay of the output relative to the input, in samples.
    virtual int getLatency() = 0;

    // Sets one parameter; indices the core does not know are ignored.
    virtual void setParameter (int index, const float* value) = 0;

    // Copies internal data of kind index into caller memory; unknown indices write nothing.
    virtual void getData (int index, void* out) = 0;
};
