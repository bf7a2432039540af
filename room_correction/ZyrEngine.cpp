/*
 * Holds the process-wide engine handle and context, and creates that engine through the function
 * table. A null processor creates nothing and only learns whether an engine exists. Otherwise the
 * context is fetched and stored on every call, while the engine itself is created only when no
 * handle has been published yet.
 */
#include "ZyrEngine.h"

#include "Log.h"
#include "TavikZyrAudioProcessor.h"


std::atomic<dap_handle> zyrEngineHandle { nullptr };
std::atomic<const dap_context*> zyrEngineContext { nullptr };

const ZyrEngineApi& dapEngineApi()
{
    static const ZyrEngineApi api { dap_getContext, dap_create, dap_loadFilterFromFile, dap_getFilterSamplerates,
                                    dap_setSamplerate, dap_enable, dap_process, dap_malloc, dap_free };
    return api;
}

bool createZyrEngine (TavikZyrAudioProcessor* processor, const ZyrEngineApi& api)
{
    if (processor == nullptr)
        return zyrEngineHandle.load() != nullptr;

    const dap_context* context = api.getContext();
    zyrEngineContext.store (context);
    if (context == nullptr)
        return zyrEngineHandle.load() != nullptr;

    processor->adoptEngineContext (context);
    if (zyrEngineHandle.load() != nullptr)
    {
        velmor::logLine ("Set ZyrProcessor Invalid Handle");
        return true;
    }

    // 8 rates at most in a list, partitions of 4096 frames and up on worker threads.
    dap_handle created = nullptr;
    // The no-realtime flag is masked out of the result, so a creation that reports only that flag
    // still counts as success. A null handle fails even with an OK result.
    const int result = api.create (&created, context, 8, 4096, DAP_INTERFACE_MAJOR, DAP_INTERFACE_MINOR);
    if ((result & ~DAP_FLAG_NO_REALTIME) != DAP_OK || created == nullptr)
    {
        velmor::logLine ("Set ZyrProcessor Invalid: %d", result);
        return false;
    }
    processor->adoptEngine (created);
    zyrEngineHandle.store (created);
    velmor::logLine ("Set ZyrProcessor Valid - create OK");
    processor->applyStoredFilter();
    return true;
}
