// Audio from "TavikStream" through the sound server's device type to a stand-in real
// output, on a private PulseAudio server (or with --server pipewire a private PipeWire,
// through the "PipeWire" device type), beside the server's own loopback between the same
// sinks (module-loopback; on PipeWire the pulse layer's module-loopback, which is
// libpipewire-module-loopback, and pw-loopback). A probe plays a steady tone with a click every half second
// into "TavikStream" and records both the sink's monitor (what goes in) and the
// output's monitor (what comes out): latency is the time between a click going in and
// coming out; a dropout is a 10 ms stretch of the output where the tone is missing; a
// glitch is a break in the tone's waveform away from the clicks (a few frames lost or a
// short stretch of silence, which the 10 ms windows do not see: a server that runs dry
// plays silence and drops as many frames, so the latency stays and the sound breaks); the
// pitch is the clicks' spacing at the output against the half second they were played at.
//
//   loopback_bench [--seconds N] [--block N] [--server pulseaudio|pipewire] [--busy-threads N] [--loaded-only 1]
// Prints the figures (latency median and spread, the 95th minus the 5th percentile;
// dropouts; pitch), the ring fill and the capture rate control's track in ppm once a second,
// the same figures for the server's loopback at several latency settings, and the comparison
// lines "ratio loopback = ours/peer" (module-loopback at its defaults), "ratio
// loopback_low_latency" (asked for 1 ms) and "ratio loopback_lowest_clean" (its lowest
// setting without a dropout in this run); on PipeWire "ratio loopback_pipewire = ours/peer".
// Then the program itself, started as a user starts it (its own process under an X server
// of the bench's, its default chain, a first start's Buffer Size of 1024 frames and the
// smaller 512), measured the same way: on PulseAudio beside module-loopback's lowest clean
// setting ("ratio loopback_default_pulse", "ratio loopback_512_pulse"), on PipeWire beside
// pw-loopback in the same topology at the same quantum ("ratio loopback_default_pipewire",
// "ratio loopback_512_pipewire"). The device runs above use --block (256 by default), a
// size the program's settings do not offer, and pass the input straight through.
// On PulseAudio a run of --seconds 60 or more then does the same on a busy machine, at a
// moderate load (N busy threads at normal priority, 4 by default) and a heavy one (12): the
// program at 1024 and 512 and module-loopback at 5, 10 and 20 ms, 65 s each, the server
// stopped for 300 ms at 20 s and 40 s of each; the latency median over the last 50 s and the
// largest, gaps, skips and hard cuts (click intervals more than 1 ms short: audio thrown away,
// with or without a break of the tone), how long after each stop the latency was back within
// 5 ms of its target, first and for good (the program's as it moves, from the latency trace its log writes with
// VELMOR_PULSE_LATENCY_TRACE set, made end to end by what the device does not count in flight;
// module-loopback's, which tells none, where it stood before the stop), the program's pitch
// once a second (every click interval a rate may make, ms where one is further off); "ratio
// loopback_default_pulse_moderate", "ratio loopback_512_pulse_moderate" and the same "_heavy"
// against module-loopback at 20 ms of that load, and "ratio loopback_default_pulse_loaded",
// "ratio loopback_512_pulse_loaded" against module-loopback's lowest clean setting at the
// moderate load; "ratio loopback_gaps_pulse_moderate" and "..._heavy" (and "loopback_gaps_512_pulse_*"):
// the program's gap time against module-loopback 20 ms's of the same load, with the program's
// skips a minute beyond the stops' and its dropouts by cause. --loaded-only 1 runs only that.
// The private PulseAudio runs with memfd, as a desktop's does (Debian's default), unless
// VELMOR_PULSE_MEMFD says otherwise: without it every piece a client records or plays is an
// open, an mmap and a munmap of the server's shared memory, in the client's audio thread and
// in the server's main thread, which every client stream passes through (the tests run without
// memfd; see tools/pulse-test-server).
// Both sinks are null sinks, driven by one clock: the rate control should stay within 20 ppm
// of the nominal rate and make no step.

