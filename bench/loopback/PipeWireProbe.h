/*
 * Records, in PipeWire's realtime callback, the frame at which each click passes either of two
 * inputs and counts the 10 ms windows in which the outgoing tone fell away; the caller's thread
 * later turns these notes into figures. start() has to succeed before there is anything to
 * measure. After that process() alone writes the click arrays and publishes them through atomic
 * counts, figures() reads only below those counts, and reset() asks process() to clear them rather
 * than doing so itself.
 */
#pragma once

// A listener inside the PipeWire graph: one node with two inputs, linked to the monitors of
// "TavikStream" (what goes in) and of the stand-in output (what comes out). Both are read
// in the same graph cycle, so a click's delay between them is exact to the frame, whatever
// the probe's own timing; so are the gaps in the tone and the clicks' spacing.
#include "PipeWireGraph.h"
#include "PipeWireHeaders.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

class PipeWireProbe
{
public:
    // The -1 in medianMs and maxMs means that no click out could be matched to a click in. A
    // pitchPpm of 0 is a measurement only if pitchIntervals is above 0.
    struct Figures { double medianMs = -1, maxMs = -1; int clicksIn = 0, clicksOut = 0, dropouts = 0; double pitchPpm = 0; int pitchIntervals = 0; };

    PipeWireProbe (int sampleRate, int clickPeriodFrames, float toneLevel)
        : rate (sampleRate), clickPeriod (clickPeriodFrames), tone (toneLevel)
    {
    }

    ~PipeWireProbe()
    {
        // start() makes the filter and links only after the graph has connected, so without a loop
        // there is nothing to destroy and nothing to lock.
        if (graph.getLoop() != nullptr)
        {
            // The loop's thread may be dispatching events of these objects, so they are destroyed
            // under its lock. The block ends before disconnect() so that the lock is released by
            // then.
            PipeWireGraph::Lock lock (graph);
            for (auto* l : links)
                pw_proxy_destroy (l);
            if (filter != nullptr)
                pw_filter_destroy (filter);
        }
        graph.disconnect();
    }

