/*
 * Runs one noise-reduction core per input channel, fades between the dry and the processed signal,
 * and learns a noise estimate from the first channel. Settings travel from the parameter set's
 * Values through applyParameter into the cache and coreValues, and on to the banks of cores the
 * processor still owns. A channel count or sample rate change builds a whole new bank; the audio
 * thread picks it up in acquireBank, and the old one is freed once that thread has moved on.
 * Learning requests reach the audio thread as counters, and results come back as snapshots.
 * Parameter changes take effect only after prepareToPlay has made cores, which then start from the
 * stored Values.
 */
#include "Bbdn3AudioProcessor.h"

#include "Log.h"
#include "NoiseFileText.h"
#include "Bbdn3AudioProcessorEditor.h"

#include <QuenvarBBDN.h>
#include <XmlText.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
    // The whole of curveValues is handed to a core as a bare pointer, so its length must be
    // exactly what the core reads.
    static_assert (coreCurveLength == QuenvarBBDN::curvePoints);

    // One row per numeric setting. The range is inclusive, and a value outside it is ignored, not
    // clipped. The two defaults are separate because a new core does not start from the
    // processor's defaults: Attenuation is 0 here but -40 in a fresh core.
    struct NumericParameter
    {
        const char* name;
        float minimum, maximum;
        float defaultValue;      // the processor's default
        float freshCoreValue;    // what a newly made core holds
        int coreIndex;           // -1: stored only
    };

    // Indexed by processor parameter; names only for the others.
    const NumericParameter numericParameters[] = {
        { "Threshold",   -60.0f, 60.0f,     0.0f,     0.0f,     QuenvarBBDN::thresholdOffsetParameter },
        { "Attenuation", -60.0f, 0.0f,      0.0f,     -40.0f,   QuenvarBBDN::attenuationParameter },
        { "Sharpness",   0.5f,   2.5f,      1.0f,     2.0f,     QuenvarBBDN::sharpnessParameter },
        { "Bandwidth",   0.5f,   2.5f,      1.85f,    1.0f,     QuenvarBBDN::bandwidthParameter },
        { "HF Cutoff",   11.0f,  30000.0f,  22050.0f, 21550.0f, QuenvarBBDN::hfCutoffParameter },
        { "LF Cutoff",   11.0f,  30000.0f,  24.0f,    500.0f,   QuenvarBBDN::lfCutoffParameter },
    };

    // With a core index of -1, applyParameter keeps these values in the cache and sends nothing.
    // Their fresh core value is never read, because rebuildCores resets just the six
    // corePositions.
    const NumericParameter dkParameters[] = {
        { "DKThreshold", 1.0f, 100.0f, 90.0f,  0.0f, -1 },
        { "DKOrder",     1.0f, 500.0f, 100.0f, 0.0f, -1 },
    };

    // The six parameters the cores take, in the order of numericParameters.
    constexpr BbdnPosition corePositions[] = { BbdnPosition::threshold, BbdnPosition::attenuation, BbdnPosition::sharpness,
                                               BbdnPosition::bandwidth, BbdnPosition::hfCutoff, BbdnPosition::lfCutoff };

    // Finds the table row by subtracting the first position of the run, so the enum order and the
    // row order must agree: bandwidth, three places after threshold, gives row 3. Returns null for
    // switches and commands, which callers use to tell the two kinds apart.
    const NumericParameter* numericParameter (BbdnPosition position)
    {
        const int n = positionNumber (position);

        if (n >= positionNumber (BbdnPosition::threshold) && n <= positionNumber (BbdnPosition::lfCutoff))
            return &numericParameters[n - positionNumber (BbdnPosition::threshold)];

        if (position == BbdnPosition::dkThreshold || position == BbdnPosition::dkOrder)
            return &dkParameters[n - positionNumber (BbdnPosition::dkThreshold)];

        return nullptr;
    }

    // Compares representations instead of values, so a NaN matches itself and is not sent again
    // and again, while 0 and -0 count as different.
    bool sameBits (float a, float b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    // The state block JUCE's copyXmlToBinary makes: magic, text length, UTF-8 text.
    constexpr juce::uint32 xmlStateMagic = 0x21324356;
}