#include "BusyThreads.h"
#include "DeviceTypes.h"
#include "PrivateDisplay.h"
#include "PrivateSoundServer.h"
#include "PipeWireAudioIODeviceType.h"
#include "PipeWireProbe.h"
#include "PulseAudioIODeviceType.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <signal.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // A comparison's line; "n/a" where there was nothing to compare with (no setting of the
    // peer ran clean, or a side measured nothing), which a ratio of 0 would read as best.
    void printRatio (const char* name, double ours, double peer)
    {
        if (ours > 0 && peer > 0)
            std::printf ("ratio %s = %.2f\n", name, ours / peer);
        else
            std::printf ("ratio %s = n/a\n", name);
    }

    constexpr int rate = 48000;
    constexpr int clickPeriod = rate / 2;
    constexpr float toneLevel = 0.1f, clickLevel = 0.8f;
    // A one-sample click through a resampler (the rate control's) peaks anywhere from the
    // click's level down to about 0.64 of it, by where it falls between the new samples,
    // and rings at up to about a fifth of it: the threshold lies between, with the tone.
    constexpr float clickThreshold = 0.35f;
    constexpr double toneHz = 997.0;

    // A sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2]; what is left over is the break. A
    // resampler's pitch change of a few hundred ppm leaves about 1e-6 and its noise far
    // below the threshold, a tenth of the tone's level.
    const double toneRecurrence = 2.0 * std::cos (2.0 * M_PI * toneHz / rate);
    constexpr double glitchThreshold = 0.1 * toneLevel;
    // A click through a resampler rings for some frames on either side of its peak.
    constexpr int64_t clickGuardFrames = 256;

    struct Recorder
    {
        std::vector<double> clickTimes;   // seconds on the monotonic clock
        std::vector<int64_t> clickFrames; // frames recorded before each click
        int64_t framesSinceClick = 1 << 30;
        int64_t framesSeen = 0;
        double windowEnergy = 0;
        int windowFrames = 0;
        int dropouts = 0;
        std::vector<double> dropoutTimes;   // when each 10 ms window without the tone began, seconds
        bool started = false;
        double previous1 = 0, previous2 = 0;
        std::vector<int64_t> glitchFrames;   // the first frame of each break, at most one per 10 ms
        // A least-squares line through (capture time, frames recorded beyond the nominal
        // rate): how fast the sink behind the monitor really plays, against the machine's
        // clock. The excess is fitted rather than the count, which keeps the sums small.
        double time0 = -1, sumT = 0, sumY = 0, sumTT = 0, sumTY = 0;
        int64_t frame0 = 0, points = 0;

        double playedRatePpm() const
        {
            auto denominator = (double) points * sumTT - sumT * sumT;
            if (points < 100 || denominator <= 0)
                return 0;
            auto excessPerSecond = ((double) points * sumTY - sumT * sumY) / denominator;
            return excessPerSecond / rate * 1e6;
        }
    };

    // The probe: its own main loop and context, one playback into "TavikStream" and two
    // recordings. Everything runs on the probe's main-loop thread; figures are read
    // after it stops.
    class Probe
    {
    public:
        // lowLatency: the playback asks for a block every 10 ms. Off (on PipeWire), it asks
        // for large pieces, so it does not pull the graph's quantum below what the device
        // under test asks for.
        explicit Probe (bool lowLatency = true) : requestFrames (lowLatency ? rate / 100 : 4096)
        {
            mainloop = pa_threaded_mainloop_new();
            pa_threaded_mainloop_start (mainloop);
            pa_threaded_mainloop_lock (mainloop);

            // The probe must not be what drops out on a busy machine.
            pa_mainloop_api_once (pa_threaded_mainloop_get_api (mainloop), [] (pa_mainloop_api*, void*)
            {
                sched_param parameter {};
                parameter.sched_priority = 5;
                pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameter);
            }, nullptr);
            context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), "loopback probe");
            pa_context_set_state_callback (context, [] (pa_context*, void* m) { pa_threaded_mainloop_signal ((pa_threaded_mainloop*) m, 0); }, mainloop);
            pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
            while (pa_context_get_state (context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD (pa_context_get_state (context)))
                pa_threaded_mainloop_wait (mainloop);
            ok = pa_context_get_state (context) == PA_CONTEXT_READY;

            if (ok)
            {
                recordIn = record ("TavikStream.monitor", &in);
                recordOut = record (juce::String (PrivateSoundServer::outputSink) + ".monitor", &out);
                play = playback();
            }
            pa_threaded_mainloop_unlock (mainloop);
        }

        ~Probe()
        {
            pa_threaded_mainloop_lock (mainloop);
            for (auto* s : { play, recordIn, recordOut })
                if (s != nullptr)
                {
                    pa_stream_disconnect (s);
                    pa_stream_unref (s);
                }
            pa_context_disconnect (context);
            pa_context_unref (context);
            pa_threaded_mainloop_unlock (mainloop);
            pa_threaded_mainloop_stop (mainloop);
            pa_threaded_mainloop_free (mainloop);
        }

        // Pauses or resumes the two recordings (on PipeWire their small fragments would
        // pull the graph's quantum down).
        void setRecording (bool shouldRecord)
        {
            pa_threaded_mainloop_lock (mainloop);
            for (auto* s : { recordIn, recordOut })
                if (s != nullptr)
                    if (auto* operation = pa_stream_cork (s, shouldRecord ? 0 : 1, nullptr, nullptr))
                        pa_operation_unref (operation);
            pa_threaded_mainloop_unlock (mainloop);
        }

        // Puts the probe's playback back into "TavikStream": a server may move it along
        // when the default output leaves "TavikStream".
        void playIntoStream()
        {
            pa_threaded_mainloop_lock (mainloop);
            if (play != nullptr)
                if (auto* operation = pa_context_move_sink_input_by_name (context, pa_stream_get_index (play), "TavikStream", nullptr, nullptr))
                    pa_operation_unref (operation);
            pa_threaded_mainloop_unlock (mainloop);
        }

        // Clears the figures (between the two runs).
        void reset()
        {
            pa_threaded_mainloop_lock (mainloop);
            in = {};
            out = {};
            pa_threaded_mainloop_unlock (mainloop);
        }

        struct Figures { double medianMs = -1, maxMs = -1, p5Ms = -1, p95Ms = -1; int clicksIn = 0, clicksOut = 0, dropouts = 0, gapsIn = 0, glitches = 0, glitchesIn = 0; double pitchPpm = 0; int pitchIntervals = 0;
                         // The pitch once a second, from the click intervals out that ended in it:
                         // ppm, or where one of them was further off than a capture rate moves
                         // it (a cut, a gap or a jump), how far off it was, in ms.
                         juce::String pitchTrack;
                         // Click intervals at the output more than a millisecond shorter than the
                         // half second they were played apart, beyond the 1 % a capture rate (ours, or
                         // module-loopback's) may take: audio thrown away.
                         int cuts = 0;
                         // Of the cuts, those with a break of the tone in their interval (audio thrown
                         // away without a fade), and those without (a skip faded over a few ms).
                         int hardCuts = 0, fadedCuts = 0;
                         // Gaps out (10 ms stretches without the tone) outside the given windows.
                         int gapsOutside = 0;
                         // How much faster the output sink plays than the input sink, from the two
                         // monitors against the clock: the ratio a rate control should settle at.
                         double clockRatioPpm = 0; };

        // Breaks of the tone that are not a click's own ringing.
        static int glitchesOf (const Recorder& r)
        {
            int count = 0;

            for (auto frame : r.glitchFrames)
            {
                auto next = std::lower_bound (r.clickFrames.begin(), r.clickFrames.end(), frame);
                bool nearClick = (next != r.clickFrames.end() && *next - frame < clickGuardFrames)
                                 || (next != r.clickFrames.begin() && frame - *(next - 1) < clickGuardFrames);
                // Before the first click the tone's start is not a break.
                if (! nearClick && ! r.clickFrames.empty() && frame > r.clickFrames.front())
                    ++count;
            }
            return count;
        }

        // The latency from the clicks that came out from fromTime on (seconds on the monotonic
        // clock); the rest from everything recorded since the last reset.
        // exclude: windows (start and end, seconds on the monotonic clock) whose gaps are not
        // counted in gapsOutside, such as the seconds after the server was stopped.
        Figures figures (double fromTime = 0.0, const std::vector<std::pair<double, double>>& exclude = {})
        {
            pa_threaded_mainloop_lock (mainloop);
            Figures f;
            std::vector<double> latencies;

            for (size_t i = 1; i < out.clickFrames.size(); ++i)
            {
                if (out.clickFrames[i] - out.clickFrames[i - 1] < clickPeriod - clickPeriod / 100 - rate / 1000)
                {
                    ++f.cuts;
                    const auto from = out.clickFrames[i - 1] + clickGuardFrames, to = out.clickFrames[i] - clickGuardFrames;
                    const auto broken = std::any_of (out.glitchFrames.begin(), out.glitchFrames.end(),
                                                     [&] (int64_t g) { return g > from && g < to; });
                    ++(broken ? f.hardCuts : f.fadedCuts);
                }
            }

            for (auto t : out.dropoutTimes)
                if (std::none_of (exclude.begin(), exclude.end(), [t] (const std::pair<double, double>& w) { return t >= w.first && t < w.second; }))
                    ++f.gapsOutside;

            for (auto t : out.clickTimes)
            {
                if (t < fromTime)
                    continue;

                auto it = std::upper_bound (in.clickTimes.begin(), in.clickTimes.end(), t);
                if (it != in.clickTimes.begin() && t - *(it - 1) < 0.5 * clickPeriod / rate * 2)
                    latencies.push_back ((t - *(it - 1)) * 1000.0);
            }

            std::sort (latencies.begin(), latencies.end());
            if (! latencies.empty())
            {
                f.medianMs = latencies[latencies.size() / 2];
                f.maxMs = latencies.back();
                f.p5Ms = latencies[latencies.size() * 5 / 100];
                f.p95Ms = latencies[std::min (latencies.size() - 1, latencies.size() * 95 / 100)];
            }
            f.clicksIn = (int) in.clickTimes.size();
            f.clicksOut = (int) out.clickTimes.size();
            f.dropouts = out.dropouts;
            f.gapsIn = in.dropouts;
            f.glitches = glitchesOf (out);
            f.glitchesIn = glitchesOf (in);
            f.clockRatioPpm = ((1.0 + out.playedRatePpm() * 1e-6) / (1.0 + in.playedRatePpm() * 1e-6) - 1.0) * 1e6;

            // The frames between successive clicks out against the half second they were
            // played apart: the pitch offset. Every interval within what a capture rate moves
            // (1 %, and a millisecond for the click's own placing) counts; one further off
            // holds a cut, a gap or a jump of a recording, not a pitch.
            double frames = 0, periods = 0;
            const auto reach = clickPeriod / 100 + rate / 1000;
            double secondFrames = 0, secondPeriods = 0, secondOff = 0;
            int64_t secondEnd = -1;

            auto endSecond = [&]
            {
                if (secondOff != 0)
                    f.pitchTrack << juce::String (secondOff * 1000.0 / rate, 1) << "ms ";
                else if (secondPeriods > 0)
                    f.pitchTrack << juce::String (juce::roundToInt ((secondFrames / (secondPeriods * clickPeriod) - 1.0) * 1e6)) << " ";
                else
                    f.pitchTrack << "- ";
                secondFrames = secondPeriods = secondOff = 0;
            };

            for (size_t i = 1; i < out.clickFrames.size(); ++i)
            {
                auto interval = (double) (out.clickFrames[i] - out.clickFrames[i - 1]);

                if (secondEnd < 0)
                    secondEnd = out.clickFrames[i - 1] + rate;

                while (out.clickFrames[i] > secondEnd)
                {
                    endSecond();
                    secondEnd += rate;
                }

                if (std::abs (interval - clickPeriod) <= reach)
                {
                    frames += interval;
                    periods += 1;
                    secondFrames += interval;
                    secondPeriods += 1;
                }
                else if (std::abs (interval - clickPeriod) > std::abs (secondOff))
                {
                    secondOff = interval - clickPeriod;
                }
            }

            if (secondEnd >= 0)
                endSecond();

            f.pitchTrack = f.pitchTrack.trim();
            f.pitchPpm = periods > 0 ? (frames / (periods * clickPeriod) - 1.0) * 1e6 : 0.0;
            f.pitchIntervals = (int) periods;
            pa_threaded_mainloop_unlock (mainloop);
            return f;
        }

        // Each click out from fromTime on, with its latency: (seconds on the monotonic clock, ms).
        std::vector<std::pair<double, double>> latencyTrack (double fromTime = 0.0)
        {
            pa_threaded_mainloop_lock (mainloop);
            std::vector<std::pair<double, double>> track;

            for (auto t : out.clickTimes)
            {
                auto it = std::upper_bound (in.clickTimes.begin(), in.clickTimes.end(), t);
                if (t >= fromTime && it != in.clickTimes.begin() && t - *(it - 1) < 0.5 * clickPeriod / rate * 2)
                    track.push_back ({ t, (t - *(it - 1)) * 1000.0 });
            }

            pa_threaded_mainloop_unlock (mainloop);
            return track;
        }

        bool ok = false;

    private:
        pa_stream* record (const juce::String& source, Recorder* recorder)
        {
            pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, rate, 1 };
            auto* s = pa_stream_new (context, "probe record", &spec, nullptr);
            pa_buffer_attr attr { (uint32_t) -1, (uint32_t) -1, (uint32_t) -1, (uint32_t) -1, 480 * sizeof (float) };
            pa_stream_set_read_callback (s, readCallback, recorder);
            pa_stream_connect_record (s, source.toRawUTF8(), &attr,
                                      (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE));
            return s;
        }

        pa_stream* playback()
        {
            pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, rate, 2 };
            auto* s = pa_stream_new (context, "probe play", &spec, nullptr);
            // A deep queue: latency is measured from the sink's monitor on, so the probe's
            // own buffering does not count, and it rides out a stall of the whole machine.
            // Early requests keep all of it in the stream's queue: with adjusted latency half
            // of it would become the sink's latency, which a timer-driven sink plays at once
            // after a stall, so the queue ran dry and the gap counted against the device.
            pa_buffer_attr attr { (uint32_t) -1, (uint32_t) (std::max (rate / 2, 4 * requestFrames) * 2 * sizeof (float)), (uint32_t) -1,
                                  (uint32_t) (requestFrames * 2 * sizeof (float)), (uint32_t) -1 };
            pa_stream_set_write_callback (s, writeCallback, this);
            pa_stream_connect_playback (s, "TavikStream", &attr, PA_STREAM_EARLY_REQUESTS, nullptr, nullptr);
            return s;
        }

        static void writeCallback (pa_stream* s, size_t bytes, void* userData)
        {
            auto* self = static_cast<Probe*> (userData);
            std::vector<float> data (bytes / sizeof (float));

            for (size_t i = 0; i + 1 < data.size(); i += 2)
            {
                auto n = self->played++;
                auto v = (float) (toneLevel * std::sin (2.0 * M_PI * 997.0 * (double) n / rate));
                if (n % clickPeriod == 0)
                    v = clickLevel;
                data[i] = data[i + 1] = v;
            }

            pa_stream_write (s, data.data(), data.size() * sizeof (float), nullptr, 0, PA_SEEK_RELATIVE);
        }

        static void readCallback (pa_stream* s, size_t, void* userData)
        {
            auto* r = static_cast<Recorder*> (userData);
            const void* data = nullptr;
            size_t bytes = 0;

            while (pa_stream_readable_size (s) > 0 && pa_stream_peek (s, &data, &bytes) == 0 && bytes > 0)
            {
                auto frames = (int64_t) (bytes / sizeof (float));
                pa_usec_t latency = 0;
                int negative = 0;
                pa_stream_get_latency (s, &latency, &negative);
                // When the first of these frames was captured.
                auto firstTime = (double) pa_rtclock_now() / 1e6 - (negative ? -1.0 : 1.0) * (double) latency / 1e6;

                for (int64_t j = 0; j < frames; ++j)
                {
                    auto x = data != nullptr ? static_cast<const float*> (data)[j] : 0.0f;

                    if (std::abs (x) > clickThreshold && r->framesSinceClick > clickPeriod / 2)
                    {
                        r->clickTimes.push_back (firstTime + (double) j / rate);
                        r->clickFrames.push_back (r->framesSeen + j);
                        r->framesSinceClick = 0;
                        r->started = true;
                    }
                    ++r->framesSinceClick;

                    auto residual = (double) x - toneRecurrence * r->previous1 + r->previous2;
                    r->previous2 = r->previous1;
                    r->previous1 = x;
                    auto frame = r->framesSeen + j;

                    if (r->started && std::abs (residual) > glitchThreshold && r->glitchFrames.size() < 100000
                        && (r->glitchFrames.empty() || frame - r->glitchFrames.back() > rate / 100))
                        r->glitchFrames.push_back (frame);

                    if (r->started && r->framesSinceClick > 64)   // the tone alone
                    {
                        r->windowEnergy += (double) x * x;
                        if (++r->windowFrames == rate / 100)
                        {
                            if (std::sqrt (r->windowEnergy / r->windowFrames) < 0.5 * toneLevel / std::sqrt (2.0))
                            {
                                ++r->dropouts;
                                if (r->dropoutTimes.size() < 100000)
                                    r->dropoutTimes.push_back (firstTime + (double) (j - rate / 100) / rate);
                            }
                            r->windowEnergy = 0;
                            r->windowFrames = 0;
                        }
                    }
                }
                if (r->started)
                {
                    if (r->time0 < 0)
                    {
                        r->time0 = firstTime;
                        r->frame0 = r->framesSeen;
                    }
                    auto t = firstTime - r->time0;
                    auto y = (double) (r->framesSeen - r->frame0) - rate * t;
                    r->sumT += t;
                    r->sumY += y;
                    r->sumTT += t * t;
                    r->sumTY += t * y;
                    ++r->points;
                }
                r->framesSeen += frames;
                pa_stream_drop (s);
            }
        }

        pa_threaded_mainloop* mainloop = nullptr;
        pa_context* context = nullptr;
        pa_stream *play = nullptr, *recordIn = nullptr, *recordOut = nullptr;
        int64_t played = 0;
        const int requestFrames;
        Recorder in, out;
    };

    struct PassThrough final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numIns, float* const* outputs, int numOuts,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOuts; ++ch)
            {
                if (ch < numIns)
                    std::copy (inputs[ch], inputs[ch] + numSamples, outputs[ch]);
                else
                    std::fill (outputs[ch], outputs[ch] + numSamples, 0.0f);
            }
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    // Ctrl+C or a kill ends the run early: the waits give way, what was made on the server is
    // undone as the stack unwinds, and the private server is stopped as it goes.
    volatile std::sig_atomic_t stopRequested = 0;
    struct Interrupted {};

    void requestStop (int) { stopRequested = 1; }

    void waitSeconds (double seconds, std::function<void (int second)> everySecond = {})
    {
        for (int s = 0; s < (int) std::ceil (seconds); ++s)
        {
            const auto sliceEnd = juce::Time::getMillisecondCounterHiRes() + 1000 * std::min (1.0, seconds - s);

            while (juce::Time::getMillisecondCounterHiRes() < sliceEnd)
            {
                if (stopRequested != 0)
                    throw Interrupted {};

                juce::MessageManager::getInstance()->runDispatchLoopUntil (
                    (int) std::clamp (sliceEnd - juce::Time::getMillisecondCounterHiRes(), 1.0, 100.0));
            }

            if (everySecond)
                everySecond (s + 1);
        }
    }
}