    // Returns false at the first step that fails or times out; whatever was made by then stays in
    // the members for the destructor to free.
    bool start (const char* inputSink, const char* outputSink)
    {
        if (! graph.connect ("Velmor loopback probe", 2000, true))
            return false;

        PipeWireGraph::Lock lock (graph);
        filter = pw_filter_new (graph.getCore(), "Velmor loopback probe",
                                pw_properties_new (PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "DSP", PW_KEY_NODE_NAME, "velmor_loopback_probe", nullptr));
        // The listener hook keeps a pointer to this table, not a copy, so the table has to outlive
        // start(); hence static.
        static const pw_filter_events events = [] { pw_filter_events e {}; e.version = PW_VERSION_FILTER_EVENTS;
                                                     e.process = [] (void* d, spa_io_position* p) { static_cast<PipeWireProbe*> (d)->process (p); };
                                                     // The state is stored before signal(), so the
                                                     // condition waited for in start() sees the new value
                                                     // when it is checked again.
                                                     e.state_changed = [] (void* d, pw_filter_state, pw_filter_state s, const char*)
                                                     { static_cast<PipeWireProbe*> (d)->state = (int) s; static_cast<PipeWireProbe*> (d)->graph.signal(); };
                                                     return e; }();
        pw_filter_add_listener (filter, &hook, &events, this);

        // The pointer returned for each port is the handle pw_filter_get_dsp_buffer() wants.
        // process() relies on the order: 0 is what goes in, 1 what comes out.
        for (int i = 0; i < 2; ++i)
            ports[(size_t) i] = pw_filter_add_port (filter, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 8,
                                                    pw_properties_new (PW_KEY_FORMAT_DSP, "32 bit float mono audio",
                                                                       PW_KEY_PORT_NAME, i == 0 ? "in" : "out", nullptr), nullptr, 0);

        if (pw_filter_connect (filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0
            || ! graph.waitUntil ([this] { return state == PW_FILTER_STATE_PAUSED || state == PW_FILTER_STATE_STREAMING; }, 5000))
            return false;

        auto node = pw_filter_get_node_id (filter);
        std::vector<PipeWireGraph::Port> mine;
        // The ports show up in the graph some time after the filter connects, so the list is
        // fetched anew at each check. A timeout is caught by the size test below.
        graph.waitUntil ([&] { mine = graph.portsOf (node, false); return mine.size() >= 2; }, 5000);
        auto* a = graph.findNode (inputSink);
        auto* b = graph.findNode (outputSink);

        if (mine.size() < 2 || a == nullptr || b == nullptr)
            return false;

        auto monitorLeft = [&] (uint32_t id) -> uint32_t
        {
            for (auto& p : graph.portsOf (id, true))
                if (p.monitor && p.channel == "FL")
                    return p.id;
            return 0;
        };

        const uint32_t from[2] = { monitorLeft (a->id), monitorLeft (b->id) };
        const uint32_t fromNode[2] = { a->id, b->id };

        for (int i = 0; i < 2; ++i)
        {
            // Without lingering, the links vanish with this client instead of staying behind in
            // the user's graph.
            auto* props = pw_properties_new ("object.linger", "false", nullptr);
            pw_properties_setf (props, PW_KEY_LINK_OUTPUT_NODE, "%u", fromNode[i]);
            pw_properties_setf (props, PW_KEY_LINK_OUTPUT_PORT, "%u", from[i]);
            pw_properties_setf (props, PW_KEY_LINK_INPUT_NODE, "%u", node);
            // The graph may list the two ports in either order. With "out" first, i = 0 picks
            // mine[1], which is "in", so each monitor still reaches its own input.
            pw_properties_setf (props, PW_KEY_LINK_INPUT_PORT, "%u", mine[(size_t) (mine[0].name == "in" ? i : 1 - i)].id);
            links.push_back (static_cast<pw_proxy*> (pw_core_create_object (graph.getCore(), "link-factory", PW_TYPE_INTERFACE_Link,
                                                                              PW_VERSION_LINK, &props->dict, 0)));
            // The create call only reads the dictionary, so the properties remain ours to free.
            pw_properties_free (props);
        }

        // Waits until the server has handled the link requests, so that they are not still queued
        // when start() returns.
        return graph.roundTrip (5000);
    }

    // Starts the figures afresh (between runs).
    void reset()
    {
        // Waits up to about 2 s for process() to clear the figures. If no graph cycle runs in that
        // time the request stays pending and the next cycle carries it out.
        resetRequested = true;
        for (int i = 0; i < 2000 && resetRequested.load(); ++i)
            usleep (1000);
    }

    Figures figures() const
    {
        Figures f;
        // process() stores an entry before it raises the count, so every entry below a count
        // loaded here is complete, even while the audio runs.
        auto nIn = std::min (inCount.load(), capacity), nOut = std::min (outCount.load(), capacity);
        std::vector<double> latencies;

        for (int i = 0; i < nOut; ++i)
        {
            auto t = outClicks[(size_t) i];
            // Finds the last click in at or before t. With clicks in at 1000 and 49000 and one out
            // at 3400, the delay is 2400 frames, 50 ms at 48 kHz. The true delay has to be shorter
            // than one click period, or a later click in is taken for the source.
            auto it = std::upper_bound (inClicks.begin(), inClicks.begin() + nIn, t);
            if (it != inClicks.begin() && t - *(it - 1) < clickPeriod)
                latencies.push_back ((double) (t - *(it - 1)) * 1000.0 / rate);
        }

        std::sort (latencies.begin(), latencies.end());
        if (! latencies.empty())
        {
            f.medianMs = latencies[latencies.size() / 2];
            f.maxMs = latencies.back();
        }

        // The pitch: the spacing of successive clicks out against the spacing of the same
        // clicks in. A pair whose spacing differs by more than 0.1 % holds a dropout, not a
        // pitch, and is left out (the gaps count it).
        double framesOut = 0, framesIn = 0;
        int pairs = 0;
        auto matchIn = [&] (int64_t t) -> int64_t
        {
            auto it = std::upper_bound (inClicks.begin(), inClicks.begin() + nIn, t);
            return it != inClicks.begin() && t - *(it - 1) < clickPeriod ? *(it - 1) : -1;
        };

        for (int i = 1; i < nOut; ++i)
        {
            auto a = matchIn (outClicks[(size_t) i - 1]), b = matchIn (outClicks[(size_t) i]);
            auto spacingOut = (double) (outClicks[(size_t) i] - outClicks[(size_t) i - 1]);
            auto spacingIn = (double) (b - a);

            // b > a also drops a pair whose second click found no match (-1) or whose clicks both
            // matched the same click in. With 48000 frames between clicks in, a spacing out of
            // 48005 counts and one of 48100 does not.
            if (a >= 0 && b > a && std::abs (spacingOut - spacingIn) < spacingIn * 1e-3)
            {
                framesOut += spacingOut;
                framesIn += spacingIn;
                ++pairs;
            }
        }

        // Summing before dividing weights each interval by its length. 480048 frames out against
        // 480000 in give +100 ppm: the clicks come out further apart than they went in.
        f.pitchPpm = framesIn > 0 ? (framesOut / framesIn - 1.0) * 1e6 : 0.0;
        f.pitchIntervals = pairs;
        f.clicksIn = nIn;
        f.clicksOut = nOut;
        f.dropouts = gaps.load();
        return f;
    }

private:
    // PipeWire's realtime thread.
    void process (spa_io_position* position)
    {
        if (position == nullptr)
            return;

        const auto n = (uint32_t) position->clock.duration;
        // The graph clock's running frame count is the common time base of both inputs, which
        // makes their click positions directly comparable.
        const auto start = (int64_t) position->clock.position;

        if (resetRequested.load())
        {
            inCount = 0;
            outCount = 0;
            gaps = 0;
            sinceIn = sinceOut = 1 << 30;
            energy = 0;
            windowFrames = 0;
            started = false;
            // Cleared last, so that reset() returns only after the counts are zero. The click
            // arrays need no clearing, as the counts bound what is read.
            resetRequested = false;
        }

        auto* in = static_cast<const float*> (pw_filter_get_dsp_buffer (ports[0], n));
        auto* out = static_cast<const float*> (pw_filter_get_dsp_buffer (ports[1], n));

        for (uint32_t j = 0; j < n; ++j)
        {
            // A missing buffer is read as silence, so on the output side it counts towards a gap.
            auto x = in != nullptr ? in[j] : 0.0f;
            auto y = out != nullptr ? out[j] : 0.0f;

            // The tone has to stay below 0.5 and the clicks rise above it. The hold-off of half a
            // period records a click that spans several samples only once.
            if (std::abs (x) > 0.5f && sinceIn > clickPeriod / 2)
            {
                if (auto k = inCount.load(); k < capacity) { inClicks[(size_t) k] = start + j; inCount = k + 1; }
                sinceIn = 0;
            }
            ++sinceIn;

            if (std::abs (y) > 0.5f && sinceOut > clickPeriod / 2)
            {
                if (auto k = outCount.load(); k < capacity) { outClicks[(size_t) k] = start + j; outCount = k + 1; }
                sinceOut = 0;
                started = true;
            }
            ++sinceOut;

            // Leaves out the click's frame and the 63 after it, whose energy could hide a gap.
            // Nothing is summed before the first click out, so the silence before the signal
            // arrives is no dropout.
            if (started && sinceOut > 64)   // the tone alone
            {
                energy += (double) y * y;
                if (++windowFrames == rate / 100)
                {
                    // A sine of peak level tone has an RMS of tone / √2, and a window under half
                    // of that is a gap. At 48 kHz a window is 480 frames, so one interruption of
                    // 100 ms adds about ten.
                    if (std::sqrt (energy / windowFrames) < 0.5 * tone / std::sqrt (2.0))
                        ++gaps;
                    energy = 0;
                    windowFrames = 0;
                }
            }
        }
    }

    static constexpr int capacity = 4096;
    int rate, clickPeriod;
    float tone;
    PipeWireGraph graph;
    pw_filter* filter = nullptr;
    spa_hook hook {};
    std::array<void*, 2> ports {};
    std::vector<pw_proxy*> links;
    int state = 0;

    std::array<int64_t, capacity> inClicks {}, outClicks {};
    std::atomic<int> inCount { 0 }, outCount { 0 }, gaps { 0 };
    std::atomic<bool> resetRequested { false };
    // From here on the fields belong to process() alone and need no atomics. The large start value
    // lets the very first click through.
    int64_t sinceIn = 1 << 30, sinceOut = 1 << 30;
    double energy = 0;
    int windowFrames = 0;
    bool started = false;
};