// One core per channel, built, published and freed as a unit, so the audio thread never meets a
// half-replaced set.
struct Bbdn3AudioProcessor::CoreBank
{
    std::vector<std::unique_ptr<DSPplugin>> cores;
    // A core's output holds its input from at most its latency and one FFT frame (no
    // longer than the latency's four thirds) ago: after this many samples nothing from
    // before is left in it.
    juce::int64 warmUpSamples = 0;
};

// What learning has gathered so far, copied out for the message thread. The arrays have a fixed
// size so that the audio thread can fill them without allocating; only the first `bins` spectrum
// values are meaningful.
struct Bbdn3AudioProcessor::LearnSnapshot
{
    juce::uint32 generation = 0;
    juce::int64 samples = 0;
    int bins = 0;
    std::array<float, maxSpectrumValues> spectrum {};
    std::array<float, coreCurveLength> bark {};
};

// Frees, on the message thread, the banks the audio thread no longer uses.
class Bbdn3AudioProcessor::BankCollector : public juce::Timer,
                                           public juce::AsyncUpdater
{
public:
    // The async update carries a request over from another thread; the timer retries while the
    // audio thread still holds a retired bank.
    explicit BankCollector (Bbdn3AudioProcessor& p) : owner (p) {}
    ~BankCollector() override { cancelPendingUpdate(); }

    void timerCallback() override { owner.collectRetiredBanks(); }
    void handleAsyncUpdate() override { owner.collectRetiredBanks(); }

private:
    Bbdn3AudioProcessor& owner;
};

Bbdn3AudioProcessor::Bbdn3AudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo())
                                .withOutput ("Output", juce::AudioChannelSet::stereo())),
      collector (std::make_unique<BankCollector> (*this)),
      learnSnapshots (std::make_unique<SnapshotHandoff<LearnSnapshot>>())
{
    // A starting value for every slot; setDefaultParameters below overwrites the numeric ones.
    cache.fill (-1.0f);

    learnSnapshots->initialise ({});

    paramSet = std::make_unique<BBDNParamSet> (this);
    paramSet->buildFactoryPresets();
    setDefaultParameters();
}

// The timer stops first so that no learning run can finish during teardown. The collector goes
// before the banks it would visit, and the parameter set goes last because the steps before it may
// still rely on it.
Bbdn3AudioProcessor::~Bbdn3AudioProcessor()
{
    stopTimer();
    collector = nullptr;
    activeBank.store (nullptr);
    banks.clear();
    paramSet = nullptr;
}

const juce::String Bbdn3AudioProcessor::getParameterName (int index)
{
    const auto position = BbdnParam::positionOf (index);
    if (! position)
        return {};

    if (auto* parameter = numericParameter (*position))
        return parameter->name;

    switch (*position)
    {
        case BbdnPosition::bypass:   return "Bypass";
        case BbdnPosition::noise:    return "Noise";
        case BbdnPosition::dkBypass: return "DKBypass";
        case BbdnPosition::dkNoise:  return "DKNoise";
        default:                     return {};
    }
}

// Numeric settings come from the cache, which holds the last accepted value. For Bypass, 1 means
// that the module processes.
float Bbdn3AudioProcessor::getParameter (int index)
{
    const auto position = BbdnParam::positionOf (index);
    if (! position)
        return 0.0f;

    if (numericParameter (*position) != nullptr)
        return cache[(size_t) positionNumber (*position)];

    switch (*position)
    {
        case BbdnPosition::bypass:   return processingOn ? 1.0f : 0.0f;
        case BbdnPosition::noise:    return noiseListen ? 1.0f : 0.0f;
        case BbdnPosition::dkBypass: return dkBypass ? 1.0f : 0.0f;
        case BbdnPosition::dkNoise:  return dkNoise ? 1.0f : 0.0f;
        default:                     return 0.0f;
    }
}

void Bbdn3AudioProcessor::setParameter (int index, float value)
{
    // Indices the processor does not answer change nothing and are not reported.
    if (const auto position = BbdnParam::positionOf (index))
        setParameter (*position, value);
}