namespace
{
    // The program itself, started as a user starts it: its own process, a first start (no
    // settings) or one whose stored buffer size is another, under an X server of its own,
    // on the private sound server. It routes the default output through "TavikStream" and
    // plays to the stand-in output with its default chain, as the user hears it.
    class Program
    {
    public:
        Program()
        {
            auto programPath = juce::SystemStats::getEnvironmentVariable ("VELMOR_PROGRAM", VELMOR_APP_PATH);
            program = juce::File (programPath);
            folder = juce::File::createTempFile ("velmor-loopback-program");
            folder.createDirectory();
        }

        ~Program()
        {
            stop();
            display.reset();
            folder.deleteRecursively();
        }

        // Starts the program with the given stored buffer size (0: none stored, a first
        // start) and waits until it has made "TavikStream" the default output.
        bool start (int storedBufferSize, const juce::String& deviceType)
        {
            if (! program.existsAsFile())
            {
                std::fprintf (stderr, "loopback_bench: the program %s is not built\n", program.getFullPathName().toRawUTF8());
                return false;
            }

            if (! startDisplay())
                return false;

            // A first start has a folder of its own; a later one takes the settings the first
            // start left, with the Buffer Size changed as the settings page changes it.
            if (storedBufferSize <= 0 || config == juce::File())
                config = folder.getChildFile ("config-" + juce::String (++runs));

            auto settingsFolder = config.getChildFile ("Tavik Studio");
            settingsFolder.createDirectory();

            if (storedBufferSize > 0)
            {
                auto file = settingsFolder.getChildFile ("Velmor Lumo+.settings");
                auto root = juce::parseXMLIfTagMatches (file.loadFileAsString(), "PROPERTIES");

                if (root == nullptr)
                    root = std::make_unique<juce::XmlElement> ("PROPERTIES");

                auto* value = root->getChildByAttribute ("name", "audioDeviceState");

                if (value == nullptr)
                {
                    value = root->createNewChildElement ("VALUE");
                    value->setAttribute ("name", "audioDeviceState");
                }

                auto state = juce::parseXML (value->getStringAttribute ("val"));

                if (state == nullptr)
                {
                    state = std::make_unique<juce::XmlElement> ("DEVICESETUP");
                    state->setAttribute ("deviceType", deviceType);
                    state->setAttribute ("audioOutputDeviceName", PrivateSoundServer::outputDescription);
                    state->setAttribute ("audioInputDeviceName", "TavikStream");
                    state->setAttribute ("audioDeviceRate", 48000);
                }

                state->setAttribute ("audioDeviceBufferSize", storedBufferSize);
                value->setAttribute ("val", state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
                root->writeTo (file);
            }

            setenv ("DISPLAY", display->name.toRawUTF8(), 1);
            setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
            setenv ("XDG_DATA_HOME", config.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
            // Its PulseAudio device writes its latency and target once a second: the loaded
            // runs measure the return after a stop against the target as it moves.
            setenv ("VELMOR_PULSE_LATENCY_TRACE", "1", 1);
            if (juce::SystemStats::getEnvironmentVariable ("VELMOR_RESOURCES_DIR", {}).isEmpty())
                setenv ("VELMOR_RESOURCES_DIR", VELMOR_RESOURCES_PATH, 1);

            log = folder.getChildFile ("program-" + juce::String (runs) + "-" + juce::String (juce::jmax (0, storedBufferSize)) + ".log");
            process.start ({ "sh", "-c", "exec \"$0\" >\"$1\" 2>&1", program.getFullPathName(), log.getFullPathName() });

            for (int i = 0; i < 600; ++i)
            {
                if (PrivateSoundServer::pactl ({ "get-default-sink" }).trim() == "TavikStream")
                    return true;

                if (! process.isRunning())
                    break;

                waitSeconds (0.1);
            }

            std::fprintf (stderr, "loopback_bench: the program did not route the default output (%s; the default is \"%s\"):\n%s\n",
                          process.isRunning() ? "still running" : ("ended with status " + juce::String (process.waitForExit (0))).toRawUTF8(),
                          PrivateSoundServer::pactl ({ "get-default-sink" }).trim().toRawUTF8(),
                          log.loadFileAsString().substring (0, 3000).toRawUTF8());
            return false;
        }

        // What the program wrote to its standard error (its log) in its latest run.
        juce::String getLog() const { return log.loadFileAsString(); }

        void stop()
        {
            process.terminate();

            for (int i = 0; i < 50 && PrivateSoundServer::pactl ({ "get-default-sink" }).trim() == "TavikStream"; ++i)
                juce::Thread::sleep (100);
        }

    private:
        bool startDisplay()
        {
            if (display == nullptr)
                display = std::make_unique<PrivateDisplay> (1600, 1000);

            if (display->display != nullptr)
                return true;

            display.reset();
            std::fprintf (stderr, "loopback_bench: no X server could be started for the program\n");
            return false;
        }

        juce::File program, folder, log, config;
        std::unique_ptr<PrivateDisplay> display;
        Subprocess process;
        int runs = 0;
    };

    // The buffer sizes a user starts the program with: the first start's, and the smaller
    // one the settings offer.
    constexpr int firstStartBufferSize = 1024, smallBufferSize = 512;
    // Loads a module into the private server and answers its index, or nothing. On a busy
    // machine the server can be slow to answer: it is waited for (until "pactl info" answers)
    // for up to 10 s first. A failure is reported with what pactl and the server said.
    juce::String loadModule (const juce::StringArray& arguments)
    {
        juce::String errors;
        bool answered = false;

        for (const auto end = juce::Time::getMillisecondCounter() + 10000u;;)
        {
            PrivateSoundServer::pactl ({ "info" }, &answered, &errors);

            if (answered || juce::Time::getMillisecondCounter() > end)
                break;

            juce::Thread::sleep (100);
        }

        if (! answered)
        {
            std::fprintf (stderr, "loopback_bench: the sound server did not answer within 10 s: %s\n",
                          errors.isNotEmpty() ? errors.toRawUTF8() : "(pactl said nothing)");
            return {};
        }

        juce::StringArray load { "load-module" };
        load.addArray (arguments);
        bool loaded = false;
        const auto module = PrivateSoundServer::pactl (load, &loaded, &errors).trim();

        if (! loaded || module.isEmpty())
        {
            std::fprintf (stderr, "loopback_bench: %s did not load (pactl %s): the server answered: %s\n",
                          arguments[0].toRawUTF8(), load.joinIntoString (" ").toRawUTF8(),
                          errors.isNotEmpty() ? errors.toRawUTF8() : "(nothing)");
            return {};
        }

        return module;
    }
}

namespace
{
    // The PipeWire run: the device runs in the graph's cycle, so there is no ring and no
    // rate control to report; the figures are the quantum, the cycles and the cycles in
    // which the input had no data. Latency, gaps and pitch come from a listener inside the
    // graph (exact to the frame); the pulse-layer probe plays the signal and its own
    // recordings' figures are shown beside.
    int runOnPipeWire (PipeWireAudioIODevice& device, juce::AudioDeviceManager& manager, PassThrough& passThrough,
                       Probe& probe, double seconds, int block)
    {
        PipeWireProbe listener (rate, clickPeriod, toneLevel);

        if (! listener.start ("TavikStream", PrivateSoundServer::outputSink))
        {
            std::fprintf (stderr, "loopback_bench: the listener in the PipeWire graph did not start\n");
            return 1;
        }

        auto warmUp = juce::jlimit (2.0, 10.0, seconds / 6.0);
        waitSeconds (warmUp);
        probe.reset();
        listener.reset();
        auto missedBefore = device.getMissedInputCount();
        auto missedOutBefore = device.getMissedOutputCount();
        auto cyclesBefore = device.getCycleCount();

        std::printf ("ours (PipeWire): %d-frame blocks at %d Hz, quantum %d frames, reported output latency %d frames; %.0f s\n",
                     block, rate, device.getQuantum(), device.getOutputLatencyInSamples(), seconds);
        waitSeconds (seconds, [&] (int second)
        {
            if (second % 10 == 0 || seconds < 10)
                std::printf ("  t=%3d s  quantum %d frames, %lld cycles\n", second, device.getQuantum(),
                             (long long) (device.getCycleCount() - cyclesBefore));
        });

        auto oursPulse = probe.figures();
        auto ours = listener.figures();
        auto missed = device.getMissedInputCount() - missedBefore;
        auto missedOut = device.getMissedOutputCount() - missedOutBefore;
        auto cycles = device.getCycleCount() - cyclesBefore;
        manager.removeAudioCallback (&passThrough);
        manager.closeAudioDevice();

        std::printf ("ours (PipeWire): latency median %.2f ms, max %.2f ms (%.1f blocks median); clicks in %d, out %d; "
                     "tone gaps out %d; cycles %lld, cycles without input %d, without an output buffer %d; pitch %+.2f ppm over %d click intervals\n",
                     ours.medianMs, ours.maxMs, ours.medianMs * rate / 1000.0 / block, ours.clicksIn, ours.clicksOut,
                     ours.dropouts, (long long) cycles, missed, missedOut, ours.pitchPpm, ours.pitchIntervals);
        std::printf ("  as the pulse-layer probe's recordings saw it: latency median %.1f ms, max %.1f ms; tone gaps out %d (in %d)\n",
                     oursPulse.medianMs, oursPulse.maxMs, oursPulse.dropouts, oursPulse.gapsIn);

        // PipeWire's own loopback (libpipewire-module-loopback, loaded through the pulse layer)
        // between the same sinks, at its default latency and asked for the lowest.
        struct Peer { const char* name; juce::StringArray arguments; PipeWireProbe::Figures figures; };
        std::vector<Peer> peers {
            { "loopback_pipewire", { "source=TavikStream.monitor", juce::String ("sink=") + PrivateSoundServer::outputSink }, {} },
            { "loopback_pipewire_low_latency", { "source=TavikStream.monitor", juce::String ("sink=") + PrivateSoundServer::outputSink, "latency_msec=1" }, {} },
        };

        auto peerSeconds = juce::jmin (seconds, 20.0);

        // And pw-loopback, a client process of its own as the program is.
        peers.push_back ({ "loopback_pipewire_process", { "pw-loopback", "-C", "TavikStream", "--capture-props=stream.capture.sink=true",
                                                          "-P", PrivateSoundServer::outputSink }, {} });

        for (auto& peer : peers)
        {
            juce::String module;
            Subprocess process;

            if (peer.arguments[0] == "pw-loopback")
            {
                if (! process.start (peer.arguments))
                {
                    std::fprintf (stderr, "loopback_bench: pw-loopback did not start\n");
                    return 1;
                }
            }
            else
            {
                juce::StringArray load { "module-loopback" };
                load.addArray (peer.arguments);
                module = loadModule (load);

                if (module.isEmpty())
                    return 1;
            }

            waitSeconds (3.0);
            listener.reset();
            waitSeconds (peerSeconds);
            peer.figures = listener.figures();

            if (module.isNotEmpty())
                PrivateSoundServer::pactl ({ "unload-module", module });

            process.terminate();

            std::printf ("%s (%s): latency median %.2f ms, max %.2f ms; clicks in %d, out %d; tone gaps out %d; "
                         "pitch %+.2f ppm over %d click intervals, over %.0f s\n",
                         peer.name, peer.arguments.joinIntoString (" ").toRawUTF8(), peer.figures.medianMs, peer.figures.maxMs,
                         peer.figures.clicksIn, peer.figures.clicksOut, peer.figures.dropouts,
                         peer.figures.pitchPpm, peer.figures.pitchIntervals, peerSeconds);
        }

        for (auto& peer : peers)
            printRatio (peer.name, ours.medianMs, peer.figures.medianMs);

        // The program as a user starts it (its default chain, its own buffer size), and
        // pw-loopback in the same topology at the same quantum.
        Program program;
        std::vector<std::pair<PipeWireProbe::Figures, PipeWireProbe::Figures>> runs;

        probe.setRecording (false);

        for (int size : { firstStartBufferSize, smallBufferSize })
        {
            if (! program.start (size == firstStartBufferSize ? 0 : size, "PipeWire"))
                return 1;

            waitSeconds (3.0);
            listener.reset();
            waitSeconds (peerSeconds);
            auto ran = listener.figures();
            program.stop();
            waitSeconds (1.0);
            probe.playIntoStream();

            const auto quantum = juce::String (size);
            PrivateSoundServer::runTool ({ "pw-metadata", "-n", "settings", "0", "clock.force-quantum", quantum });
            Subprocess loopback ({ "pw-loopback", "-C", "TavikStream", "--capture-props=stream.capture.sink=true",
                                   "-P", PrivateSoundServer::outputSink });
            waitSeconds (3.0);
            listener.reset();
            waitSeconds (peerSeconds);
            auto peer = listener.figures();
            loopback.terminate();
            PrivateSoundServer::runTool ({ "pw-metadata", "-n", "settings", "0", "clock.force-quantum", "0" });

            std::printf ("program (Buffer Size %d, as a user starts it): latency median %.2f ms, max %.2f ms; clicks in %d, out %d; tone gaps out %d; "
                         "pitch %+.2f ppm; pw-loopback at quantum %d: latency median %.2f ms, max %.2f ms; clicks in %d, out %d; tone gaps out %d; over %.0f s each\n",
                         size, ran.medianMs, ran.maxMs, ran.clicksIn, ran.clicksOut, ran.dropouts, ran.pitchPpm,
                         size, peer.medianMs, peer.maxMs, peer.clicksIn, peer.clicksOut, peer.dropouts, peerSeconds);
            runs.push_back ({ ran, peer });
        }

        printRatio ("loopback_default_pipewire", runs[0].first.medianMs, runs[0].second.medianMs);
        printRatio ("loopback_512_pipewire", runs[1].first.medianMs, runs[1].second.medianMs);
        return 0;
    }
}

namespace
{
    // How the server holds the program's two streams: the playback queue ("Buffer Latency")
    // and the output sink's latency, the capture's buffer and the source's latency. With the
    // ring, these make up the latency.
    void printServerView()
    {
        for (auto kind : { "sink-inputs", "source-outputs" })
        {
            juce::StringArray lines;
            lines.addLines (PrivateSoundServer::pactl ({ "list", kind }));
            juce::String block, view;

            auto finish = [&]
            {
                if (block.contains ("media.name = \"Velmor Lumo+"))
                    view << block;
                block.clear();
            };

            for (auto& line : lines)
            {
                auto text = line.trim();
                if (text.startsWith ("Sink Input #") || text.startsWith ("Source Output #"))
                    finish();
                if (text.startsWith ("Buffer Latency:") || text.startsWith ("Sink Latency:") || text.startsWith ("Source Latency:")
                    || text.startsWith ("Resample method:") || text.startsWith ("media.name"))
                    block << text << "; ";
            }

            finish();
            std::printf ("server's view of the program's %s: %s\n", kind, view.toRawUTF8());
        }
    }

