/*
 * At each timer tick, compares the device's atomics with the values last logged and writes a line
 * only for what differs. Skips and overruns are running totals, so the difference from the
 * remembered total is what is new; the latency target and its raise are levels, logged when they
 * move. Frames become milliseconds through the device's sample rate.
 */
#include "PulseLatencyLog.h"

#include "Log.h"

void PulseAudioIODevice::LatencyLog::timerCallback()
{
    const auto rate = device.sampleRate;
    const auto count = device.skips.load();

    if (count != logged)
    {
        const auto frames = device.skippedFrames.load();
        // With 3 skips and 4800 frames logged before, 5 and 9600 now at 48000 Hz give 100 ms in 2
        // skips, 5 so far, 200 ms in all.
        velmor::logLine ("Velmor: PulseAudio: %.0f ms of input left out after a stall, in %d faded skip%s (%d so far, %.0f ms in all)",
                         1000.0 * (frames - loggedFrames) / rate, count - logged, count - logged == 1 ? "" : "s",
                         count, 1000.0 * frames / rate);
        // Keeps the values just logged, not a second load, so a skip counted meanwhile still shows
        // as a difference at the next tick.
        logged = count;
        loggedFrames = frames;
    }

    if (const auto overruns = device.overruns.load(); overruns != loggedOverruns)
    {
        const auto frames = device.overrunFrames.load();
        // The milliseconds are new since the last such line, the count is the total.
        velmor::logLine ("Velmor: PulseAudio: %.0f ms of the oldest input left out, faded: the output took nothing while the input "
                         "filled two seconds (%d captured pieces found the ring full so far)", 1000.0 * (frames - loggedOverrunFrames) / rate, overruns);
        loggedOverruns = overruns;
        loggedOverrunFrames = frames;
    }

    const auto target = device.targetLatency.load(), raise = device.targetRaise.load();

    // A target of zero is neither logged nor remembered, so coming back to the same target and
    // raise logs nothing.
    if (target > 0 && (target != loggedTarget || raise != loggedRaise))
    {
        if (raise > 0)
            velmor::logLine ("Velmor: PulseAudio: latency target %.1f ms in flight (%.0f ms above the streams' own after dropouts in a row)",
                             1000.0 * target / rate, 1000.0 * raise / rate);
        else
            velmor::logLine ("Velmor: PulseAudio: latency target %.1f ms in flight", 1000.0 * target / rate);
        loggedTarget = target;
        loggedRaise = raise;
    }

    // The decision's time marks it as new: the trace timer ticks every 250 ms and would otherwise
    // repeat a decision.
    if (const auto tick = device.decisionTime.load(); trace && tick != loggedTick)
    {
        // Bits: 1 adds the dropout, 2 the stall, 3 both.
        const auto what = device.decisionFlags.load();
        velmor::logLine ("Velmor: PulseAudio latency trace: at %.3f s, %d frames in flight, target %d frames; since the second's "
                         "last disturbance %d; skipped %d; capture rate %d Hz; dropouts %d with the input late, %d with its blocks written%s%s",
                         (double) tick / 1.0e6, device.averageLatency.load(), device.targetLatency.load(),
                         device.recentLatency.load(), device.decisionSkip.load(), device.captureRate.load(),
                         device.dropoutsInputLate.load(), device.dropoutsRelayLate.load(),
                         (what & 1) != 0 ? "; a dropout" : "", (what & 2) != 0 ? "; a stall" : "");
        loggedTick = tick;
    }
}