void Bbdn3AudioProcessor::setParameter (BbdnPosition position, float value)
{
    // Without cores the change is dropped here. Nothing is lost for settings held in the parameter
    // set's Values, since rebuildCores reads them all when cores are made.
    if (numCores == 0)
        return;

    applyParameter (position, value, false);
}

// Stores one setting, passes it to the cores where they take it, and reports it. `force` lets a
// value through that equals the cached one, which rebuildCores needs after resetting the cache.
void Bbdn3AudioProcessor::applyParameter (BbdnPosition position, float value, bool force)
{
    float reported = value;

    if (auto* parameter = numericParameter (position))
    {
        auto& cached = cache[(size_t) positionNumber (position)];
        // A NaN fails both comparisons and is refused like any value out of range. Attenuation 5
        // lies above its maximum of 0, so the cache and the cores keep what they had.
        const bool inRange = value >= parameter->minimum && value <= parameter->maximum;

        if (inRange && (force || value != cached))
        {
            cached = value;

            if (parameter->coreIndex >= 0)
                sendToCores (parameter->coreIndex, value);
        }
    }
    else if (position == BbdnPosition::bypass)
    {
        processingOn = value != 0.0f;
        publishBypass();
        // The report carries what the cores received, not the argument. Bypass 1 outside learning
        // sends them 0, so 0 is reported; during learning they hold 1 whatever was asked for.
        reported = coreValues[QuenvarBBDN::bypassParameter];
    }
    else if (position == BbdnPosition::noise)
    {
        // Only exactly 1 switches this on, as with the two DK switches below, whereas Bypass takes
        // any value but 0: 0.5 turns Bypass on and Noise off.
        noiseListen = value == 1.0f;
        sendToCores (QuenvarBBDN::differenceParameter, noiseListen ? 1.0f : 0.0f);
    }
    else if (position == BbdnPosition::dkBypass)
    {
        dkBypass = value == 1.0f;
    }
    else if (position == BbdnPosition::dkNoise)
    {
        dkNoise = value == 1.0f;
    }
    else if (position == BbdnPosition::resizeEditor)
    {
        if (openEditor != nullptr)
            openEditor->showCompactLayout();
    }

    reportParameterChange (position, reported);
}