    // The server's main thread: on PulseAudio every client stream's data and requests pass
    // through it (module-loopback stays in the sinks' threads), and it is not real-time.
    pid_t serverProcess = 0;

    // A thread's time on a CPU and waiting on a run queue for one, in seconds, from the kernel.
    struct ThreadTimes { double ran = 0, waited = 0; };

    ThreadTimes threadTimes (pid_t pid)
    {
        juce::StringArray fields;
        fields.addTokens (juce::File ("/proc/" + juce::String (pid) + "/task/" + juce::String (pid) + "/schedstat")
                              .loadFileAsString(), " \n", {});
        if (pid <= 0 || fields.size() < 2)
            return {};
        return { fields[0].getLargeIntValue() / 1.0e9, fields[1].getLargeIntValue() / 1.0e9 };
    }

    // The cores this process (and all it starts) may run on, as "0-5" or "0,2,4".
    juce::String allowedCores()
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        if (sched_getaffinity (0, sizeof (set), &set) != 0)
            return "unknown";

        juce::StringArray ranges;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        {
            if (! CPU_ISSET (cpu, &set))
                continue;
            int last = cpu;
            while (last + 1 < CPU_SETSIZE && CPU_ISSET (last + 1, &set))
                ++last;
            ranges.add (last > cpu ? juce::String (cpu) + "-" + juce::String (last) : juce::String (cpu));
            cpu = last;
        }
        return ranges.joinIntoString (",");
    }

