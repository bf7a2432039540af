/*
 * Turns a list of WAV paths into one filter file. Each response is compared with those already
 * accepted, then the set is sorted by rate, checked as a whole, encoded and written. Writing comes
 * after the checks, so refused inputs leave an existing output file as it was. The message holds
 * the reason on failure and a summary on success.
 */
#include "MakeFilter.h"

#include "FilterFile.h"

#include <algorithm>

namespace dap
{

bool makeFilter (const std::vector<std::string>& inputs, const std::string& output, std::string& message)
{
    if (inputs.empty() || inputs.size() > DAP_MAX_RATES)
    {
        message = "give between 1 and " + std::to_string (DAP_MAX_RATES) + " impulse responses";
        return false;
    }
    FilterSet filter;
    // Runs parallel to filter.responses, so names[i] is the file of response i. The sort below
    // reorders the responses alone, after which the two no longer match.
    std::vector<std::string> names;
    for (const std::string& input : inputs)
    {
        ImpulseResponse ir;
        const int result = readWavFile (input.c_str(), ir);
        if (result != DAP_OK)
        {
            message = input + ": " + errorText (result);
            return false;
        }
        // Rates must differ from all earlier ones, so the whole list is compared.
        for (size_t i = 0; i < filter.responses.size(); ++i)
        {
            if (filter.responses[i].sampleRate == ir.sampleRate)
            {
                message = input + ": another response, " + names[i] + ", has the same sample rate (" + std::to_string (ir.sampleRate) + " Hz)";
                return false;
            }
            if (filter.responses[i].channels != ir.channels)
            {
                message = input + ": " + std::to_string (ir.channels) + " channel(s), but " + names[i] + " has " + std::to_string (filter.responses[i].channels);
                return false;
            }
        }
        filter.responses.push_back (std::move (ir));
        names.push_back (input);
    }
    std::sort (filter.responses.begin(), filter.responses.end(),
               [] (const ImpulseResponse& a, const ImpulseResponse& b) { return a.sampleRate < b.sampleRate; });
    const int checked = checkFilterSet (filter);
    if (checked != DAP_OK)
    {
        message = errorText (checked);
        return false;
    }
    if (! writeFileAtomically (output, encodeFilter (filter), message))
        return false;

    message = output + ":";
    for (const auto& ir : filter.responses)
        message += " " + std::to_string (ir.sampleRate) + " Hz (" + std::to_string (ir.taps) + " taps)";
    // Index 0 exists because an empty input list was refused, and it speaks for the rest because
    // the channel counts agree.
    message += ", " + std::string (filter.responses[0].channels == 1 ? "mono" : "stereo");
    return true;
}

} // namespace dap