// Derives the cores' bypass, the audio thread's two flags and the reported latency from
// processingOn and estimating. It must run after either of them changes and after a new bank is
// published.
void Bbdn3AudioProcessor::publishBypass()
{
    // Learning bypasses every core whatever the Bypass setting says; the setting returns
    // when learning ends.
    const bool pass = ! processingOn || estimating;
    sendToCores (QuenvarBBDN::bypassParameter, pass ? 1.0f : 0.0f);

    // Heard means the output takes the cores' signal; fed means they must keep receiving input.
    // Normal processing sets both, learning sets only fed, and with the module off and no learning
    // both are false.
    coresHeard.store (! pass, std::memory_order_release);
    coresFed.store (processingOn || estimating, std::memory_order_release);

    // The dry signal is not delayed, so the latency is 0 while it passes. Otherwise the newest
    // bank, the last in the list, supplies the figure.
    const int latency = pass || banks.empty() || banks.back()->cores.empty() ? 0 : banks.back()->cores.front()->getLatency();

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void Bbdn3AudioProcessor::sendToCores (int coreIndex, float value)
{
    // Every bank the audio thread may still run hears it; the audio thread sees the result
    // at its next frame, through the core's own hand-over.
    if (sameBits (value, coreValues[(size_t) coreIndex]))
        return;

    // Remembered even when no bank exists, because rebuildCores configures new cores from this
    // array.
    coreValues[(size_t) coreIndex] = value;

    for (auto& bank : banks)
        for (auto& core : bank->cores)
            core->setParameter (coreIndex, &value);
}

void Bbdn3AudioProcessor::reportParameterChange (BbdnPosition position, float value)
{
    // Positions from parameterCount upwards have no host parameter behind them, so listeners hear
    // nothing about those.
    if (positionNumber (position) < parameterCount)
        sendParamChangeMessageToListeners (positionNumber (position), value);
}

void Bbdn3AudioProcessor::setDefaultParameters()
{
    // Runs once per processor. The constructor makes the first call, so opening an editor later
    // does not reset the settings.
    if (defaultsSet)
        return;

    defaultsSet = true;

    using P = BbdnPosition;
    for (auto position : { P::threshold, P::attenuation, P::sharpness, P::bandwidth, P::hfCutoff, P::lfCutoff,
                           P::noise, P::bypass, P::dkThreshold, P::dkOrder, P::dkBypass, P::dkNoise })
    {
        if (auto* parameter = numericParameter (position))
        {
            setParameter (position, parameter->defaultValue);
            // setParameter returns early while there are no cores, so the default is written to
            // the cache directly. The flags after the loop are set for the same reason.
            cache[(size_t) positionNumber (position)] = parameter->defaultValue;
        }
        else
        {
            const float value = position == P::noise || position == P::dkNoise ? 0.0f : 1.0f;
            setParameter (position, value);
        }
    }

    noiseListen = false;
    processingOn = true;
    dkBypass = true;
    dkNoise = false;
}

// Converts the levels to the cores' curve and keeps a copy, from which rebuildCores fills cores
// made later. Unlike single values, the curve is sent without checking whether it changed.
void Bbdn3AudioProcessor::setEstimateCurve (const EstimateLevels& levels)
{
    const auto curve = toCoreCurve (levels);

    for (size_t i = 0; i < curveValues.size(); ++i)
        curveValues[i] = curve[i];

    for (auto& bank : banks)
        for (auto& core : bank->cores)
            core->setParameter (QuenvarBBDN::thresholdCurveParameter, curveValues.data());
}

void Bbdn3AudioProcessor::setCurrentProgram (int index)
{
    // A program is a level within the current mode, so changing programs never changes the mode.
    // Choosing the level already in force does nothing, as the call is not forced.
    if (paramSet != nullptr && index >= 0 && index < BBDNParamSet::levelCount)
        paramSet->setPresetMode (index, false);
}

void Bbdn3AudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channels = getTotalNumInputChannels();

    // Allocated here so that runCores can copy the dry signal without allocating on the audio
    // thread. It holds at least one channel and one sample even if the host announces none.
    dryBuffer.setSize (std::max (1, channels), std::max (1, maximumExpectedSamplesPerBlock), false, true, true);
    // Ten milliseconds: 480 samples at 48000 Hz. The minimum of 1 keeps the gain's divisor in
    // runCores above zero.
    fadeSamples = std::max (1, (int) std::lround (sampleRate * 0.01));

    // A changed sample rate also takes fresh cores: a core adopts a rate only while
    // nothing runs it.
    if (channels != numCores || (channels > 0 && sampleRate != lastSampleRate))
        rebuildCores (channels, sampleRate);
}

