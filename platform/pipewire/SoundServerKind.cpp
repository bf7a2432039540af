#include "SoundServerKind.h"

#include "PipeWireHeaders.h"
#include "PulseServerWatch.h"

#include <cerrno>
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

    // What the daemon's answer to one sync brings.
    struct SyncAnswer
    {
        int seq = 0;
        bool done = false, failed = false;

        static void coreDone (void* data, uint32_t id, int seq)
        {
            auto* answer = static_cast<SyncAnswer*> (data);

            if (id == PW_ID_CORE && seq == answer->seq)
                answer->done = true;
        }

        static void coreError (void* data, uint32_t id, int, int, const char*)
        {
            if (id == PW_ID_CORE)
                static_cast<SyncAnswer*> (data)->failed = true;
        }
    };
}

bool pulseServerIsPipeWire()
{
    // The process's one connection answers: it is made by the routing before anyone asks, and
    // its readings carry the server's name, so this costs no connection and no round trip of
    // its own. A watch still connecting is waited for as the routing waits for it.
    auto watch = PulseServerWatch::shared();
    const auto reading = watch->waitForReading (0, PulseServerWatch::firstReadingTimeoutMs);
    return reading.has_value() && reading->serverName.containsIgnoreCase ("PipeWire");
}

bool pipeWireAnswers()
{
    static std::once_flag initialised;
    std::call_once (initialised, [] { pw_init (nullptr, nullptr); });

    constexpr int timeoutMs = 2000;
    auto* loop = pw_loop_new (nullptr);

    if (loop == nullptr)
        return false;

    bool answered = false;

    if (auto* context = pw_context_new (loop, nullptr, 0))
    {
        auto* props = pw_properties_new (PW_KEY_APP_NAME, "Velmor Lumo+", PW_KEY_CLIENT_NAME, "Velmor Lumo+ server probe", nullptr);

        // No registry and no binding: the connection and one round trip are all it proves, and a
        // binding of the "default" metadata would have to wait for the session manager's
        // answer before it may go (see PipeWireGraph::disconnect).
        if (auto* core = pw_context_connect (context, props, 0))
        {
            static const pw_core_events events = [] { pw_core_events e {}; e.version = PW_VERSION_CORE_EVENTS;
                                                      e.done = SyncAnswer::coreDone; e.error = SyncAnswer::coreError; return e; }();
            SyncAnswer answer;
            spa_hook hook {};
            pw_core_add_listener (core, &hook, &events, &answer);
            answer.seq = pw_core_sync (core, PW_ID_CORE, 0);

            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            pw_loop_enter (loop);

            while (! answer.done && ! answer.failed)
            {
                const auto now = juce::Time::getMillisecondCounter();

                if (now >= deadline)
                    break;

                if (const auto result = pw_loop_iterate (loop, (int) (deadline - now)); result < 0 && result != -EINTR)
                    break;
            }

            pw_loop_leave (loop);
            answered = answer.done && ! answer.failed;
            spa_hook_remove (&hook);
            pw_core_disconnect (core);
        }

        pw_context_destroy (context);
    }

    pw_loop_destroy (loop);
    return answered;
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
