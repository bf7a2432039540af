#pragma once

#include "dap.h"

#include <atomic>
#include <cstddef>

class TavikZyrAudioProcessor;

// The room-correction engine's C interface as a table, so that tests can put a fake engine
// in its place.
struct ZyrEngineApi
{
    const dap_context* (*getContext)();
    int (*create) (dap_handle* handle, const dap_context* context, int maxRates, int workerPartition, int versionMajor, int versionMinor);
    int (*loadFilterFromFile) (dap_handle handle, const char* path);
    int (*getFilterSamplerates) (dap_handle handle, int* rates, int count);
    int (*setSamplerate) (dap_handle handle, int sampleRate);
    int (*enable) (dap_handle handle, int enable);
    int (*process) (dap_handle handle, const float* input, float* output, int frames, int channels);
    void* (*allocate) (size_t size, size_t alignment);
    void (*release) (void* block);
};

// libdap_lib_shared itself.
const ZyrEngineApi& dapEngineApi();

// The process-wide engine and its context: null until createZyrEngine has created the
// engine, then set once and never cleared. A room-correction processor without an engine
// of its own takes these.
extern std::atomic<dap_handle> zyrEngineHandle;
extern std::atomic<const dap_context*> zyrEngineContext;

// Creates the room-correction engine for the processor, once per run, reporting the outcome
// on standard error. The handle is created into a local and published (to the processor and
// to zyrEngineHandle) only when creation succeeded; the processor's stored slot is then
// loaded. Message thread. Returns true when an engine exists afterwards.
bool createZyrEngine (TavikZyrAudioProcessor* processor, const ZyrEngineApi& api = dapEngineApi());