void Bbdn3AudioProcessor::rebuildCores (int channels, double sampleRate)
{
    // Must be set before the stored values are applied, and names the count prepareToPlay compares
    // with next time. With zero channels no bank is published and the audio passes through.
    numCores = channels;
    lastSampleRate = sampleRate;

    if (channels == 0)
    {
        publishBank (nullptr);
        return;
    }

    // The new cores hold their own initial settings; every stored value then goes to
    // them, whether or not it equals what the old cores had.
    for (auto position : corePositions)
    {
        const auto& parameter = *numericParameter (position);
        // A stored value outside its range is refused below; the cache and coreValues then still
        // match what the new cores hold.
        cache[(size_t) positionNumber (position)] = parameter.freshCoreValue;
        coreValues[(size_t) parameter.coreIndex] = parameter.freshCoreValue;
    }

    using P = BbdnPosition;
    const std::pair<P, const juce::Value*> stored[] = {
        { P::threshold, &paramSet->thresholdValue },     { P::attenuation, &paramSet->attenuationValue },
        { P::sharpness, &paramSet->sharpnessValue },     { P::bandwidth, &paramSet->bandwidthValue },
        { P::hfCutoff, &paramSet->hfCutoffValue },       { P::lfCutoff, &paramSet->lfCutoffValue },
        { P::bypass, &paramSet->bypassValue },           { P::noise, &paramSet->noiseValue },
        { P::dkThreshold, &paramSet->dkThresholdValue }, { P::dkOrder, &paramSet->dkOrderValue },
        { P::dkBypass, &paramSet->dkBypassValue },       { P::dkNoise, &paramSet->dkNoiseValue },
    };

    for (const auto& [position, value] : stored)
        applyParameter (position, (float) (double) value->getValue(), true);

    setEstimateCurve (paramSet->estimateDocument->getPointLevelsAsFloats());

    // The bank joins the list only when it is complete. The calls above therefore reached just the
    // older banks, and the new cores are configured from coreValues and curveValues.
    auto bank = std::make_unique<CoreBank>();

    for (int channel = 0; channel < channels; ++channel)
    {
        auto core = std::make_unique<QuenvarBBDN> (1);
        core->reset();
        core->setSampleRate ((float) sampleRate);
        bank->cores.push_back (std::move (core));
    }

    // Nothing else sees the bank yet: configure it directly.
    for (int k = 0; k < QuenvarBBDN::parameterCount; ++k)
    {
        // The curve needs a whole array instead of one float and follows separately. The other two
        // are commands, and sending them here would start or stop learning.
        if (k == QuenvarBBDN::thresholdCurveParameter || k == QuenvarBBDN::stopLearningParameter || k == QuenvarBBDN::startLearningParameter)
            continue;

        for (auto& core : bank->cores)
            core->setParameter (k, &coreValues[(size_t) k]);
    }

    for (auto& core : bank->cores)
        core->setParameter (QuenvarBBDN::thresholdCurveParameter, curveValues.data());

    // Latency plus a frame of at most four thirds of it makes seven thirds, which three latencies
    // cover. With a latency of 3072 the frame is at most 4096, together 7168, and the warm-up is
    // 9216 samples.
    bank->warmUpSamples = 3 * (juce::int64) bank->cores.front()->getLatency();
    publishBank (std::move (bank));
    // Applying the stored Bypass above could only see the old bank's latency. This second call
    // reads it from the bank just published.
    publishBypass();

    reportParameterChange (BbdnPosition::estimateChanged, 1.0f);
}

// Takes ownership before making the pointer visible, so the audio thread can never obtain a bank
// the list does not hold. Null withdraws the current bank.
void Bbdn3AudioProcessor::publishBank (std::unique_ptr<CoreBank> bank)
{
    auto* raw = bank.get();

    if (bank != nullptr)
        banks.push_back (std::move (bank));

    activeBank.store (raw, std::memory_order_seq_cst);
    collectRetiredBanks();
}

// Frees every bank that is neither published nor announced by the audio thread. Other threads only
// post a request, so destruction stays on the message thread.
void Bbdn3AudioProcessor::collectRetiredBanks()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        if (collector != nullptr)
            collector->triggerAsyncUpdate();

        return;
    }

    auto* active = activeBank.load (std::memory_order_seq_cst);
    // Both sides use sequentially consistent order: either this load sees the audio thread's
    // announcement, or that thread's second look at activeBank sees the replacement and drops the
    // old bank. Weaker ordering could let both miss.
    auto* inUse = bankInUse.load (std::memory_order_seq_cst);

    banks.erase (std::remove_if (banks.begin(), banks.end(),
                                 [&] (const auto& bank) { return bank.get() != active && bank.get() != inUse; }),
                 banks.end());

    if (collector == nullptr)
        return;

    const size_t current = active != nullptr ? 1 : 0;

    // Anything beyond the published bank is still in use. The announcement is not withdrawn when a
    // block ends, so a retired bank lives until a later block announces another one, and the timer
    // looks again every 100 ms.
    if (banks.size() > current)
        collector->startTimer (100);
    else
        collector->stopTimer();
}

Bbdn3AudioProcessor::CoreBank* Bbdn3AudioProcessor::acquireBank() noexcept
{
    // Announce the bank before using it, then check it is still the published one: the
    // message thread frees only banks that are neither published nor announced.
    auto* bank = activeBank.load (std::memory_order_seq_cst);

    for (;;)
    {
        // A bank swapped between the load and this store may already be freed, so it must not be
        // touched until the second load confirms it. A failed check repeats with the newer
        // pointer, which may be null.
        bankInUse.store (bank, std::memory_order_seq_cst);
        auto* again = activeBank.load (std::memory_order_seq_cst);

        if (again == bank)
            return bank;

        bank = again;
    }
}

