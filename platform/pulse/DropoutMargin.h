#pragma once

#include <algorithm>

// The margin a capture-to-playback path keeps beyond its latency target after the output ran
// dry at the server. A dropout shows that the machine held the path up for longer than the
// playback queue lasts; the latency the dropout left (the server's gap: nothing was dropped)
// is then kept as margin rather than walked back, so the next hold-up of that length is
// carried over. It is kept up to a ceiling, in whole requests of the playback stream, for as
// long as the machine goes on stalling longer than the queue alone would carry (a dropout, or
// a silence of the server's that only the margin outlasted), and heldSeconds after the last
// such stall it is given up a request every releaseSeconds (the capture rate takes the
// latency down with it). Beyond the ceiling the latency is walked back as ever; it climbs no
// higher than the longest stall, which the queue and all the latency waiting in it outlast.
class DropoutMargin
{
public:
    static constexpr int heldSeconds = 30, releaseSeconds = 4;

    void reset (int requestFrames, int ceilingFrames) noexcept
    {
        step = std::max (1, requestFrames);
        ceiling = std::max (0, ceilingFrames) / step * step;
        margin = 0;
        pending = false;
        quietSeconds = 0;
    }

    // Once a second: whether the output ran dry at the server in it, and whether the server
    // was silent for longer than the queue without the margin lasts.
    void second (bool dropout, bool stalledBeyondQueue) noexcept
    {
        pending = pending || dropout;
        quietSeconds = dropout || stalledBeyondQueue ? 0 : quietSeconds + 1;
    }

    // A dropout before the target was set is the start's own: not kept.
    void forgetDropout() noexcept { pending = false; }

    // Once a second that was measured undisturbed: the latency beyond the target, in frames.
    // Answers the margin now held on top of the target.
    int update (int excessFrames) noexcept
    {
        if (pending)
        {
            pending = false;
            // Whole requests, rounded up: a margin a little short of the stall would run
            // the queue dry again at the next one, by a little each time.
            margin = std::max (margin, std::min (ceiling, (std::max (0, excessFrames) + step - 1) / step * step));
        }
        else if (margin > 0 && quietSeconds >= heldSeconds && (quietSeconds - heldSeconds) % releaseSeconds == 0)
        {
            margin = std::max (0, margin - step);
        }

        return margin;
    }

    int held() const noexcept { return margin; }

private:
    int step = 1, ceiling = 0, margin = 0, quietSeconds = 0;
    bool pending = false;
};
