/*
 * Applies gain or mute, optional clipping and requantisation to the stream, then measures the
 * result for each input channel. Control arrives by two paths that end in atomics:
 * parameterChanged goes through applyParameter, while valueChanged refreshes the bypass flags and
 * then re-evaluates the requantize rule. processBlock loads those atomics near its start and works
 * on the cores prepareToPlay built, so prepareToPlay has to come first. Dither settings are held
 * both in the dither record and in the live cores, which lets rebuilt cores take over the stored
 * values.
 */
#include "TavikMeterAudioProcessor.h"

#include "AppServices.h"
#include "ParameterTables.h"
#include "SettingsKeys.h"
#include "TavikMeterAudioProcessorEditor.h"

#include <cmath>

namespace
{
    // A value as a finite double, or false when it holds none.
    bool finiteDouble (const juce::Value& value, double& result)
    {
        const double v = value.getValue();
        // Infinities and NaN are refused and result keeps its earlier value, so a caller has to
        // test the return before using it.
        if (! std::isfinite (v))
            return false;
        result = v;
        return true;
    }

    // Gain 0 gives exactly 1.0, which the comparisons with 1.0 elsewhere rely on to recognise
    // unity. Gain 5 gives 10^0.36, about 2.29.
    double gainFactorFor (double gain)
    {
        return std::pow (10.0, 0.072 * gain);
    }

    // Floats in [0.5, 1) are 2^-24 apart.
    static_assert ((double) TavikMeterAudioProcessor::clipSample < TavikMeterAudioProcessor::clipThreshold
                   && (double) (TavikMeterAudioProcessor::clipSample + 0x1p-24f) > TavikMeterAudioProcessor::clipThreshold,
                   "clipSample must be the largest float not above the clip threshold");
}

TavikMeterAudioProcessor::TavikMeterAudioProcessor()
{
    // During construction a virtual call resolves to this class's own version, so an override in a
    // derived class would not run here.
    createParameterSet();
}

TavikMeterAudioProcessor::~TavikMeterAudioProcessor()
{
    // The set is inherited and therefore outlives this destructor body, so its Values must drop
    // their pointers to this object first.
    if (parameterSet != nullptr)
    {
        parameterSet->at (MeterPosition::gainBypass)->removeListener (this);
        parameterSet->at (MeterPosition::hpBypass)->removeListener (this);
    }
    eqBypassWatch.removeListener (this);
    zyrBypassWatch.removeListener (this);
    nrBypassWatch.removeListener (this);
}

void TavikMeterAudioProcessor::initialise()
{
    if (! initialised)
        initialised = true;
}

CTavikError TavikMeterAudioProcessor::createParameterSet()
{
    static_assert (std::tuple_size_v<std::decay_t<decltype (outputStageParameterTable)>> == MeterParam::numValues);
    auto result = createParameterSetFromTable (outputStageParameterTable);
    parameterSet->processorName = {};
    parameterSet->at (MeterPosition::gainBypass)->addListener (this);
    // valueChanged has no branch for hpBypass; a change there just re-runs the requantize rule
    // with the current flags.
    parameterSet->at (MeterPosition::hpBypass)->addListener (this);
    return result;
}

void TavikMeterAudioProcessor::watchBypassValues (juce::Value* eqBypass, juce::Value* zyrBypass, juce::Value* nrBypass)
{
    // These flags are set before any state is read, because readNrBypassed chooses its source by
    // watchingNr.
    watchingEq = eqBypass != nullptr;
    watchingZyr = zyrBypass != nullptr;
    watchingNr = nrBypass != nullptr;

    // referTo keeps the listener registered on our own Value; a Value that watches nothing
    // refers to a fresh source of its own, which nothing else changes.
    eqBypassWatch.referTo (watchingEq ? *eqBypass : juce::Value());
    zyrBypassWatch.referTo (watchingZyr ? *zyrBypass : juce::Value());
    nrBypassWatch.referTo (watchingNr ? *nrBypass : juce::Value());

    // Adding a listener that is already registered has no effect, so repeated calls do not
    // multiply the callbacks.
    eqBypassWatch.addListener (this);
    zyrBypassWatch.addListener (this);
    nrBypassWatch.addListener (this);

    // The mirrors start from the modules' current state, so that the next change of any one
    // of them is judged against the others' real state; the rule itself waits for it.
    eqBypassed = watchingEq && readBool (eqBypassWatch);
    zyrBypassed = watchingZyr && readBool (zyrBypassWatch);
    nrBypassed = readNrBypassed();
}

float TavikMeterAudioProcessor::getLinearLevel (int channel) const noexcept
{
    // Before prepareToPlay the count is 0, so every index is refused here.
    if (channel < 0 || channel >= getNumLevels())
        return 0.0f;
    return levels[(size_t) channel].linearLevel.load (std::memory_order_relaxed);
}