// Carries out learning requests at a block boundary. Only core 0 learns, and the seen values make
// each request act once.
void Bbdn3AudioProcessor::applyPendingChanges (CoreBank& bank) noexcept
{
    auto& cores = bank.cores;

    const float none = 0.0f;
    // Start is handled before stop. If both arrive between two blocks, learning begins and ends at
    // once; in the other order the stop would find nothing to end and learning would run on.
    const auto start = learnStartRequest.load (std::memory_order_acquire);

    if (start != learnStartSeen)
    {
        learnStartSeen = start;
        audioLearning = true;
        audioLearnGeneration = start;
        learntSamples = 0;
        cores.front()->setParameter (QuenvarBBDN::startLearningParameter, &none);
    }

    const auto stop = learnStopRequest.load (std::memory_order_acquire);

    if (stop != learnStopSeen)
    {
        learnStopSeen = stop;

        if (audioLearning)
        {
            audioLearning = false;
            cores.front()->setParameter (QuenvarBBDN::stopLearningParameter, &none);
        }
    }
}

void Bbdn3AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int inputs = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int outputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    // Read once, so that the whole block follows one state even if the setting changes meanwhile.
    const bool heard = coresHeard.load (std::memory_order_acquire);
    const bool fed = coresFed.load (std::memory_order_acquire);

    auto* bank = acquireBank();

    if (bank != nullptr && ! bank->cores.empty())
    {
        // A different pointer means the cores were replaced, and the state kept for the old ones
        // no longer applies.
        if (bank != audioBank)
        {
            if (audioLearning)
            {
                // New cores while learning: core 0 of the new bank learns from here on.
                const float none = 0.0f;
                bank->cores.front()->setParameter (QuenvarBBDN::startLearningParameter, &none);
                learntSamples = 0;
            }

            // Fresh cores hold silence, as if they had heard it: nothing stale to wait out.
            fedSamples = bank->warmUpSamples;
            fadePosition = heard ? fadeSamples : 0;
        }

        audioBank = bank;
        applyPendingChanges (*bank);
    }

    const int channels = bank != nullptr ? std::min (inputs, (int) bank->cores.size()) : 0;

    // After switching off, the cores keep running until the fade has reached zero, which avoids a
    // click. Once they are skipped their history has a gap, so fedSamples restarts and the next
    // switch-on waits for a full warm-up.
    if (channels > 0 && (fed || heard || fadePosition > 0))
        runCores (*bank, buffer, channels, heard);
    else
        fedSamples = 0;

    if (bank != nullptr && ! bank->cores.empty() && audioLearning)
    {
        // Counts input samples since learning started on this bank; finishEstimate rejects a run
        // that is too short.
        learntSamples += numSamples;
        publishLearnSnapshot (*bank);
    }

    // Output channels without an input may hold leftovers from the host, so they are silenced.
    for (int channel = inputs; channel < outputs; ++channel)
        buffer.clear (channel, 0, numSamples);
}

