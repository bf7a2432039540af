#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The settings keys that follow the modules: "eqbypass", "nrbypass", "zyrbypass",
// "headphoneBypass" (1 = bypassed) and "maingain" (the output gain in dB). The module Values
// are the truth: whoever switches a module or moves the volume (a panel, a command, the
// status icon, the phone) sets the Value only, and one listener per key writes the key
// when the Value's change is heard. Message thread only.
class ModuleStateKeys final : private juce::Value::Listener
{
public:
    // Follows the modules the graph holds; writes the on/off keys at once, so that whatever
    // is lit from a key agrees with the audio from the start. "maingain" is written from the
    // first change on: until then it holds what the volume was restored from.
    explicit ModuleStateKeys (const juce::AudioProcessorGraph& graph);

    // Writes every key once more: a change made just before may not have been heard yet.
    ~ModuleStateKeys() override;

    void writeAll();

private:
    struct Key
    {
        const char* name;
        juce::var (*toSetting) (const juce::var& value);
        bool savedAtOnce;   // an on/off change is saved at once; the volume with the others
        juce::Value value;
    };

    void valueChanged (juce::Value& changed) override;
    static void write (const Key& key);

    std::vector<std::unique_ptr<Key>> keys;

    JUCE_DECLARE_NON_COPYABLE (ModuleStateKeys)
};
