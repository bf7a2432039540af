#include "SoundServerKind.h"

#include "PipeWireGraph.h"

#include <pulse/pulseaudio.h>

#include <mutex>

namespace SoundServerKind
{
namespace
{
    juce::String environmentKey()
    {
        juce::String key;

        for (auto* name : { "VELMOR_AUDIO_BACKEND", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR",
                            "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE" })
            key << name << '=' << juce::SystemStats::getEnvironmentVariable (name, {}) << '\n';

        return key;
    }
}

bool pulseServerIsPipeWire()
{
    auto* mainloop = pa_mainloop_new();

    if (mainloop == nullptr)
        return false;

    auto* context = pa_context_new (pa_mainloop_get_api (mainloop), "Velmor Lumo+ server probe");
    bool onPipeWire = false;

    if (context != nullptr && pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
    {
        struct Answer { bool done = false; bool pipeWire = false; } answer;
        pa_operation* operation = nullptr;
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;

        while (! answer.done && juce::Time::getMillisecondCounter() < deadline)
        {
            auto state = pa_context_get_state (context);

            if (! PA_CONTEXT_IS_GOOD (state))
                break;

            if (state == PA_CONTEXT_READY && operation == nullptr)
                operation = pa_context_get_server_info (context, [] (pa_context*, const pa_server_info* info, void* data)
                {
                    auto* a = static_cast<Answer*> (data);
                    a->pipeWire = info != nullptr && info->server_name != nullptr
                               && juce::String::fromUTF8 (info->server_name).containsIgnoreCase ("PipeWire");
                    a->done = true;
                }, &answer);

            pa_mainloop_prepare (mainloop, 100 * 1000);
            pa_mainloop_poll (mainloop);
            pa_mainloop_dispatch (mainloop);
        }

        if (operation != nullptr)
        {
            pa_operation_cancel (operation);
            pa_operation_unref (operation);
        }

        onPipeWire = answer.pipeWire;
        pa_context_disconnect (context);
    }

    if (context != nullptr)
        pa_context_unref (context);

    pa_mainloop_free (mainloop);
    return onPipeWire;
}

bool pipeWireAnswers()
{
    PipeWireGraph graph;
    return graph.connect ("Velmor Lumo+ server probe", 2000);
}

Kind current()
{
    static std::mutex mutex;
    static juce::String decidedFor;
    static Kind decided = Kind::pulseAudio;

    std::lock_guard<std::mutex> lock (mutex);
    auto key = environmentKey();

    if (key == decidedFor)
        return decided;

    auto wanted = juce::SystemStats::getEnvironmentVariable ("VELMOR_AUDIO_BACKEND", {}).trim().toLowerCase();

    if (wanted == "pipewire")
        decided = Kind::pipeWire;
    else if (wanted == "pulseaudio" || wanted == "pulse")
        decided = Kind::pulseAudio;
    else
        decided = pulseServerIsPipeWire() && pipeWireAnswers() ? Kind::pipeWire : Kind::pulseAudio;

    decidedFor = key;
    return decided;
}
}