// Processes the block in place, mixing in the dry signal while a fade or warm-up is under way. A
// block larger than announced is split to fit the dry buffer: with 512 prepared, 1200 samples run
// as 512, 512 and 176.
void Bbdn3AudioProcessor::runCores (CoreBank& bank, juce::AudioBuffer<float>& buffer, int channels, bool heard) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const auto warmUpSamples = bank.warmUpSamples;
    const bool dryFits = dryBuffer.getNumChannels() >= channels && dryBuffer.getNumSamples() > 0;
    const int capacity = dryFits ? dryBuffer.getNumSamples() : numSamples;

    for (int start = 0; start < numSamples;)
    {
        const int count = std::min (numSamples - start, capacity);
        // Fully faded in and warmed up, the dry copy would have no weight, so it is skipped.
        // Without room for a copy the cores also run directly and the fade jumps to its end.
        const bool onlyCores = heard && fadePosition == fadeSamples && fedSamples >= warmUpSamples;

        if (onlyCores || ! dryFits)
        {
            for (int channel = 0; channel < channels; ++channel)
            {
                float* samples = buffer.getWritePointer (channel, start);
                bank.cores[(size_t) channel]->processFloat (samples, samples, count);
            }

            fadePosition = heard ? fadeSamples : 0;
        }
        else
        {
            int position = fadePosition;

            for (int channel = 0; channel < channels; ++channel)
            {
                float* samples = buffer.getWritePointer (channel, start);
                float* dry = dryBuffer.getWritePointer (channel);
                std::copy (samples, samples + count, dry);
                bank.cores[(size_t) channel]->processFloat (samples, samples, count);

                // Every channel takes the same steps from the same position.
                position = fadePosition;

                for (int i = 0; i < count; ++i)
                {
                    // The warm-up can end inside a chunk: with 9000 of 9216 samples fed, the
                    // fade-in begins at sample 216. Until then the position moves towards dry.
                    if (heard && fedSamples + i >= warmUpSamples)
                        position = std::min (position + 1, fadeSamples);
                    else
                        position = std::max (position - 1, 0);

                    // Halfway, at 240 of 480, dry and processed signals weigh one half each; at 0
                    // the output is exactly the dry input.
                    const float gain = (float) position / (float) fadeSamples;
                    samples[i] = dry[i] + gain * (samples[i] - dry[i]);
                }
            }

            // Stored only after the last channel, since each one has to start from the same
            // position.
            fadePosition = position;
        }

        // Capped at the warm-up length, as only reaching it matters.
        fedSamples = std::min (fedSamples + count, warmUpSamples);
        start += count;
    }
}

// Called for every block while learning, so the message thread finds a recent result without
// waiting. The spare slot belongs to this thread until publish and must not be touched afterwards.
void Bbdn3AudioProcessor::publishLearnSnapshot (CoreBank& bank) noexcept
{
    auto& core = *bank.cores.front();
    auto& snapshot = learnSnapshots->spare();

    int bins = 0;
    core.getData (0, &bins);

    snapshot.generation = audioLearnGeneration;
    snapshot.samples = learntSamples;
    // Checked before the spectrum is copied, because the core writes that many values into a fixed
    // array. A count that does not fit becomes 0 and the copy is skipped.
    snapshot.bins = bins >= 0 && bins <= maxSpectrumValues ? bins : 0;

    if (snapshot.bins > 0)
        core.getData (1, snapshot.spectrum.data());

    core.getData (3, snapshot.bark.data());
    learnSnapshots->publish();
}

// Begins a learning run of about 250 ms, which timerCallback ends. A call during a run starts over
// under a new generation, and setting the timer again restarts the wait.
void Bbdn3AudioProcessor::startEstimate()
{
    std::puts ("Start Estimate");
    std::fflush (stdout);

    if (numCores == 0)
    {
        // Nothing to learn from before the processor is prepared: learning ends at once with
        // the result of hearing no audio, and no core made later starts out bypassed.
        std::puts ("Stop Estimate");
        std::fflush (stdout);
        estimating = false;
        publishBypass();
        paramSet->estimateValue = -100;
        return;
    }

    estimating = true;

    // The generation is the request itself and returns in each snapshot, tying a result to the run
    // that made it.
    learnStartRequest.store (++learnGeneration, std::memory_order_release);
    publishBypass();
    reportParameterChange (BbdnPosition::bypass, 1.0f);
    startTimer (250);
}

void Bbdn3AudioProcessor::timerCallback()
{
    if (! estimating)
        return;

    // The timer repeats by nature, so it is stopped to make it act once per run.
    stopTimer();
    std::puts ("Stop Estimate");
    std::fflush (stdout);
    estimating = false;

    if (numCores == 0)
    {
        // setParameter ignores calls without cores, so the end of learning is published directly.
        publishBypass();
        return;
    }

    learnStopRequest.fetch_add (1, std::memory_order_release);
    // Reads the newest snapshot without waiting for the audio thread to see the stop request, so
    // it also completes when no further block arrives.
    finishEstimate();

    // Whatever happened to the Bypass setting while learning now applies.
    setParameter (BbdnPosition::bypass, (float) (double) paramSet->bypassValue.getValue());
}