    double loadAverage()
    {
        return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    }

    // Whether the program's thread that renders got real-time scheduling, as its log says.
    juce::String schedulingOf (const juce::String& log)
    {
        juce::StringArray lines;
        lines.addLines (log);

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].contains ("audio thread:"))
                return lines[i].fromFirstOccurrenceOf ("audio thread:", false, false).trim();

        return "not reported";
    }

    // The program's skips as its log counts them: the last "N so far" it wrote.
    int skipsOf (const juce::String& log)
    {
        juce::StringArray lines;
        lines.addLines (log);

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].contains ("left out after a stall"))
                return lines[i].fromFirstOccurrenceOf ("(", false, false).getIntValue();

        return 0;
    }

    // What the program's device counted of the dropouts at the server, by cause, as its log's
    // last trace line says: the capture came late (the output waited for input), or a block was
    // ready and the server did not take it in time (its main thread relays both streams).
    juce::String dropoutCausesOf (const juce::String& log)
    {
        juce::StringArray lines;
        lines.addLines (log);

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].contains ("latency trace: at ") && lines[i].contains ("dropouts "))
                return lines[i].fromFirstOccurrenceOf ("dropouts ", false, false).upToFirstOccurrenceOf (";", false, false).trim();

        return "not reported";
    }

    // The program's latency as its device saw it, once a second (its log's trace): when the
    // decision was made (seconds on the monotonic clock), the frames in flight over the second
    // before it and the target it held them on from then on.
    struct TraceEntry { double time; int inFlight, target; };

    std::vector<TraceEntry> latencyTraceOf (const juce::String& log)
    {
        std::vector<TraceEntry> trace;
        juce::StringArray lines;
        lines.addLines (log);

        for (auto& line : lines)
        {
            if (! line.contains ("latency trace: at "))
                continue;

            const auto rest = line.fromFirstOccurrenceOf ("latency trace: at ", false, false);
            const auto time = rest.upToFirstOccurrenceOf (" s,", false, false).getDoubleValue();
            const auto inFlight = rest.fromFirstOccurrenceOf (" s, ", false, false).getIntValue();
            const auto target = rest.fromFirstOccurrenceOf ("target ", false, false).getIntValue();

            if (time > 0.0 && target > 0)
                trace.push_back ({ time, inFlight, target });
        }

        return trace;
    }

    // What the end-to-end latency holds beyond the frames the device counts in flight (the
    // capture's delivery, the output sink's own latency, the probe's recordings): the median,
    // over every click out, of its latency less the device's in-flight mean over the second it
    // came out in (it may be negative: the probe's recordings place a click by their own
    // latency). Whatever the latency does, this stays: it is what makes the device's target an
    // end-to-end one. Nothing: no trace to tell.
    std::optional<double> outsideInFlightMs (const std::vector<std::pair<double, double>>& track, const std::vector<TraceEntry>& trace)
    {
        std::vector<double> differences;

        for (auto& [t, ms] : track)
        {
            auto next = std::lower_bound (trace.begin(), trace.end(), t, [] (const TraceEntry& e, double v) { return e.time < v; });

            if (next != trace.end() && next->time - t <= 1.0 && next->inFlight > 0)
                differences.push_back (ms - next->inFlight * 1000.0 / rate);
        }

        if (differences.empty())
            return std::nullopt;

        std::nth_element (differences.begin(), differences.begin() + (long) differences.size() / 2, differences.end());
        return differences[differences.size() / 2];
    }

    // How long after each stop of the server the latency was back within 5 ms of its
    // reference at that moment: first (once it had left it; 0 if it never did), and for good
    // (back there and staying until the next stop or the end of the run, whatever else
    // disturbed it meanwhile). Seconds, or a negative number for never. The reference: for the
    // program its target (end to end), as it moved; for module-loopback, which tells none, the
    // latency where it stood before the stop (the median over the 10 s before it).
    struct Recovery { double first = -1.0, forGood = -1.0; };

    std::vector<Recovery> recoveries (const std::vector<std::pair<double, double>>& track, const std::vector<double>& stops, double end,
                                      const std::function<double (double)>& targetAt = {})
    {
        std::vector<Recovery> result;

        for (size_t k = 0; k < stops.size(); ++k)
        {
            const auto stop = stops[k], until = k + 1 < stops.size() ? stops[k + 1] : end;
            std::vector<double> before;

            for (auto& [t, ms] : track)
                if (t >= stop - 10.0 && t < stop)
                    before.push_back (ms);

            if (before.empty() && ! targetAt)
            {
                result.push_back ({});
                continue;
            }

            double median = 0.0;

            if (! before.empty())
            {
                std::nth_element (before.begin(), before.begin() + (long) before.size() / 2, before.end());
                median = before[before.size() / 2];
            }

            Recovery recovery;
            bool left = false;

            for (auto& [t, ms] : track)
            {
                if (t < stop || t >= until)
                    continue;

                const auto reference = targetAt ? targetAt (t) : median;

                if (std::abs (ms - reference) > 5.0)
                {
                    left = true;
                    recovery.forGood = -1.0;
                }
                else
                {
                    if (recovery.first < 0.0 && left)
                        recovery.first = t - stop;
                    if (recovery.forGood < 0.0)
                        recovery.forGood = t - stop;
                }
            }

            if (! left && recovery.forGood >= 0.0)
                recovery.first = recovery.forGood = 0.0;

            result.push_back (recovery);
        }

        return result;
    }

    // The program on a busy machine, as a user starts it (the first start's Buffer Size of
    // 1024, then 512), beside module-loopback at 5, 10 and 20 ms in the same run, each for
    // runSeconds, at a moderate load (busyThreads, 4 by default) and at a heavy one (12 busy
    // threads). In each run the server is stopped for 300 ms at 20 s and at 40 s (SIGSTOP, then
    // SIGCONT), as a busy machine holds up its main thread. For each: the latency median over
    // the last 50 s and the largest; gaps, skips (cuts of audio faded over a few ms) and hard
    // cuts (cuts with a break of the tone); how long after each stop the latency was back. The
    // ratios against module-loopback at 20 ms of the same load: "ratio
    // loopback_default_pulse_moderate", "ratio loopback_512_pulse_moderate", "..._heavy"; and
    // at the moderate load against module-loopback's lowest setting without a gap (but the
    // stops'), a glitch or a cut (where none is clean, its 20 ms setting): "ratio
    // loopback_default_pulse_loaded" and "ratio loopback_512_pulse_loaded".
    int measureLoaded (Probe& probe, int busyThreads, double runSeconds)
    {
        const double medianSeconds = std::min (50.0, runSeconds);
        const std::vector<double> stopAt { 20.0, 40.0 };
        constexpr int stopMs = 300;

        struct Level { const char* name; int threads; };
        const Level levels[] { { "moderate", busyThreads }, { "heavy", 12 } };

        for (const auto& level : levels)
        {
            std::printf ("loaded runs (%s): %d busy threads at normal priority (SCHED_OTHER, nice 0) spinning on arithmetic, beside "
                         "the machine's own load (%d cores; the bench, its busy threads, the server and the program on cores %s); "
                         "%.0f s a run, the server stopped for %d ms at %.0f s and %.0f s of each; latency median over its last %.0f s; gaps: 10 ms stretches "
                         "of the output without the tone (outside the second after each stop: 'but the stops'); cuts: click intervals more than "
                         "1 ms and 1 %% shorter than the half second played, hard with a break of the tone, else faded skips\n",
                         level.name, level.threads, juce::SystemStats::getNumCpus(), allowedCores().toRawUTF8(), runSeconds, stopMs,
                         stopAt[0], stopAt[1], medianSeconds);
            std::fflush (stdout);
            BusyThreads load (level.threads);

            juce::String serverThread;
            std::vector<double> stops;
            std::vector<Recovery> back;

            // The program's end-to-end target over the run, as its trace and the clicks tell it.
            juce::String targetTrack;
            bool againstTarget = false;

            auto run = [&] (const std::function<void()>& whileRunning, const juce::String* programLog = nullptr) -> Probe::Figures
            {
                probe.reset();
                stops.clear();
                const auto before = threadTimes (serverProcess);
                const auto start = (double) pa_rtclock_now() / 1e6;
                waitSeconds (runSeconds, [&] (int second)
                {
                    if (std::find (stopAt.begin(), stopAt.end(), (double) second) == stopAt.end() || serverProcess <= 0)
                        return;

                    stops.push_back ((double) pa_rtclock_now() / 1e6);
                    kill (serverProcess, SIGSTOP);
                    std::this_thread::sleep_for (std::chrono::milliseconds (stopMs));
                    kill (serverProcess, SIGCONT);
                });
                if (whileRunning)
                    whileRunning();
                const auto after = threadTimes (serverProcess);
                serverThread = juce::String::formatted ("the server's main thread ran %.1f s and waited %.1f s for a CPU",
                                                        after.ran - before.ran, after.waited - before.waited);
                const auto end = start + runSeconds;
                const auto track = probe.latencyTrack (start);
                targetTrack.clear();
                againstTarget = false;

                if (programLog == nullptr)
                {
                    back = recoveries (track, stops, end);
                }
                else
                {
                    auto trace = latencyTraceOf (*programLog);
                    const auto measured = outsideInFlightMs (track, trace);

                    if (! measured)
                    {
                        targetTrack = "no latency trace in the program's log; back against where it stood before each stop";
                        back = recoveries (track, stops, end);
                    }
                    else
                    {
                        const auto outside = *measured;
                        auto targetAt = [&trace, outside] (double t)
                        {
                            auto next = std::upper_bound (trace.begin(), trace.end(), t, [] (double v, const TraceEntry& e) { return v < e.time; });
                            const auto& entry = next == trace.begin() ? *next : *(next - 1);
                            return entry.target * 1000.0 / rate + outside;
                        };
                        back = recoveries (track, stops, end, targetAt);
                        againstTarget = true;

                        int last = 0;
                        for (auto& e : trace)
                            if (e.time >= start && e.target != last)
                            {
                                targetTrack << (targetTrack.isEmpty() ? "" : ", ") << juce::String (e.target * 1000.0 / rate + outside, 1)
                                            << " ms from " << juce::String (e.time - start, 0) << " s";
                                last = e.target;
                            }

                        targetTrack = "target end to end (in flight, and " + juce::String (outside, 1) + " ms the device does not count): "
                                      + targetTrack;
                    }
                }

                std::vector<std::pair<double, double>> afterStops;
                for (auto t : stops)
                    afterStops.push_back ({ t, t + stopMs / 1000.0 + 1.0 });
                return probe.figures (end - medianSeconds, afterStops);
            };

            auto describe = [&] (const Probe::Figures& f, int skipsLogged)
            {
                juce::String recovery;
                for (auto b : back)
                    recovery << (recovery.isEmpty() ? "" : ", ")
                             << (b.first >= 0 ? juce::String (b.first, 1) + " s" : juce::String ("not back"))
                             << " (for good: " << (b.forGood >= 0 ? juce::String (b.forGood, 1) + " s" : juce::String ("no")) << ")";

                // What already came in broken ("in": the probe's own playback into TavikStream ran
                // dry) comes out broken whatever carries it.
                return juce::String::formatted ("latency median %.1f ms (last %.0f s), max %.1f ms; gaps %d (in %d; but the stops %d), glitches %d (in %d), "
                                                "skips %d (the program's log: %s), hard cuts %d; clicks in %d, out %d; back within 5 ms of %s after each stop: %s",
                                                f.medianMs, medianSeconds, f.maxMs, f.dropouts, f.gapsIn, f.gapsOutside, f.glitches, f.glitchesIn,
                                                f.fadedCuts, skipsLogged >= 0 ? juce::String (skipsLogged).toRawUTF8() : "-", f.hardCuts,
                                                f.clicksIn, f.clicksOut, againstTarget ? "its target" : "where it stood before",
                                                recovery.toRawUTF8());
            };

            struct Peer { int latencyMs; Probe::Figures figures; };
            std::vector<Peer> peers { { 5, {} }, { 10, {} }, { 20, {} } };

            for (auto& peer : peers)
            {
                auto module = loadModule ({ "module-loopback", "source=TavikStream.monitor",
                                            juce::String ("sink=") + PrivateSoundServer::outputSink,
                                            "latency_msec=" + juce::String (peer.latencyMs) });
                if (module.isEmpty())
                    return 1;

                waitSeconds (3.0);
                peer.figures = run ({});
                PrivateSoundServer::pactl ({ "unload-module", module });
                std::printf ("loaded (%s): module-loopback latency_msec=%d: %s; load average %.1f; %s\n", level.name, peer.latencyMs,
                             describe (peer.figures, -1).toRawUTF8(), loadAverage(), serverThread.toRawUTF8());
                std::fflush (stdout);
            }

            const Peer* lowestClean = nullptr;

            // Clean: no cut, and no gap (but the stops') or glitch beyond those the input already
            // had (a loaded machine may make the probe's own playback run dry: that reaches every
            // path alike).
            for (auto& peer : peers)
                if (peer.figures.gapsOutside <= peer.figures.gapsIn && peer.figures.glitches <= peer.figures.glitchesIn + 2 * (int) stopAt.size()
                    && peer.figures.cuts == 0 && peer.figures.medianMs > 0
                    && (lowestClean == nullptr || peer.figures.medianMs < lowestClean->figures.medianMs))
                    lowestClean = &peer;

            const auto& reference = lowestClean != nullptr ? *lowestClean : peers.back();
            const auto& twenty = peers.back();
            std::printf ("loaded (%s): module-loopback's lowest clean setting: %s %d ms, %.1f ms, gaps %d\n", level.name,
                         lowestClean != nullptr ? "" : "none clean; its", reference.latencyMs, reference.figures.medianMs, reference.figures.dropouts);

            Program program;
            std::vector<Probe::Figures> runs;
            std::vector<int> skipCounts;
            std::vector<juce::String> causes;

            for (int size : { firstStartBufferSize, smallBufferSize })
            {
                if (! program.start (size == firstStartBufferSize ? 0 : size, "PulseAudio"))
                    return 1;

                juce::String scheduling;
                juce::String log;
                auto ran = run ([&] { printServerView(); log = program.getLog(); scheduling = schedulingOf (log); }, &log);

                // What the program said while it ran (its device's scheduling, its skips).
                juce::StringArray said;
                said.addLines (log);
                said.removeEmptyStrings();
                for (int i = said.size(); --i >= 0;)
                    if (said[i].contains ("latency trace: at "))
                        said.remove (i);
                if (said.size() > 12)
                    said.removeRange (0, said.size() - 12);
                std::printf ("loaded (%s): the program's log, last lines:\n  %s\n", level.name, said.joinIntoString ("\n  ").toRawUTF8());
                std::printf ("loaded (%s): program (Buffer Size %d): %s\n", level.name, size, targetTrack.toRawUTF8());
                std::printf ("loaded (%s): program (Buffer Size %d): pitch once a second, ppm (ms: an interval further off than a rate moves it): %s\n",
                             level.name, size, ran.pitchTrack.toRawUTF8());
                program.stop();
                probe.playIntoStream();

                const auto goal = (size == firstStartBufferSize ? 2.6 : 1.6) * twenty.figures.medianMs;
                std::printf ("loaded (%s): program (Buffer Size %d, as a user starts it): %s (goals: median %.1f ms, back within 10 s, no hard cut, "
                             "skips at most one a minute beyond module-loopback 20 ms's discontinuities); its audio thread: %s; load average %.1f; %s\n",
                             level.name, size, describe (ran, skipsOf (log)).toRawUTF8(), goal, scheduling.toRawUTF8(), loadAverage(), serverThread.toRawUTF8());
                std::fflush (stdout);
                runs.push_back (ran);
                skipCounts.push_back (skipsOf (log));
                causes.push_back (dropoutCausesOf (log));
            }

            // Gap time: the 10 ms stretches of the output without the tone, but in the second
            // after each stop (that stop's own gap, whatever carries the sound). Against
            // module-loopback at 20 ms of the same load; where that had none, against one stretch,
            // so the ratio stays a number and a clean program's is at most 1.
            const auto minutes = runSeconds / 60.0;
            const auto gapSeconds = [] (const Probe::Figures& f) { return f.gapsOutside * 0.010; };
            const auto peerGaps = std::max (gapSeconds (twenty.figures), 0.010);

            for (size_t i = 0; i < runs.size(); ++i)
                std::printf ("loaded (%s): program (Buffer Size %d): gap time %.2f s against module-loopback 20 ms's %.2f s (what came in "
                             "without the tone already, the stops' included: %.2f s and %.2f s); skips %d, "
                             "%.1f a minute beyond the %d stops'; dropouts at the server: %s; load average %.1f\n",
                             level.name, i == 0 ? firstStartBufferSize : smallBufferSize, gapSeconds (runs[i]), gapSeconds (twenty.figures),
                             runs[i].gapsIn * 0.010, twenty.figures.gapsIn * 0.010,
                             skipCounts[i], std::max (0, skipCounts[i] - (int) stopAt.size()) / minutes, (int) stopAt.size(),
                             causes[i].toRawUTF8(), loadAverage());

            std::printf ("ratio loopback_gaps_pulse_%s = %.2f\n", level.name, gapSeconds (runs[0]) / peerGaps);
            std::printf ("ratio loopback_gaps_512_pulse_%s = %.2f\n", level.name, gapSeconds (runs[1]) / peerGaps);
            std::printf ("skips a minute beyond the stops (%s): %.1f at Buffer Size %d, %.1f at %d\n", level.name,
                         std::max (0, skipCounts[0] - (int) stopAt.size()) / minutes, firstStartBufferSize,
                         std::max (0, skipCounts[1] - (int) stopAt.size()) / minutes, smallBufferSize);

            const double twentyMs = twenty.figures.medianMs;
            printRatio (("loopback_default_pulse_" + std::string (level.name)).c_str(), runs[0].medianMs, twentyMs);
            printRatio (("loopback_512_pulse_" + std::string (level.name)).c_str(), runs[1].medianMs, twentyMs);

            if (&level == &levels[0])
            {
                const double peerMs = reference.figures.medianMs;
                printRatio ("loopback_default_pulse_loaded", runs[0].medianMs, peerMs);
                printRatio ("loopback_512_pulse_loaded", runs[1].medianMs, peerMs);
            }

            std::fflush (stdout);
        }

        return 0;
    }

    int measure (double seconds, int block, bool pipeWire, int busyThreads, bool loadedOnly)
    {
        juce::AudioDeviceManager manager;
        DeviceTypes::addSupportedTypes (manager);
        const auto typeName = DeviceTypes::supportedTypeNames()[0];
        manager.setCurrentAudioDeviceType (typeName, true);

        if (pipeWire != (typeName == "PipeWire"))
        {
            std::fprintf (stderr, "loopback_bench: the device type is %s on this server\n", typeName.toRawUTF8());
            return 1;
        }

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = "TavikStream";
        setup.outputDeviceName = PrivateSoundServer::outputDescription;
        setup.sampleRate = rate;
        setup.bufferSize = block;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, 2, true);
        setup.outputChannels.setRange (0, 2, true);

        auto error = manager.setAudioDeviceSetup (setup, true);
        auto* device = dynamic_cast<PulseAudioIODevice*> (manager.getCurrentAudioDevice());
        auto* pipeWireDevice = dynamic_cast<PipeWireAudioIODevice*> (manager.getCurrentAudioDevice());

        if (error.isNotEmpty() || (device == nullptr && pipeWireDevice == nullptr))
        {
            std::fprintf (stderr, "loopback_bench: cannot open the device: %s\n", error.toRawUTF8());
            return 1;
        }

        PassThrough passThrough;
        manager.addAudioCallback (&passThrough);

        Probe probe (! pipeWire);
        if (! probe.ok)
            return 1;

        if (pipeWireDevice != nullptr)
            return runOnPipeWire (*pipeWireDevice, manager, passThrough, probe, seconds, block);

        if (loadedOnly)
        {
            manager.removeAudioCallback (&passThrough);
            manager.closeAudioDevice();
            return measureLoaded (probe, busyThreads, 65.0);
        }

        // Settle, then measure. The start: the device's latency against its target (set by its
        // first clean second) each second of the warm-up.
        auto warmUp = juce::jlimit (2.0, 10.0, seconds / 6.0);
        {
            juce::String startTrack;
            int targetSet = -1, within = -1;
            waitSeconds (warmUp, [&] (int second)
            {
                const auto target = device->getTargetLatencyFrames(), latency = device->getLatencyFrames();
                startTrack << juce::String (latency * 1000.0 / rate, 1) << "/" << juce::String (target * 1000.0 / rate, 1) << " ";
                if (target > 0 && targetSet < 0)
                    targetSet = second;
                const auto close = target > 0 && std::abs (latency - target) <= rate / 200;
                within = close ? (within < 0 ? second : within) : -1;
            });
            std::printf ("ours: the start, latency/target in ms once a second: %s; target set at %d s; within 5 ms of it from %d s on\n",
                         startTrack.trim().toRawUTF8(), targetSet, within);
        }
        probe.reset();
        auto underrunsBefore = device->getUnderrunCount();
        auto underflowsBefore = device->getPlaybackUnderflowCount();
        auto overrunsBefore = device->getOverrunCount();
        int fillMin = 1 << 30, fillMax = 0;
        double fillSum = 0;
        int fillCount = 0;
        std::vector<double> ppmTrack;
        std::vector<int> latencyTrack;

        std::printf ("ours: %d-frame blocks at %d Hz, after %.0f s of warm-up ring target %d frames, playback buffer %d frames; %.0f s\n",
                     block, rate, warmUp, device->getTargetFillFrames(), device->getOutputLatencyInSamples(), seconds);
        waitSeconds (seconds, [&] (int second)
        {
            auto fill = device->getRingFillFrames();
            fillMin = std::min (fillMin, fill);
            fillMax = std::max (fillMax, fill);
            fillSum += fill;
            ++fillCount;
            ppmTrack.push_back (1.0e6 * ((double) device->getCaptureRate() / rate - 1.0));
            latencyTrack.push_back (device->getLatencyFrames());
            if (second % 10 == 0 || seconds < 10)
                std::printf ("  t=%3d s  ring fill %5d frames  end to end %5d frames (target %d)  capture rate %d Hz\n", second, fill,
                             device->getLatencyFrames(), device->getTargetLatencyFrames(), device->getCaptureRate());
        });

        auto ours = probe.figures();
        auto underruns = device->getUnderrunCount() - underrunsBefore;
        auto overruns = device->getOverrunCount() - overrunsBefore;
        auto underflows = device->getPlaybackUnderflowCount() - underflowsBefore;
        auto finalTarget = device->getTargetFillFrames();
        auto finalPlayback = device->getOutputLatencyInSamples();
        manager.removeAudioCallback (&passThrough);
        manager.closeAudioDevice();

        {
            juce::String track;
            double largestStep = 0, lowest = 0, highest = 0;
            for (size_t i = 0; i < ppmTrack.size(); ++i)
            {
                track << juce::String (ppmTrack[i], 0) << " ";
                lowest = i == 0 ? ppmTrack[i] : std::min (lowest, ppmTrack[i]);
                highest = i == 0 ? ppmTrack[i] : std::max (highest, ppmTrack[i]);
                if (i > 0)
                    largestStep = std::max (largestStep, std::abs (ppmTrack[i] - ppmTrack[i - 1]));
            }
            std::printf ("ours: capture rate control, ppm once a second: %s\n", track.trim().toRawUTF8());
            std::printf ("ours: capture rate control: min %.0f ppm, max %.0f ppm, largest step %.0f ppm (1 Hz is %.1f ppm)\n",
                         lowest, highest, largestStep, 1.0e6 / rate);

            // The control's settled value (the mean over the second half) against where the
            // sinks' clocks really stand. A null sink is not an exact clock: it counts what it
            // plays in whole microseconds per piece it takes, so one fed in pieces that are not
            // a whole number of microseconds plays fast, more so the smaller the pieces.
            double settled = 0;
            for (size_t i = ppmTrack.size() / 2; i < ppmTrack.size(); ++i)
                settled += ppmTrack[i] / (double) (ppmTrack.size() - ppmTrack.size() / 2);
            auto clocks = ours.clockRatioPpm;
            std::printf ("ours: capture rate control settled at %+.0f ppm; the output sink plays %+.0f ppm against the input sink "
                         "(their monitors against the clock); off by %+.0f ppm\n", settled, clocks, settled - clocks);

            juce::String latencies;
            for (auto frames : latencyTrack)
                latencies << juce::String (frames * 1000.0 / rate, 1) << " ";
            std::printf ("ours: end-to-end latency as the device measures it, ms once a second: %s\n", latencies.trim().toRawUTF8());
        }

        std::printf ("ours: pitch once a second, ppm (ms: an interval further off than a rate moves it): %s\n", ours.pitchTrack.toRawUTF8());
        std::printf ("ours: latency median %.1f ms, spread (p95-p5) %.1f ms, max %.1f ms; dropouts %d, glitches %d (in %d); pitch %+.1f ppm over %d click intervals\n",
                     ours.medianMs, ours.p95Ms - ours.p5Ms, ours.maxMs, ours.dropouts, ours.glitches, ours.glitchesIn, ours.pitchPpm, ours.pitchIntervals);
        std::printf ("ours: latency median %.1f ms, max %.1f ms (%.1f blocks median); clicks in %d, out %d; "
                     "tone gaps out %d (in %d); ring underruns %d, overruns %d, playback underflows %d; "
                     "ring fill (1 s means) min %d, mean %.0f, max %d frames; at the end ring target %d, playback buffer %d frames\n",
                     ours.medianMs, ours.maxMs, ours.medianMs * rate / 1000.0 / block, ours.clicksIn, ours.clicksOut,
                     ours.dropouts, ours.gapsIn, underruns, overruns, underflows,
                     fillMin, fillCount > 0 ? fillSum / fillCount : 0.0, fillMax, finalTarget, finalPlayback);

        // The server's own loopback between the same sinks, from its default (200 ms) down to
        // the lowest latency it can be asked for; a short run tries only the two ends.
        struct Peer { juce::String name; int latencyMs; Probe::Figures figures; };
        std::vector<Peer> peers { { "loopback", 0, {} }, { "loopback_low_latency", 1, {} } };

        if (seconds >= 10)
            for (auto ms : { 60, 30, 15, 5 })
                peers.insert (peers.end() - 1, Peer { "loopback_" + juce::String (ms) + "ms", ms, {} });

        auto peerSeconds = seconds;

        for (auto& peer : peers)
        {
            juce::StringArray load { "module-loopback", "source=TavikStream.monitor",
                                     juce::String ("sink=") + PrivateSoundServer::outputSink };
            if (peer.latencyMs > 0)
                load.add ("latency_msec=" + juce::String (peer.latencyMs));
            auto module = loadModule (load);

            if (module.isEmpty())
                return 1;

            waitSeconds (3.0);
            probe.reset();
            waitSeconds (peerSeconds);
            peer.figures = probe.figures();
            PrivateSoundServer::pactl ({ "unload-module", module });

            std::printf ("%s (latency_msec=%s): latency median %.1f ms, spread (p95-p5) %.1f ms, max %.1f ms; clicks in %d, out %d; "
                         "tone gaps out %d (in %d), glitches out %d (in %d); pitch %+.1f ppm, the sinks' clocks %+.1f ppm apart; over %.0f s\n",
                         peer.name.toRawUTF8(), peer.latencyMs > 0 ? juce::String (peer.latencyMs).toRawUTF8() : "default",
                         peer.figures.medianMs, peer.figures.p95Ms - peer.figures.p5Ms, peer.figures.maxMs,
                         peer.figures.clicksIn, peer.figures.clicksOut, peer.figures.dropouts, peer.figures.gapsIn,
                         peer.figures.glitches, peer.figures.glitchesIn, peer.figures.pitchPpm, peer.figures.clockRatioPpm, peerSeconds);
        }

        const Peer* lowestClean = nullptr;

        for (auto& peer : peers)
            if (peer.figures.dropouts == 0 && peer.figures.glitches == 0 && peer.figures.medianMs > 0
                && (lowestClean == nullptr || peer.figures.medianMs < lowestClean->figures.medianMs))
                lowestClean = &peer;

        if (lowestClean != nullptr)
            std::printf ("module-loopback's lowest setting without a dropout or a glitch: %s, %.1f ms\n",
                         lowestClean->name.toRawUTF8(), lowestClean->figures.medianMs);

        for (auto& peer : peers)
            if (peer.name == "loopback" || peer.name == "loopback_low_latency")
                printRatio (peer.name.toRawUTF8(), ours.medianMs, peer.figures.medianMs);

        printRatio ("loopback_lowest_clean", ours.medianMs, lowestClean != nullptr ? lowestClean->figures.medianMs : 0.0);

        // The program as a user starts it (its default chain, its own buffer size), beside
        // module-loopback's lowest clean setting of this run.
        Program program;
        std::vector<Probe::Figures> runs;

        for (int size : { firstStartBufferSize, smallBufferSize })
        {
            if (! program.start (size == firstStartBufferSize ? 0 : size, "PulseAudio"))
                return 1;

            waitSeconds (warmUp);
            probe.reset();
            waitSeconds (seconds);
            auto ran = probe.figures();
            printServerView();
            program.stop();
            probe.playIntoStream();

            std::printf ("program (Buffer Size %d, as a user starts it): latency median %.1f ms, spread (p95-p5) %.1f ms, max %.1f ms "
                         "(goal: two blocks and 10 ms, %.1f ms); clicks in %d, out %d; dropouts %d, glitches %d (in %d); pitch %+.1f ppm; over %.0f s\n",
                         size, ran.medianMs, ran.p95Ms - ran.p5Ms, ran.maxMs, 2000.0 * size / rate + 10.0, ran.clicksIn, ran.clicksOut,
                         ran.dropouts, ran.glitches, ran.glitchesIn, ran.pitchPpm, seconds);
            runs.push_back (ran);
        }

        const double peerMs = lowestClean != nullptr ? lowestClean->figures.medianMs : 0.0;
        printRatio ("loopback_default_pulse", runs[0].medianMs, peerMs);
        printRatio ("loopback_512_pulse", runs[1].medianMs, peerMs);
        std::fflush (stdout);

        // The figures on a busy machine: by hand (a minute or more a run), not in the smoke test.
        if (seconds >= 60.0 && busyThreads > 0)
            return measureLoaded (probe, busyThreads, 65.0);

        return 0;
    }
}