void TavikMeterAudioProcessor::sendToRequantizers (int coreParameter, float value)
{
    // With no cores yet the loop does nothing; the value still reaches later cores because
    // applyParameter stores it in the dither record before calling this.
    std::lock_guard<std::mutex> lock (coresLock);
    for (auto& core : requantizers)
        core->setParameter (coreParameter, &value);
}

void TavikMeterAudioProcessor::parameterChanged (int id, juce::Value& value)
{
    // An Id outside the set is not applied, yet the change message below is still sent. The same
    // holds for a value that applyParameter refuses as not finite.
    if (const auto position = MeterParam::positionOf (id))
        applyParameter (*position, value);

    sendChangeMessage();
}

void TavikMeterAudioProcessor::applyParameter (MeterPosition position, const juce::Value& value)
{
    double v = 0.0;
    const bool finite = finiteDouble (value, v);

    switch (position)
    {
        case MeterPosition::gain:
            // The requantize flag is left alone here. processBlock runs the requantizers at any
            // gain other than unity anyway, so the flag then decides only whether the block is
            // clipped first.
            if (finite)
                gainFactor.store (gainFactorFor (v));
            break;

        case MeterPosition::ditherType:
            if (finite)
            {
                // Bounded so that its integer part is an int; the cores take 0 to 4 anyway.
                v = juce::jlimit (-1.0e9, 1.0e9, v);
                dither.type.store ((float) v);
                sendToRequantizers (TavikPCM::ditherTypeParameter, (float) v);
                // The cores get the fraction but this copy drops it: 0.5 is sent as 0.5 and kept
                // as 0, which counts as no dither in the test below.
                ditherType.store ((int) v);
                // This can switch requantize on but not off; switching it off is left to
                // applyRequantizeRule, which also weighs the other modules.
                if (ditherType.load() != 0 && gainFactor.load() != 1.0)
                    requantize.store (true);
            }
            break;

        case MeterPosition::ditherFrequency:
            if (finite)
            {
                dither.frequency.store ((float) v);
                sendToRequantizers (TavikPCM::shapingFrequencyParameter, (float) v);
            }
            break;

        case MeterPosition::ditherRelease:
            if (finite)
            {
                dither.release.store ((float) v);
                sendToRequantizers (TavikPCM::releaseParameter, (float) v);
            }
            break;

        case MeterPosition::gainBypass:
            // valueChanged writes the same flag from the same Value, so the order in which the two
            // callbacks arrive does not matter.
            muted.store ((bool) value.getValue());
            break;

        case MeterPosition::bitDepth:
            if (finite)
            {
                dither.bits.store ((float) v);
                sendToRequantizers (TavikPCM::bitsParameter, (float) v);
            }
            break;

        default:
            break;
    }
}

bool TavikMeterAudioProcessor::readBool (const juce::Value& value)
{
    return (bool) value.getValue();
}

// The noise reduction's Value says whether it processes; unwatched, its setting tells.
bool TavikMeterAudioProcessor::readNrBypassed() const
{
    // The senses are opposite: a watched Value of 1 means processing, so it is inverted, while a
    // nonzero setting means bypassed. With neither source the module counts as not bypassed.
    if (watchingNr)
        return ! readBool (nrBypassWatch);

    if (auto* services = AppServices::get())
        return (int) services->getSetting (SettingsKeys::nrbypass, 0) != 0;
    return false;
}

void TavikMeterAudioProcessor::valueChanged (juce::Value& value)
{
    // JUCE hands listeners a copy of the Value, so the sender is recognised by its shared source
    // and not by its address.
    if (watchingEq && value.refersToSameSourceAs (eqBypassWatch))
    {
        eqBypassed = readBool (value);
        // An unwatched noise reduction sends no notification, so its setting is read again
        // whenever the equaliser changes.
        nrBypassed = readNrBypassed();
    }
    else if (watchingZyr && value.refersToSameSourceAs (zyrBypassWatch))
    {
        zyrBypassed = readBool (value);
    }
    else if (parameterSet != nullptr && parameterSet->at (MeterPosition::gainBypass)->refersToSameSourceAs (value))
    {
        muted.store (readBool (value));
    }
    else if (watchingNr && value.refersToSameSourceAs (nrBypassWatch))
    {
        nrBypassed = readNrBypassed();
    }

    applyRequantizeRule();
}

void TavikMeterAudioProcessor::applyRequantizeRule()
{
    // The flag goes off only when all three modules are bypassed and dither does not meet a gain
    // other than unity. With all three bypassed, type 2 at factor 2.29 keeps it on, while type 2
    // at factor 1.0 lets it go off.
    const bool ditherAtGain = ditherType.load() != 0 && gainFactor.load() != 1.0;
    requantize.store (! zyrBypassed || ! eqBypassed || ! nrBypassed || ditherAtGain);
}

void TavikMeterAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;

    const int channels = getTotalNumInputChannels();
    const int prepared = juce::jlimit (0, maxChannels, channels);

    // The new cores are built outside the lock, so a parameter change on another thread waits only
    // for the swap. Afterwards these vectors hold the old cores, which are destroyed on return,
    // once the lock is released.
    std::vector<std::unique_ptr<TavikMeter>> newMeters;
    std::vector<std::unique_ptr<TavikPCM>> newRequantizers;

    for (int i = 0; i < prepared; ++i)
    {
        auto meter = std::make_unique<TavikMeter> (1);
        meter->reset();
        meter->setSampleRate ((float) newSampleRate);
        newMeters.push_back (std::move (meter));

        // The requantizers keep their own 44100 Hz design rate whatever the stream runs at.
        auto pcm = std::make_unique<TavikPCM> (1);
        pcm->reset();
        const float type = dither.type.load(), frequency = dither.frequency.load(),
                    release = dither.release.load(), bits = dither.bits.load(),
                    unityDb = 0.0f, requantiseOn = 1.0f;
        pcm->setParameter (TavikPCM::ditherTypeParameter, &type);
        pcm->setParameter (TavikPCM::shapingFrequencyParameter, &frequency);
        pcm->setParameter (TavikPCM::releaseParameter, &release);
        pcm->setParameter (TavikPCM::bitsParameter, &bits);
        pcm->setParameter (TavikPCM::gainParameter, &unityDb);
        pcm->setParameter (TavikPCM::requantiseParameter, &requantiseOn);
        newRequantizers.push_back (std::move (pcm));
    }

    // The two type fields start out different, 0 here and 2.0 in the dither record, so this brings
    // the integer copy into line with what the cores were given.
    ditherType.store ((int) dither.type.load());

    // The count drops to 0 before the records are cleared and is published again at the end, so
    // readers that see 0 get silence while the cores are replaced.
    numLevels.store (0, std::memory_order_release);
    for (auto& level : levels)
        level.linearLevel.store (0.0f, std::memory_order_relaxed);

    {
        std::lock_guard<std::mutex> lock (coresLock);
        meters.swap (newMeters);
        requantizers.swap (newRequantizers);
        // A wider layout than the cores cover leaves every block unchanged (see processBlock).
        preparedChannels = channels > maxChannels ? 0 : prepared;
    }

    numLevels.store (preparedChannels, std::memory_order_release);
}

void TavikMeterAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The meter's filters decay through denormal numbers after every sound, each costing many
    // times a normal one: in the silence that follows, the whole block took several times
    // its usual time for tens of seconds.
    juce::ScopedNoDenormals noDenormals;
    const int numInputs = getTotalNumInputChannels();
    // Leaving here skips gain, mute and metering alike, so the levels keep their last values. With
    // 18 inputs preparedChannels is 0, and every block takes this exit.
    if (preparedChannels < numInputs || numInputs > buffer.getNumChannels())
        return;

    const int n = buffer.getNumSamples();
    const bool isMuted = muted.load (std::memory_order_relaxed);
    const double gain = gainFactor.load (std::memory_order_relaxed);
    const bool clipAndRequantize = requantize.load (std::memory_order_relaxed);
    const bool runRequantizers = clipAndRequantize || gain != 1.0;

    // Mute takes precedence over gain, but a gain other than unity still sends the silent block
    // through the requantizers.
    if (isMuted)
        buffer.clear();
    else if (gain != 1.0)
        buffer.applyGain (0, n, (float) gain);

    // Clipping follows the gain and precedes the requantizers, so they receive samples within plus
    // or minus clipSample: 1.2 becomes 0.94406086 and -0.5 stays as it is.
    if (clipAndRequantize)
    {
        for (int ch = 0; ch < numInputs; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const float x = samples[i];
                // A sample that is not a number fails both tests and becomes -clipSample.
                samples[i] = x > clipSample ? clipSample : (x >= -clipSample ? x : -clipSample);
            }
        }
    }

    for (int ch = 0; ch < numInputs; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        if (runRequantizers)
            requantizers[(size_t) ch]->processFloat (samples, samples, n);
        // The meter comes last, so its reading includes gain, clipping and requantisation.
        meters[(size_t) ch]->processFloat (samples, samples, n);

        TavikMeter::Reading reading {};
        meters[(size_t) ch]->getData (TavikMeter::readingsData, &reading);
        // Decibels become a linear amplitude: 0 dB gives 1.0 and -20 dB gives 0.1.
        levels[(size_t) ch].linearLevel.store (std::pow (10.0f, 0.05f * reading.peakDb), std::memory_order_relaxed);
    }

    // Outputs without a matching input may hold leftover data and are silenced: with 2 inputs and
    // 4 outputs, channels 2 and 3 are cleared. The minimum keeps the loop inside a narrower
    // buffer.
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int ch = numInputs; ch < numOutputs; ++ch)
        buffer.clear (ch, 0, n);
}

juce::AudioProcessorEditor* TavikMeterAudioProcessor::createEditor()
{
    // Repeated calls are harmless, so each new editor can ask for initialisation. The caller takes
    // ownership of the returned editor.
    initialise();
    auto* editor = new TavikMeterAudioProcessorEditor (*this);
    editor->setViewMode (TavikMeterAudioProcessorEditor::Layout::strip);
    return editor;
}