// Accepts the latest snapshot if it belongs to this run and carries a plausible signal, then
// writes its levels to the preset entry in force and to the estimate document. A rejected run
// leaves both unchanged and sets the estimate Value to -100.
void Bbdn3AudioProcessor::finishEstimate()
{
    const auto& snapshot = learnSnapshots->acquire();

    auto inRange = [] (float power)
    {
        const double level = 10.0 * std::log10 ((double) power);
        // A power of 0.001 gives -30 dB and passes. Silence gives minus infinity and fails, and so
        // does NaN, since both comparisons are then false.
        return level > -144.0 && level < 1.0;
    };

    // The order matters: the bin count is tested before element 100 is read, so that element was
    // really filled by this run.
    const bool heard = snapshot.generation == learnGeneration
                    && snapshot.samples >= minimumLearntSamples
                    && snapshot.bins > 100
                    && inRange (snapshot.spectrum[0])
                    && inRange (snapshot.spectrum[100]);

    if (! heard)
    {
        paramSet->estimateValue = -100;
        return;
    }

    auto& document = *paramSet->estimateDocument;
    document.spectrum.resize ((size_t) snapshot.bins);

    for (size_t i = 0; i < (size_t) snapshot.bins; ++i)
        document.spectrum[i] = (float) (10.0 * std::log10 ((double) snapshot.spectrum[i]));

    auto& entry = paramSet->currentEntry();

    for (size_t i = 0; i < (size_t) estimatePointCount; ++i)
    {
        // Clipped to -150 to 0 and stored twice, so that the entry and the document agree.
        const float level = juce::jlimit (-150.0f, 0.0f, snapshot.bark[i]);
        entry.estimate[i] = level;
        document.points[i].level = level;
    }

    paramSet->estimateName = entry.estimateName;
    // Counted last, so that listeners find the new levels in place. After a failed run -100
    // becomes -99, which is still a change.
    paramSet->estimateValue = (int) paramSet->estimateValue.getValue() + 1;
}

// Ownership of the editor passes to the caller, as JUCE expects. openEditor lets a resizeEditor
// request reach the window.
juce::AudioProcessorEditor* Bbdn3AudioProcessor::createEditor()
{
    auto* editor = new Bbdn3AudioProcessorEditor (*this);
    setDefaultParameters();
    openEditor = editor;
    return editor;
}

bool Bbdn3AudioProcessor::hasEditor() const
{
    return true;
}

void Bbdn3AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (paramSet == nullptr)
        return;

    // The block copyXmlToBinary makes, with the text as the settings files have it.
    if (const auto xml = paramSet->createXml())
    {
        const auto text = NoiseSettingsXml::toText (*xml, juce::XmlElement::TextFormat().singleLine());
        juce::MemoryOutputStream out (destData, false);
        out.writeInt ((int) xmlStateMagic);
        // The length leaves out the closing zero byte: a text of 500 bytes makes a block of 509,
        // with 8 for the two leading integers.
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }
}

// Reads a block in the layout getStateInformation writes. A wrong size or magic is ignored
// silently, while text that cannot be decoded, parsed or applied is logged, since the host
// interface has no return value for it.
void Bbdn3AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (paramSet == nullptr || data == nullptr || sizeInBytes <= 8)
        return;

    auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlStateMagic)
        return;

    // Read as signed, so a length of 2^31 or more turns negative and is refused below.
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return;

    // The text ends at its terminating zero, or at the end of the block.
    const size_t available = (size_t) std::min (sizeInBytes - 8, length);
    // The stored length is only an upper bound. Limiting it to the bytes present keeps the search
    // for the zero inside the block, even if the length claims more.
    const size_t textLength = strnlen (bytes + 8, available);

    juce::String text, error;
    auto result = NoiseFileText::bytesToText (bytes + 8, textLength, text);

    if (result.wasOk())
    {
        if (const auto root = NoiseSettingsXml::parse (text, error))
            result = paramSet->readXml (*root);
        else
            result = juce::Result::fail ("The saved state is not XML: " + error);
    }

    if (result.failed())
        velmor::logLine ("Quenvar: state not restored: %s", result.getErrorMessage().toRawUTF8());
}
