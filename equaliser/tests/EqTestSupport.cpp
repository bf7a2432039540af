/*
 * Gives the equaliser tests a private environment, a core that records its calls, and ready-made
 * preset text. ScopedHome redirects environment variables and puts them back when it ends, so it
 * has to be created before the objects that read them. The recording cores made by one factory
 * share a single CoreLog, which the test keeps to see what the processor sent.
 */
#include "EqTestSupport.h"

#include "ParameterTables.h"

#include <cstdlib>

namespace EqTest
{
ScopedHome::ScopedHome()
{
    // createTempFile only picks an unused name; the folder itself is made by the next call.
    root = juce::File::createTempFile ("eqhome");
    root.createDirectory();
    set ("HOME", root.getFullPathName());
    set ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName());
    set ("XDG_DATA_HOME", root.getChildFile (".local/share").getFullPathName());
    set ("XDG_DOCUMENTS_DIR", root.getChildFile ("Documents").getFullPathName());
    set ("VELMOR_RESOURCES_DIR", juce::String (VELMOR_SOURCE_DIR) + "/resources");
}

ScopedHome::~ScopedHome()
{
    // Undone backwards because a variable can be saved twice: after useResources the resources
    // folder has two entries, and the older one, its value before the test, must be restored last.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->second == "\x01unset")
            ::unsetenv (it->first.c_str());
        else
            ::setenv (it->first.c_str(), it->second.c_str(), 1);
    }
    root.deleteRecursively();
}

void ScopedHome::set (const char* name, const juce::String& value)
{
    // Copied into the list before setenv runs, as that call may invalidate the pointer. The marker
    // keeps an unset variable apart from one set to an empty string.
    const char* old = std::getenv (name);
    saved.emplace_back (name, old != nullptr ? std::string (old) : std::string ("\x01unset"));
    ::setenv (name, value.toRawUTF8(), 1);
}

void ScopedHome::useResources (const juce::File& resources)
{
    set ("VELMOR_RESOURCES_DIR", resources.getFullPathName());
}

juce::File ScopedHome::dataFolder() const
{
    return root.getChildFile (".local/share/Tavik Studio");
}

juce::File ScopedHome::documentsFolder() const
{
    return root.getChildFile ("Documents");
}

// Leaves coresMade as it is, so that count runs over the whole life of the log.
void CoreLog::clear()
{
    std::lock_guard<std::mutex> l (lock);
    parameters.clear();
    resets = 0;
}

// Reads and empties the list under one lock, so no value is lost or returned twice; the reset
// count stays.
std::vector<std::pair<int, float>> CoreLog::take()
{
    std::lock_guard<std::mutex> l (lock);
    auto result = parameters;
    parameters.clear();
    return result;
}

void RecordingCore::processFloat (const float* in, float* out, int frames)
{
    // Read once, so a block comes out either wholly NaN or as a plain copy of its input.
    const bool nan = log->emitNaN;
    for (int i = 0; i < frames; ++i)
        out[i] = nan ? std::numeric_limits<float>::quiet_NaN() : in[i];
}

void RecordingCore::processDouble (const double* in, double* out, int frames)
{
    for (int i = 0; i < frames; ++i)
        out[i] = in[i];
}

void RecordingCore::reset()
{
    std::lock_guard<std::mutex> l (log->lock);
    ++log->resets;
}

void RecordingCore::setParameter (int index, const float* value)
{
    std::lock_guard<std::mutex> l (log->lock);
    log->parameters.emplace_back (index, *value);
}

// The factory and its cores share ownership of the log, so it stays valid however long they live.
WexaMEQAudioProcessor::CoreFactory recordingFactory (std::shared_ptr<CoreLog> log)
{
    return [log]
    {
        {
            std::lock_guard<std::mutex> l (log->lock);
            ++log->coresMade;
        }
        return std::make_unique<RecordingCore> (log);
    };
}

CParamValue& live (WexaMEQAudioProcessor& processor, EqPosition position)
{
    return *processor.getParameterSet()->at (position);
}

// Copies the values, so a snapshot taken before a change can be compared with one taken after it.
std::vector<juce::var> varsOf (const CParamSet& set)
{
    std::vector<juce::var> vars;
    for (const auto* value : set.values)
        vars.push_back (value->getValue());
    return vars;
}

void writeBytes (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // Written as UTF-8 without a byte order mark and with line endings untouched, so the file
    // holds just the given text.
    file.replaceWithText (text, false, false, nullptr);
}

juce::String presetText (const juce::String& name, double freq1, const juce::String& category)
{
    CParamSet set;
    set.name = name;
    set.category = category;
    set.processorName = "Tavik EQ";
    for (const auto& row : eqParameterTable)
    {
        auto* value = new CParamValue (row.index, 0, 0, 0, row.name, row.label);
        // Index 2 is the first band's frequency; the other values keep their table defaults.
        value->setValue (row.index == 2 ? juce::var (freq1) : row.defaultValue);
        set.values.add (value);
    }
    juce::String text;
    set.writeXml (text);
    return text;
}
}