int main (int argc, char** argv)
{
    double seconds = 60.0;
    int block = 256;
    bool pipeWire = false;
    int busyThreads = 4;
    bool loadedOnly = false;

    for (int i = 1; i + 1 < argc; ++i)
    {
        if (juce::String (argv[i]) == "--server")
            pipeWire = juce::String (argv[i + 1]).equalsIgnoreCase ("pipewire");
        if (juce::String (argv[i]) == "--seconds")
            seconds = juce::jmax (1.0, juce::String (argv[i + 1]).getDoubleValue());
        if (juce::String (argv[i]) == "--block")
            block = juce::jlimit (32, 4096, juce::String (argv[i + 1]).getIntValue());
        if (juce::String (argv[i]) == "--busy-threads")
            busyThreads = juce::jlimit (0, 64, juce::String (argv[i + 1]).getIntValue());
        if (juce::String (argv[i]) == "--loaded-only")
            loadedOnly = juce::String (argv[i + 1]) != "0";
    }

    if (pipeWire)
        setenv ("VELMOR_TEST_SOUND_SERVER", "pipewire", 1);
    setenv ("VELMOR_PULSE_MEMFD", "yes", 0);
    if (! pipeWire)
        std::printf ("PulseAudio with memfd %s\n", std::getenv ("VELMOR_PULSE_MEMFD"));

    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        std::signal (signalNumber, requestStop);

    juce::ScopedJuceInitialiser_GUI juce;
    PrivateSoundServer server;

    if (! server.isRunning())
    {
        std::fprintf (stderr, "loopback_bench: the private sound server did not start\n");
        return 1;
    }

    serverProcess = server.pulseProtocolProcess();

    try
    {
        const auto result = measure (seconds, block, pipeWire, busyThreads, loadedOnly);

        if (result != 0)
            std::fprintf (stderr, "loopback_bench: the end of the sound server's log:\n%s\n",
                          server.getLog().getLastCharacters (3000).toRawUTF8());

        return result;
    }
    catch (const Interrupted&)
    {
        std::fprintf (stderr, "loopback_bench: interrupted; the private sound server is stopped\n");
        return 130;
    }
}
