// The program itself, started as its own process under the test display with a private
// sound server: start-up, the quit paths, the routing of the default output, the settings
// kept across a restart, and a tone through the chain restored from a settings file.
#include "DefaultChain.h"
#include "EqParameterMapping.h"
#include "BandFilterDesign.h"
#include "GraphTestSupport.h"
#include "InstanceLock.h"
#include "MessageLoop.h"
#include "PrivateDisplay.h"
#include "PrivateSoundServer.h"
#include "SinkTone.h"
#include "TestSoundServer.h"
#include "TavikAudioGraphProcessor.h"
#include "TavikMeterAudioProcessor.h"
#include "ToneAnalysis.h"
#include "WexaMEQAudioProcessor.h"
#include "CParamSet.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
    PrivateSoundServer* const& server = TestSoundServer::forAllTests();
    Display* windowManager = nullptr;

    // Stands in for a window manager where the program needs one: the atoms of the close
    // request exist before the program starts (JUCE offers the close protocol only then),
    // and they last while this connection is open.
    class WindowManagerEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            windowManager = XOpenDisplay (nullptr);
            if (windowManager != nullptr)
            {
                XInternAtom (windowManager, "WM_PROTOCOLS", False);
                XInternAtom (windowManager, "WM_DELETE_WINDOW", False);
                XFlush (windowManager);
            }
        }

        void TearDown() override
        {
            if (windowManager != nullptr)
                XCloseDisplay (windowManager);
        }
    };

    const auto* environment = ::testing::AddGlobalTestEnvironment (new WindowManagerEnvironment());

    juce::String defaultSink() { return PrivateSoundServer::pactl ({ "get-default-sink" }).trim(); }

    // An output described "USB Headset", as one of two identical headsets; unloaded with Unload.
    juce::String loadHeadset (const juce::String& name)
    {
        bool ok = false;
        return PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=" + name, "rate=48000",
                                            "sink_properties='device.description=\"USB Headset\"'" }, &ok).trim();
    }

    struct Unload
    {
        juce::String module;
        ~Unload() { if (module.isNotEmpty()) PrivateSoundServer::pactl ({ "unload-module", module }); }
    };

    // The settings of an earlier version that played on the second of two headsets, not
    // following the desktop.
    juce::StringPairArray secondHeadsetOfAnEarlierVersion()
    {
        juce::StringPairArray values;
        values.set ("audioDeviceState", "<DEVICESETUP deviceType=\"PulseAudio\" audioOutputDeviceName=\"USB Headset (2)\" "
                                        "audioInputDeviceName=\"TavikStream\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\"512\"/>");
        values.set ("devicefollowsystem", "0");
        return values;
    }

    // The lines ALSA prints when the sequencer, which lists MIDI devices, is opened on a
    // machine without one (as here, where /dev/snd/seq does not exist). The program uses no
    // MIDI and lists none, at the start or when the outputs change.
    juce::String sequencerLines (const juce::String& text)
    {
        juce::StringArray found;
        for (auto& line : juce::StringArray::fromLines (text))
            if (line.contains ("seq_hw.c") || line.contains ("/dev/snd/seq"))
                found.add (line);
        return found.joinIntoString ("\n");
    }

    // Where the default output comes to rest after the program has gone. PipeWire's session
    // manager makes a default that was set current a moment later; the program waits for that
    // within a bound, and a loaded machine can take longer. The default must come to the
    // expected output (the stand-in output unless told) and stay there (a session manager that put "TavikStream" back would be
    // seen here).
    juce::String defaultAfterQuit (const juce::String& expected = PrivateSoundServer::outputSink)
    {
        MessageLoop::waitFor ([&] { return defaultSink() == expected; });
        juce::Thread::sleep (300);
        return defaultSink();
    }

    // The process that made a window, as it says itself (0 when it does not).
    pid_t ownerOf (Display* display, Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        pid_t owner = 0;

        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                                &type, &format, &items, &remaining, &data) == Success && data != nullptr)
        {
            if (items == 1 && format == 32)
                owner = (pid_t) *reinterpret_cast<unsigned long*> (data);
            XFree (data);
        }

        return owner;
    }

    // The shown top-level windows named "Velmor Lumo+" of one process (of any with 0): other
    // test programs may show windows of that name on the same display.
    std::vector<Window> shownMainWindows (pid_t process)
    {
        std::vector<Window> found;
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return found;

        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XTextProperty name {};
                XWindowAttributes attributes {};
                if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
                {
                    if (juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems) == "Velmor Lumo+"
                        && XGetWindowAttributes (display, children[i], &attributes) != 0
                        && attributes.map_state == IsViewable
                        && (process == 0 || ownerOf (display, children[i]) == process))
                        found.push_back (children[i]);
                    XFree (name.value);
                }
            }
            XFree (children);
        }
        XCloseDisplay (display);
        return found;
    }

    // What a window manager sends when the user clicks a window's close button.
    void sendCloseRequest (Window window)
    {
        auto* display = XOpenDisplay (nullptr);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
        XCloseDisplay (display);
    }

    // A desktop helper (a window manager, a taskbar) with its chatter in a file of its own, so
    // that a failure's message is not lost behind it in the test's output.
    juce::StringArray loggedTo (const juce::File& log, const juce::StringArray& command)
    {
        juce::StringArray arguments { "sh", "-c", "exec \"$@\" >\"$0\" 2>&1", log.getFullPathName() };
        arguments.addArray (command);
        return arguments;
    }

    // The program, with its own configuration folder and its output in files.
    class AppProcess
    {
    public:
        explicit AppProcess (const juce::File& config) : folder (config) {}
        ~AppProcess() { stop (SIGKILL); }

        bool start()
        {
            static int runs = 0;
            ++runs;
            out = folder.getSiblingFile ("out-" + juce::String (runs) + ".log");
            err = folder.getSiblingFile ("err-" + juce::String (runs) + ".log");

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen (&actions, 2, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

            setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
            std::string path = juce::String (VELMOR_APP_PATH).toStdString();
            char* argv[] = { path.data(), nullptr };
            auto ok = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, environ) == 0;
            posix_spawn_file_actions_destroy (&actions);
            return ok;
        }

        // Waits for the exit; answers the exit code, or -1.
        int waitForExit (int timeoutMs = 60000)
        {
            int status = 0;
            if (pid <= 0 || ! MessageLoop::waitFor ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, timeoutMs))
                return -1;
            pid = -1;
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }

        // Answers the exit status as waitForExit does.
        int stop (int signalNumber)
        {
            if (pid <= 0)
                return -1;

            kill (pid, signalNumber);
            return waitForExit (60000);
        }

        // Leaves an ended process to waitForExit.
        bool isRunning()
        {
            siginfo_t info {};
            return pid > 0 && waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
        }
        // The standard error's start and its end: what went wrong late is seen past a flood of lines.
        juce::String errors() const
        {
            const auto text = err.loadFileAsString();
            return "windows " + juce::String ((int) shownMainWindows (pid).size()) + ", default " + defaultSink()
                 + ", settings " + settingsText().substring (0, 400) + "\n"
                 + (text.length() <= 6000 ? text : text.substring (0, 3000) + "\n[...]\n" + text.getLastCharacters (3000));
        }
        juce::String output() const { return out.loadFileAsString(); }

        // Window shown, default output on "TavikStream", settings saved after the start.
        bool waitUntilRunning()
        {
            // A program that ended ends the wait: its exit is the answer, not the hang ceiling.
            return MessageLoop::waitFor ([&] { return ! isRunning()
                                           || (! shownMainWindows (pid).empty() && defaultSink() == "TavikStream"
                                               && settingsText().contains ("name=\"launchStatus\" val=\"0\"")); })
                && isRunning();
        }

        juce::File settingsFile() const { return folder.getChildFile ("Tavik Studio/Velmor Lumo+.settings"); }
        juce::String settingsText() const { return settingsFile().loadFileAsString(); }

        std::unique_ptr<juce::XmlElement> settings() const { return juce::parseXML (settingsFile()); }

        juce::String setting (const juce::String& key) const
        {
            if (auto xml = settings())
                for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                    if (value->getStringAttribute ("name") == key)
                        return value->getStringAttribute ("val");
            return {};
        }

        juce::File folder, out, err;
        pid_t pid = -1;
    };

    void writeSettings (const juce::File& file, const juce::StringPairArray& values)
    {
        juce::XmlElement root ("PROPERTIES");
        for (auto& key : values.getAllKeys())
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", values[key]);
        }
        file.getParentDirectory().createDirectory();
        root.writeTo (file);
    }

    // The modules' settings as a user left them: the equaliser with a +6 dB presence band at
    // 1 kHz, the output stage's dither at another frequency.
    juce::StringPairArray changedModuleSettings()
    {
        GraphTest::StereoGraph chain;
        DefaultChain::build (chain.document, nullptr);
        auto& eq = *chain.node (DefaultChain::equaliserNode)->equaliser->getParameterSet();
        eq.at (EqParam::filter (0))->setValue ((int) bandPresence);
        eq.at (EqParam::order (0))->setValue (1);
        eq.at (EqParam::freq (0))->setValue (1000.0);
        eq.at (EqParam::boost (0))->setValue (6.0);
        auto& meter = *chain.node (DefaultChain::outputStageNode)->meter->getParameterSet();
        meter.at (MeterPosition::ditherFrequency)->setValue (8000.0);

        juce::String eqText, meterText;
        eq.writeXml (eqText);
        meter.writeXml (meterText);

        juce::StringPairArray values;
        values.set ("eqparams", eqText);
        values.set ("ditherparams", meterText);
        values.set ("eqbypass", "0");
        values.set ("nrbypass", "1");
        values.set ("zyrbypass", "1");
        values.set ("panelid", "5");
        return values;
    }

    // Every quarter-second window's fit of one channel, as cleanestFit weighs them, with the
    // extent of the loud part: what a failed level check needs to be understood.
    juce::String describeFits (const std::vector<float>& stereo, int channel, double frequency, float amplitude)
    {
        const auto [first, last] = ToneAnalysis::findActive (stereo, 0.05f);
        juce::String text;
        text << "channel " << channel << ": loud from frame " << (int64_t) first << " to " << (int64_t) last << " of "
             << (int64_t) stereo.size() / 2 << "\n";

        for (auto start = first + 2400; first >= 0 && start + 12000 < last - 2400; start += 6000)
        {
            const auto fit = ToneAnalysis::fitToneNear (stereo.data() + 2 * start + channel, 2, 12000, frequency, 48000.0);
            text << "  window at frame " << (int64_t) start << ": " << juce::String (ToneAnalysis::toDb (fit.amplitude / amplitude), 2)
                 << " dB, residual " << juce::String (fit.residualDb, 1) << " dB\n";
        }
        return text;
    }

    // Copies files and a note into a new folder in the working directory (the test's output
    // folder under ctest); answers the folder.
    juce::File keepEvidence (const juce::String& testName, const juce::Array<juce::File>& files, const juce::String& note)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory()
                                .getNonexistentChildFile (testName + "-failed-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"), {}, false);
        folder.createDirectory();
        for (auto& file : files)
            if (file.existsAsFile())
                file.copyFileTo (folder.getChildFile (file.getFileName()));
        folder.getChildFile ("fit.txt").replaceWithText (note);
        return folder;
    }

    struct AppOnPulseTest : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (server != nullptr && server->isRunning());
            ASSERT_EQ (defaultSink(), PrivateSoundServer::outputSink);
            config = server->getDirectory().getChildFile ("config-" + juce::String (++count));
            config.createDirectory();
        }

        void TearDown() override
        {
            PrivateSoundServer::pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
        }

        juce::File config;
        static inline int count = 0;
    };
}

TEST_F (AppOnPulseTest, QuitPathsPutTheDefaultBackAndStoreTheState)
{
    for (auto way : { "close button", "SIGTERM" })
    {
        SCOPED_TRACE (way);
        AppProcess app (config);
        ASSERT_TRUE (app.start());
        ASSERT_TRUE (app.waitUntilRunning()) << app.errors();

        if (juce::String (way) == "SIGTERM")
            kill (app.pid, SIGTERM);
        else
            // Repeated until the program ends: a request that arrives while the window is
            // still being mapped may be dropped, as with a real window manager.
            MessageLoop::waitFor ([&]
            {
                auto windows = shownMainWindows (app.pid);
                if (! windows.empty())
                    sendCloseRequest (windows.front());
                juce::Thread::sleep (1000);
                return ! app.isRunning();
            });

        EXPECT_EQ (app.waitForExit(), 0) << app.err.loadFileAsString().getLastCharacters (3000);
        EXPECT_EQ (defaultAfterQuit(), PrivateSoundServer::outputSink)
            << "what the program said:\n" << (app.output() + app.errors()).getLastCharacters (3000);
        EXPECT_FALSE ((app.output() + app.errors()).contains ("Could not set TavikStream Device.")) << "TavikStream was made the default";
        EXPECT_FALSE (app.err.loadFileAsString().contains ("X error ignored: BadAtom"))
            << "the program's own handler reports no X error JUCE causes by design\n" << app.err.loadFileAsString();

        for (auto key : { "mainWindowPos", "panelid", "audioDeviceState", "eqparams", "ditherparams", "zyrparams", "eqbypass", "nrbypass" })
            EXPECT_TRUE (app.setting (key).isNotEmpty()) << key;

        EXPECT_TRUE (app.setting ("audioDeviceState").contains ("audioInputDeviceName=\"TavikStream\""));
        EXPECT_EQ (app.setting ("launchStatus"), "0");
        // No MIDI listing at either start (the second restores the device the first stored).
        EXPECT_EQ (sequencerLines (app.output() + app.err.loadFileAsString()), "");
    }
}

// The remote service's library and the HTTP client are opened when they are first needed
// (pairing switched on, an update check): with the default settings a start loads neither,
// nor the libraries they bring.
TEST_F (AppOnPulseTest, ADefaultStartLoadsNeitherTheRemoteServiceNorTheHttpClient)
{
    AppProcess app (config);
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();

    std::ifstream mapsFile ("/proc/" + std::to_string (app.pid) + "/maps");
    const std::string maps ((std::istreambuf_iterator<char> (mapsFile)), std::istreambuf_iterator<char>());
    EXPECT_NE (maps.find ("libpulse"), std::string::npos) << "the program's map is read";

    for (auto library : { "libVelmorPlayer_sdk", "libcpprest", "libmicrohttpd", "libcurl" })
        EXPECT_EQ (maps.find (library), std::string::npos) << library << " is loaded";

    EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
}

// The start opens the audio device once. Each open makes the program's streams anew (a gap
// in the sound and a round of requests to the server), and the start's later steps ask for
// the set-up it opened. Told by the server, which names each stream made: one for playback,
// one for capture. The device is stored as the chosen one at the quit.
TEST_F (AppOnPulseTest, TheStartOpensTheAudioDeviceOnce)
{
    if (PrivateSoundServer::onPipeWire())
        GTEST_SKIP() << "the device is one node of the graph there; PulseAudio names its streams";

    const auto events = config.getSiblingFile (config.getFileName() + "-events.txt");
    Subprocess monitor ({ "sh", "-c", "exec stdbuf -oL pactl subscribe > \"$0\"", events.getFullPathName() });

    // The subscription is in place once it tells of a sink that comes and goes.
    ASSERT_TRUE (MessageLoop::waitFor ([&]
    {
        bool ok = false;
        const auto module = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=velmor_probe" }, &ok).trim();
        if (ok)
            PrivateSoundServer::pactl ({ "unload-module", module });
        return events.loadFileAsString().contains (" on sink #");
    })) << "pactl subscribe tells of the server's events";

    const auto before = events.loadFileAsString().length();
    AppProcess app (config);
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();
    MessageLoop::runFor (1500);

    const auto seen = events.loadFileAsString().substring (before);
    const auto made = [lines = juce::StringArray::fromLines (seen)] (const juce::String& kind)
    {
        int count = 0;
        for (auto& line : lines)
            count += line.startsWith ("Event 'new' on " + kind + " #") ? 1 : 0;
        return count;
    };
    EXPECT_EQ (made ("sink-input"), 1) << seen;
    EXPECT_EQ (made ("source-output"), 1) << seen;

    EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
    EXPECT_TRUE (app.setting ("audioDeviceState").contains ("audioInputDeviceName=\"TavikStream\"")) << app.setting ("audioDeviceState");
}

TEST_F (AppOnPulseTest, SecondStartIsRefusedAndAKilledRunIsRepairedAtTheNextStart)
{
    AppProcess first (config);
    ASSERT_TRUE (first.start());
    ASSERT_TRUE (first.waitUntilRunning()) << first.errors();

    AppProcess second (config.getSiblingFile (config.getFileName() + "-second"));
    ASSERT_TRUE (second.start());
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return second.errors().contains ("Velmor Lumo+ is already running. Only one instance is allowed."); }))
        << second.errors();
    EXPECT_TRUE (shownMainWindows (second.pid).empty());
    second.stop (SIGKILL);
    EXPECT_FALSE (second.settingsFile().exists()) << "the refused copy touches no settings";
    EXPECT_TRUE (first.isRunning());
    EXPECT_EQ (shownMainWindows (first.pid).size(), 1u);

    first.stop (SIGKILL);
    EXPECT_EQ (defaultSink(), "TavikStream") << "nothing ran to put it back";

    AppProcess next (config);
    ASSERT_TRUE (next.start());
    ASSERT_TRUE (next.waitUntilRunning()) << next.errors();
    next.stop (SIGTERM);
    EXPECT_EQ (defaultAfterQuit(), PrivateSoundServer::outputSink);
}

// A start while the copy before it is still quitting (it has marked the lock as leaving) waits
// for it rather than being refused: the new copy comes up, and the old one has put the
// default back and ended.
TEST_F (AppOnPulseTest, AStartWhileTheLastCopyQuitsComesUp)
{
    AppProcess first (config);
    ASSERT_TRUE (first.start());
    ASSERT_TRUE (first.waitUntilRunning()) << first.errors();

    const auto lockFile = InstanceLock::defaultLockFile();
    kill (first.pid, SIGTERM);
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return lockFile.loadFileAsString() == "leaving" || ! first.isRunning(); }))
        << "the quit marks the lock";

    AppProcess next (config);
    ASSERT_TRUE (next.start());
    EXPECT_EQ (first.waitForExit(), 0) << first.errors();
    EXPECT_TRUE (next.waitUntilRunning()) << next.errors();
    EXPECT_FALSE (next.errors().contains ("already running")) << next.errors();
    EXPECT_EQ (next.stop (SIGTERM), 0) << next.errors();
    EXPECT_EQ (defaultAfterQuit(), PrivateSoundServer::outputSink);
}

TEST_F (AppOnPulseTest, StoredSettingsShapeTheSoundAndSurviveARestart)
{
    const auto stored = changedModuleSettings();
    AppProcess app (config);
    writeSettings (app.settingsFile(), stored);
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();

    constexpr float amplitude = 0.25f;
    auto sourceFile = config.getChildFile ("tone.raw");
    auto recordingFile = config.getChildFile ("recording.raw");
    ASSERT_TRUE (ToneAnalysis::writeRaw (sourceFile, ToneAnalysis::makeStereoTone (48000.0, 1.5, 1000.0, amplitude, 1000.0, amplitude)));

    const juce::StringArray format { "--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=200" };
    juce::StringArray recordArgs { "parec", "-d", juce::String (PrivateSoundServer::outputSink) + ".monitor" };
    recordArgs.addArray (format);
    recordArgs.add (recordingFile.getFullPathName());
    Subprocess recorder (recordArgs);

    // Short tones until one comes through: the program's device may still be settling
    // after the window shows.
    auto playFile = [&] (const juce::File& file)
    {
        juce::StringArray playArgs { "pacat", "-d", "TavikStream" };
        playArgs.addArray (format);
        playArgs.add (file.getFullPathName());
        Subprocess playback (playArgs);
        return playback.waitForExit (60000) == 0;
    };

    auto probeFile = config.getChildFile ("probe.raw");
    ASSERT_TRUE (ToneAnalysis::writeRaw (probeFile, ToneAnalysis::makeStereoTone (48000.0, 0.3, 1000.0, amplitude, 1000.0, amplitude)));
    EXPECT_TRUE (MessageLoop::waitFor ([&]
    {
        playFile (probeFile);
        juce::Thread::sleep (300);
        return ToneAnalysis::findActive (ToneAnalysis::readRaw (recordingFile), 0.05f).first >= 0;
    })) << "audio flows through the program";

    // The measured tone, after the probe has died away.
    juce::Thread::sleep (1000);
    const auto offset = ToneAnalysis::readRaw (recordingFile).size();
    ASSERT_TRUE (playFile (sourceFile));

    std::vector<float> recording;
    EXPECT_TRUE (MessageLoop::waitFor ([&]
    {
        auto all = ToneAnalysis::readRaw (recordingFile);
        recording.assign (all.begin() + (long) std::min (offset, all.size()), all.end());
        auto [first, last] = ToneAnalysis::findActive (recording, 0.05f);
        return first >= 0 && (long) recording.size() / 2 - last > 24000;
    }));
    recorder.terminate();

    juce::String fits;
    for (int channel = 0; channel < 2; ++channel)
    {
        auto fit = ToneAnalysis::cleanestFit (recording, channel, 1000.0);
        EXPECT_NEAR (ToneAnalysis::toDb (fit.amplitude / amplitude), 6.0, 0.3) << channel << ": the stored boost";
        EXPECT_LT (fit.residualDb, -30.0) << channel;
        fits << describeFits (recording, channel, 1000.0, amplitude);
    }

    app.stop (SIGTERM);

    // A failure keeps its evidence beside the test's output: the sound server's folder goes
    // with the test program.
    if (HasFailure())
    {
        const auto kept = keepEvidence ("StoredSettingsShapeTheSoundAndSurviveARestart",
                                        { recordingFile, sourceFile, app.out, app.err, app.settingsFile() },
                                        "recording.raw: float32le, 2 channels, 48000 Hz; the part measured (frames below count "
                                            "from its start) begins at frame " + juce::String ((int64_t) offset / 2) + "\n" + fits + "\nthe sound server's log:\n"
                                            + server->getLog().getLastCharacters (20000));
        ADD_FAILURE() << "the recording and its fit are kept in " << kept.getFullPathName();
    }

    // What the program writes back names the processor; the values are what counts.
    auto withoutProcessorName = [] (const juce::String& text)
    {
        return text.upToFirstOccurrenceOf ("<ProcessorName>", false, false)
             + text.fromFirstOccurrenceOf ("</ProcessorName>", false, false);
    };

    for (auto& key : stored.getAllKeys())
        EXPECT_EQ (withoutProcessorName (app.setting (key)), withoutProcessorName (stored[key])) << key << " comes back as it was stored";
}

TEST_F (AppOnPulseTest, CorruptSettingsAreMovedAsideAndDefaultsUsed)
{
    AppProcess app (config);
    app.settingsFile().getParentDirectory().createDirectory();
    app.settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"eqbypass\" val=");
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();
    app.stop (SIGTERM);

    auto aside = app.settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.unreadable-*");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), "<PROPERTIES><VALUE name=\"eqbypass\" val=");

    // Said once in the window (every alert is also written to standard error).
    const auto log = app.err.loadFileAsString();
    const auto told = "The settings could not be read. Velmor Lumo+ starts with its default settings. The unreadable file was kept as \""
                      + aside[0].getFullPathName() + "\".";
    EXPECT_TRUE (log.contains (told)) << log;
    EXPECT_EQ (log.indexOf ("The settings could not be read."), log.lastIndexOf ("The settings could not be read.")) << log;
    EXPECT_EQ (app.setting ("eqbypass"), "0");
    EXPECT_EQ (app.setting ("nrbypass"), "1");
}

TEST_F (AppOnPulseTest, NoSoundServerMeansDriverMissing)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("PULSE_SERVER", {});
    setenv ("PULSE_SERVER", config.getChildFile ("no-server").getFullPathName().toRawUTF8(), 1);
    AppProcess app (config);
    const bool started = app.start();
    setenv ("PULSE_SERVER", saved.toRawUTF8(), 1);
    ASSERT_TRUE (started);

    EXPECT_TRUE (MessageLoop::waitFor ([&] { return app.output().contains ("TavikStream Driver missing."); })) << app.errors();
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return app.errors().contains ("TavikStream Driver missing. No PulseAudio or PipeWire sound server answers."); }))
        << app.errors();
    EXPECT_TRUE (shownMainWindows (app.pid).empty());
    app.stop (SIGKILL);
}

// Started where no display answers (an ssh session, a text console, an autostart before X):
// the program says so on standard error and ends with a non-zero status before it touches the
// sound server, so the default output stays where it was.
TEST_F (AppOnPulseTest, WithoutADisplayItSaysSoAndLeavesTheDefaultOutput)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    const auto modulesBefore = PrivateSoundServer::pactl ({ "list", "short", "modules" });

    for (const char* display : { (const char*) nullptr, "", ":4093" })
    {
        SCOPED_TRACE (display == nullptr ? "no DISPLAY" : display);
        AppProcess app (config);
        display == nullptr ? unsetenv ("DISPLAY") : setenv ("DISPLAY", display, 1);
        const bool started = app.start();
        setenv ("DISPLAY", saved.toRawUTF8(), 1);
        ASSERT_TRUE (started);

        EXPECT_EQ (app.waitForExit (30000), 1) << app.errors();
        EXPECT_TRUE (app.err.loadFileAsString().contains ("Velmor Lumo+ needs a graphical display")) << app.errors();
        EXPECT_EQ (defaultSink(), PrivateSoundServer::outputSink);
        EXPECT_EQ (PrivateSoundServer::pactl ({ "list", "short", "modules" }), modulesBefore) << "nothing loaded";
        EXPECT_FALSE (app.settingsFile().exists()) << "nothing written";
    }
}

namespace
{
    // The program's client window on a display, wherever a window manager put it (framed
    // windows are children of their frames, not of the root).
    Window findClientWindow (Display* display, Window parent, pid_t process)
    {
        Window root, above, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (display, parent, &root, &above, &children, &count) == 0)
            return 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XTextProperty name {};
            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                if (juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems) == "Velmor Lumo+"
                    && ownerOf (display, children[i]) == process)
                    found = children[i];
                XFree (name.value);
            }

            if (found == 0)
                found = findClientWindow (display, children[i], process);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    // The frame a window manager reports around a window (left, right, top, bottom), or none.
    std::vector<long> frameExtents (Display* display, Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<long> extents;

        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                                &type, &format, &items, &remaining, &data) == Success && data != nullptr)
        {
            if (items == 4 && format == 32)
                for (unsigned long i = 0; i < 4; ++i)
                    extents.push_back (reinterpret_cast<long*> (data)[i]);
            XFree (data);
        }

        return extents;
    }
}

// Under a real window manager (openbox) the frame (title bar, borders) comes on top of the
// window: the client area keeps the content's whole height, at a first start and at a start
// from a stored window state, as on a display without a window manager. (The limits behind it
// are checked on every page by app_window_tests.)
TEST_F (AppOnPulseTest, UnderAWindowManagerTheWindowHoldsItsWholeContent)
{
    PrivateDisplay bare, managed;
    ASSERT_NE (bare.display, nullptr);
    ASSERT_NE (managed.display, nullptr);

    const auto saved = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    struct RestoreDisplay { juce::String value; ~RestoreDisplay() { setenv ("DISPLAY", value.toRawUTF8(), 1); } } restore { saved };

    setenv ("DISPLAY", managed.name.toRawUTF8(), 1);
    Subprocess windowManager (loggedTo (config.getChildFile ("openbox.log"), { "openbox", "--sm-disable" }));
    ASSERT_TRUE (MessageLoop::waitFor ([&]
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty (managed.display, DefaultRootWindow (managed.display),
                                               XInternAtom (managed.display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                               XA_WINDOW, &type, &format, &items, &remaining, &data) == Success
                        && data != nullptr && items == 1;
        if (data != nullptr)
            XFree (data);
        return found;
    })) << "openbox runs";

    // The client area's height once the window shows.
    auto clientHeight = [&] (PrivateDisplay& desktop, bool framed) -> int
    {
        setenv ("DISPLAY", desktop.name.toRawUTF8(), 1);
        AppProcess app (config.getChildFile (framed ? "framed" : "bare"));
        app.folder.createDirectory();
        EXPECT_TRUE (app.start());
        Window client = 0;
        auto height = [&]
        {
            XWindowAttributes attributes {};
            XSync (desktop.display, False);
            return client != 0 && XGetWindowAttributes (desktop.display, client, &attributes) != 0 ? attributes.height : -1;
        };
        EXPECT_TRUE (MessageLoop::waitFor ([&]
        {
            client = findClientWindow (desktop.display, DefaultRootWindow (desktop.display), app.pid);
            XWindowAttributes attributes {};
            return client != 0 && XGetWindowAttributes (desktop.display, client, &attributes) != 0 && attributes.map_state == IsViewable
                && (! framed || frameExtents (desktop.display, client).size() == 4)
                && defaultSink() == "TavikStream";
        })) << app.errors();

        if (framed)
        {
            const auto extents = frameExtents (desktop.display, client);
            EXPECT_TRUE (extents.size() == 4 && extents[2] > 0) << "the window manager framed the window with a title bar";
        }

        juce::Thread::sleep (1500);   // the window manager and the program settle
        const auto first = height();

        EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
        return first;
    };

    // The second start under the window manager begins from the window state the first stored.
    const auto withoutFrame = clientHeight (bare, false);
    const auto withFrame = clientHeight (managed, true);
    const auto withFrameAgain = clientHeight (managed, true);
    windowManager.terminate();

    EXPECT_GE (withoutFrame, 500) << "the content and the menu bar";
    EXPECT_EQ (withFrame, withoutFrame);
    EXPECT_EQ (withFrameAgain, withoutFrame);
}

namespace
{
    bool windowManagerRuns (Display* display)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty (display, DefaultRootWindow (display),
                                               XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                               XA_WINDOW, &type, &format, &items, &remaining, &data) == Success
                        && data != nullptr && items == 1;
        if (data != nullptr)
            XFree (data);
        return found;
    }

    // Where a window's client area stands on the screen; nothing while it is not viewable.
    std::optional<juce::Point<int>> viewablePlace (Display* display, Window window)
    {
        XWindowAttributes attributes {};
        int x = 0, y = 0;
        Window child = 0;
        XSync (display, False);
        if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable
            || XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) == 0)
            return std::nullopt;
        return juce::Point<int> { x, y };
    }

    // What a pager or a taskbar sends to bring a window back and to the front.
    void activate (Display* display, Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;   // from a pager
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush (display);
    }
}

// Minimised through the window manager for longer than the program keeps a window's drawing
// image (three seconds), the window comes back where it stood, however it is brought back:
// activated as a pager or a taskbar does (_NET_ACTIVE_WINDOW), or mapped again as the status
// icon's Show does. Under two window managers, beside a taskbar (tint2) that gives the window
// a place for its button (_NET_WM_ICON_GEOMETRY), towards which openbox animates minimising;
// the window manager lists the window under its title.
TEST_F (AppOnPulseTest, RestoredAfterSecondsMinimisedTheWindowKeepsItsPlace)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    const auto savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    struct RestoreEnvironment
    {
        juce::String display, home;
        ~RestoreEnvironment() { setenv ("DISPLAY", display.toRawUTF8(), 1); setenv ("HOME", home.toRawUTF8(), 1); }
    } restore { saved, savedHome };

    const std::vector<juce::StringArray> managers { { "openbox", "--sm-disable" }, { "fluxbox" } };
    for (const auto& manager : managers)
    {
        SCOPED_TRACE (manager[0]);
        PrivateDisplay screen;
        ASSERT_NE (screen.display, nullptr);
        auto* d = screen.display;
        setenv ("DISPLAY", screen.name.toRawUTF8(), 1);

        // The window manager and the taskbar keep their files in a home of their own.
        const auto home = config.getChildFile ("home-" + manager[0]);
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        Subprocess windowManager (loggedTo (config.getChildFile (manager[0] + ".log"), manager));
        ASSERT_TRUE (MessageLoop::waitFor ([&] { return windowManagerRuns (d); })) << manager[0] << " runs";
        Subprocess taskbar (loggedTo (config.getChildFile ("tint2-" + manager[0] + ".log"), { "tint2" }));
        setenv ("HOME", savedHome.toRawUTF8(), 1);

        AppProcess app (config.getChildFile ("restored-" + manager[0]));
        app.folder.createDirectory();
        ASSERT_TRUE (app.start());
        Window client = 0;
        ASSERT_TRUE (MessageLoop::waitFor ([&]
        {
            client = findClientWindow (d, DefaultRootWindow (d), app.pid);
            return viewablePlace (d, client).has_value() && frameExtents (d, client).size() == 4 && defaultSink() == "TavikStream";
        })) << app.errors();

        juce::Thread::sleep (1500);   // the window manager, the taskbar and the program settle
        const auto place = viewablePlace (d, client);
        ASSERT_TRUE (place.has_value());

        // The window manager's list of windows, which taskbars and pagers show, has the
        // window under its title.
        {
            juce::ChildProcess windowList;
            ASSERT_TRUE (windowList.start (juce::StringArray { "wmctrl", "-l" }));
            const auto listed = windowList.readAllProcessOutput();
            const auto id = juce::String::formatted ("0x%.8lx", (unsigned long) client);
            bool titled = false;
            for (auto& line : juce::StringArray::fromLines (listed))
                titled = titled || (line.startsWith (id) && line.endsWith (" Velmor Lumo+"));
            EXPECT_TRUE (titled) << "window " << id << " in\n" << listed;
        }

        for (const bool byActivation : { true, false })
        {
            SCOPED_TRACE (byActivation ? "activated" : "mapped");
            XIconifyWindow (d, client, DefaultScreen (d));
            XFlush (d);
            ASSERT_TRUE (MessageLoop::waitFor ([&] { return ! viewablePlace (d, client).has_value(); })) << "minimised";
            juce::Thread::sleep (5000);

            if (byActivation)
                activate (d, client);
            else
                XMapWindow (d, client);
            XFlush (d);

            ASSERT_TRUE (MessageLoop::waitFor ([&] { return viewablePlace (d, client).has_value(); })) << "restored";
            juce::Thread::sleep (2000);   // the program draws the window again and settles
            const auto now = viewablePlace (d, client);
            ASSERT_TRUE (now.has_value());
            EXPECT_EQ (now->x, place->x);
            EXPECT_EQ (now->y, place->y);
        }

        EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
        taskbar.terminate();
        windowManager.terminate();
    }
}

TEST_F (AppOnPulseTest, MissingTavikStreamIsLoadedForTheRunAndUnloadedAtQuit)
{
    auto moduleOfStream = []
    {
        for (auto& line : juce::StringArray::fromLines (PrivateSoundServer::pactl ({ "list", "short", "modules" })))
            if (line.contains ("module-null-sink") && (line.contains ("sink_name=TavikStream ") || line.contains ("sink_name=\"TavikStream\"")))
                return line.upToFirstOccurrenceOf ("\t", false, false);
        return juce::String();
    };

    auto preloaded = moduleOfStream();
    ASSERT_TRUE (preloaded.isNotEmpty());
    PrivateSoundServer::pactl ({ "unload-module", preloaded });
    ASSERT_TRUE (moduleOfStream().isEmpty());

    AppProcess app (config);
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();
    EXPECT_TRUE (moduleOfStream().isNotEmpty());

    app.stop (SIGTERM);
    EXPECT_TRUE (moduleOfStream().isEmpty()) << "what the program loaded goes with it";
    EXPECT_EQ (defaultAfterQuit(), PrivateSoundServer::outputSink);

    PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=TavikStream", "rate=48000",
                                 "sink_properties=device.description=TavikStream" });
}

// Recovery of the audio path while the program runs: the stand-in output unplugged and
// plugged back, the sound server restarted, the output used last missing at the start.
// Each waits for the tone at the stand-in output and watches, all along, that no stream
// of the program ever plays into "TavikStream". Written against the server only through
// pactl and restart(), so any server with the pulse protocol can stand behind them.
namespace
{
    constexpr double toneRate = 48000.0;

    const juce::StringArray rawFormat { "--raw", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=50" };

    juce::var pactlJson (const juce::StringArray& arguments)
    {
        juce::StringArray all { "--format=json" };
        all.addArray (arguments);
        return juce::JSON::parse (PrivateSoundServer::pactl (all));
    }

    // On PipeWire the program plays through its own node, linked by itself rather than
    // shown as a playback stream: the links from its node into "TavikStream".
    juce::String pipeWireLinksIntoStream()
    {
        auto objects = juce::JSON::parse (PrivateSoundServer::runTool ({ "pw-dump" }));
        auto* list = objects.getArray();
        if (list == nullptr)
            return {};

        juce::Array<int> ours;
        int stream = -1;
        for (auto& o : *list)
            if (o["type"].toString() == "PipeWire:Interface:Node")
            {
                auto name = o["info"]["props"]["node.name"].toString();
                if (name == "velmor_lumo")
                    ours.add ((int) o["id"]);
                else if (name == "TavikStream")
                    stream = (int) o["id"];
            }

        juce::String found;
        for (auto& o : *list)
            if (o["type"].toString() == "PipeWire:Interface:Link" && stream >= 0
                && ours.contains ((int) o["info"]["output-node-id"]) && (int) o["info"]["input-node-id"] == stream)
                found << "link " << o["id"].toString() << " into TavikStream; ";
        return found;
    }

    // Polls the server's playback streams: a stream of the program on "TavikStream" would
    // feed its output back into its input.
    class FeedbackWatch
    {
    public:
        FeedbackWatch() : thread ([this] { run(); }) {}
        ~FeedbackWatch() { stopNow(); }

        void stopNow()
        {
            stopping = true;
            if (thread.joinable())
                thread.join();
        }

        juce::String violations() const { const std::lock_guard<std::mutex> lock (mutex); return found; }
        int polls() const { return count.load(); }

    private:
        void run()
        {
            while (! stopping)
            {
                juce::String streamIndex;
                auto sinks = pactlJson ({ "list", "sinks" });
                if (auto* list = sinks.getArray())
                    for (auto& sink : *list)
                        if (sink["name"].toString() == "TavikStream")
                            streamIndex = sink["index"].toString();

                auto inputs = pactlJson ({ "list", "sink-inputs" });
                if (auto* list = inputs.getArray())
                    for (auto& input : *list)
                        if (input["properties"]["application.name"].toString().startsWith ("Velmor Lumo+")
                            && streamIndex.isNotEmpty() && input["sink"].toString() == streamIndex)
                        {
                            const std::lock_guard<std::mutex> lock (mutex);
                            found << "stream " << input["index"].toString() << " on TavikStream; ";
                        }

                if (PrivateSoundServer::onPipeWire())
                    if (auto links = pipeWireLinksIntoStream(); links.isNotEmpty())
                    {
                        const std::lock_guard<std::mutex> lock (mutex);
                        found << links;
                    }

                ++count;
                juce::Thread::sleep (100);
            }
        }

        std::atomic<bool> stopping { false };
        std::atomic<int> count { 0 };
        mutable std::mutex mutex;
        juce::String found;
        std::thread thread;
    };

    // A tone played into a sink (the default when none is named), as any application plays,
    // until the test stops it, however long the program takes to start.
    struct TonePlayer
    {
        TonePlayer (const juce::File& folder, const juce::String& sink)
        {
            process.start (SinkTone::endlessPlayback (SinkTone::toneSecond (folder), sink));
        }

        Subprocess process;
    };

    // Records an output's monitor (the stand-in output's unless told) from now on; knows when
    // it started.
    struct OutputRecorder
    {
        explicit OutputRecorder (const juce::File& folder, const juce::String& sink = PrivateSoundServer::outputSink)
        {
            static int runs = 0;
            file = folder.getChildFile ("output-" + juce::String (++runs) + ".raw");
            startedMs = juce::Time::getMillisecondCounterHiRes();
            juce::StringArray args { "parec", "-d", sink + ".monitor" };
            args.addArray (rawFormat);
            args.add (file.getFullPathName());
            process.start (args);
        }

        // Wall-clock time (ms counter) at which the tone first shows, or a negative number.
        double toneArrivalMs() const
        {
            auto [first, last] = ToneAnalysis::findActive (ToneAnalysis::readRaw (file), 0.05f);
            juce::ignoreUnused (last);
            return first < 0 ? -1.0 : startedMs + 1000.0 * (double) first / toneRate;
        }

        bool waitForTone() const
        {
            return MessageLoop::waitFor ([&] { return toneArrivalMs() >= 0; });
        }

        // Frames recorded so far.
        long frames() const { return (long) (file.getSize() / (2 * sizeof (float))); }

        juce::File file;
        double startedMs = 0;
        Subprocess process;
    };

    juce::String moduleOfOutput()
    {
        for (auto& line : juce::StringArray::fromLines (PrivateSoundServer::pactl ({ "list", "short", "modules" })))
            if (line.contains ("module-null-sink") && line.contains ("sink_name=" + juce::String (PrivateSoundServer::outputSink)))
                return line.upToFirstOccurrenceOf ("\t", false, false);
        return {};
    }

    bool plugOutput()
    {
        bool ok = false;
        PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=" + juce::String (PrivateSoundServer::outputSink),
                                     "rate=48000", "sink_properties=device.description=" + juce::String (PrivateSoundServer::outputDescription) }, &ok);
        return ok;
    }

    bool sinkExists (const juce::String& name)
    {
        return PrivateSoundServer::pactl ({ "list", "short", "sinks" }).contains (name + "\t");
    }
}

TEST_F (AppOnPulseTest, UnpluggedOutputPausesAndPlaysAgainWhenPluggedBack)
{
    // Unplugging is unloading the stand-in output's module.
    AppProcess app (config);
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();
    FeedbackWatch watch;
    TonePlayer tone (config, "TavikStream");

    {
        OutputRecorder before (config);
        ASSERT_TRUE (before.waitForTone()) << "the tone plays before the unplug\n" << app.errors();
    }

    auto module = moduleOfOutput();
    ASSERT_TRUE (module.isNotEmpty());
    PrivateSoundServer::pactl ({ "unload-module", module });
    ASSERT_FALSE (sinkExists (PrivateSoundServer::outputSink));

    // The only output is gone: the program waits, and never turns to its own input.
    const auto pollsBefore = watch.polls();
    MessageLoop::waitFor ([&] { return watch.polls() >= pollsBefore + 10; });
    EXPECT_TRUE (app.isRunning());
    EXPECT_EQ (defaultSink(), "TavikStream");

    ASSERT_TRUE (plugOutput());
    const auto pluggedMs = juce::Time::getMillisecondCounterHiRes();
    OutputRecorder after (config);
    ASSERT_TRUE (after.waitForTone()) << "the tone comes back\n" << app.errors();
    const auto seconds = (after.toneArrivalMs() - pluggedMs) / 1000.0;
    // Printed for the reader; how soon the tone comes back is a benchmark's figure.
    std::printf ("tone back %.2f s after the output was plugged in\n", seconds);

    watch.stopNow();
    EXPECT_EQ (watch.violations(), "");
    EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
    EXPECT_EQ (defaultAfterQuit(), PrivateSoundServer::outputSink);
    EXPECT_EQ (sequencerLines (app.output() + app.err.loadFileAsString()), "") << "the outputs changed twice";
}

namespace
{
    // The longest stretch without the tone (10 ms windows under half its level) after it
    // first shows, in milliseconds.
    double longestGapMs (const std::vector<float>& stereo)
    {
        const int window = (int) toneRate / 100;
        const auto frames = (long) stereo.size() / 2;
        long first = -1, gapFrames = 0, longest = 0;

        for (long start = 0; start + window <= frames; start += window)
        {
            double energy = 0;

            for (long i = start; i < start + window; ++i)
                energy += (double) stereo[(size_t) (2 * i)] * stereo[(size_t) (2 * i)];

            const bool tone = std::sqrt (energy / window) > 0.5 * 0.25 / std::sqrt (2.0);

            if (tone)
            {
                first = first < 0 ? start : first;
                gapFrames = 0;
            }
            else if (first >= 0)
                longest = std::max (longest, gapFrames += window);
        }

        return 1000.0 * (double) longest / toneRate;
    }

    // The source (by name) each recording or the sink each playback stream of a process is on.
    juce::String deviceOfStreamOf (pid_t process, bool recording)
    {
        auto names = juce::StringArray::fromLines (PrivateSoundServer::pactl ({ "list", "short", recording ? "sources" : "sinks" }));
        auto listing = juce::StringArray::fromLines (PrivateSoundServer::pactl ({ "list", recording ? "source-outputs" : "sink-inputs" }));
        juce::String device;

        for (auto& line : listing)
        {
            auto trimmed = line.trim();

            if (trimmed.startsWith (recording ? "Source:" : "Sink:"))
            {
                auto index = trimmed.fromFirstOccurrenceOf (":", false, false).trim();
                device = {};

                for (auto& entry : names)
                    if (entry.upToFirstOccurrenceOf ("\t", false, false) == index)
                        device = entry.fromFirstOccurrenceOf ("\t", false, false).upToFirstOccurrenceOf ("\t", false, false);
            }
            else if (trimmed == "application.process.id = \"" + juce::String (process) + "\"")
                return device;
        }

        return {};
    }
}

// Sound that plays before the program starts goes on through the start: the program makes
// "TavikStream" the default only once its processed path flows. A recorder already on the
// real output's monitor keeps recording it, and a player on another output than the default
// stays there.
TEST_F (AppOnPulseTest, SoundPlayingBeforeTheStartGoesOnAndOtherStreamsStayWhereTheyAre)
{
    // The players play until the test ends, however long the start takes. How long the
    // tone stops at the start is the start-up benchmark's figure (bench/startup); here the
    // tone must go on after the hand-over, where the program once made every player silent
    // for as long as its path took to flow, having moved them before it did.
    bool ok = false;
    const auto otherModule = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=velmor_other_output", "rate=48000",
                                                          "sink_properties=device.description=OtherOutput" }, &ok).trim();
    ASSERT_TRUE (ok && otherModule.isNotEmpty());
    struct Unload { juce::String module; ~Unload() { PrivateSoundServer::pactl ({ "unload-module", module }); } } unload { otherModule };

    OutputRecorder recorder (config);
    Subprocess streamRecorder ({ "parec", "-d", "TavikStream.monitor", "--raw", "/dev/null" });
    TonePlayer tone (config, {});
    TonePlayer other (config, "velmor_other_output");
    ASSERT_TRUE (recorder.waitForTone()) << "the tone plays on the real output before the start";
    const juce::String monitor = juce::String (PrivateSoundServer::outputSink) + ".monitor";
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return deviceOfStreamOf (recorder.process.pid(), true) == monitor
                                         && deviceOfStreamOf (streamRecorder.pid(), true) == "TavikStream.monitor"
                                         && deviceOfStreamOf (other.process.pid(), false) == "velmor_other_output"; }));

    AppProcess app (config);
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return deviceOfStreamOf (tone.process.pid(), false) == "TavikStream"; }))
        << "the player moved with the default";

    // A second of the processed sound after the hand-over (a second of frames recorded at
    // the real output, however long the machine takes to record it), time enough for the
    // session manager's moves.
    const auto handedOver = recorder.frames();
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return recorder.frames() >= handedOver + (long) toneRate; })) << app.errors();
    EXPECT_EQ (deviceOfStreamOf (recorder.process.pid(), true), monitor);
    EXPECT_EQ (deviceOfStreamOf (streamRecorder.pid(), true), "TavikStream.monitor");
    EXPECT_EQ (deviceOfStreamOf (other.process.pid(), false), "velmor_other_output");
    EXPECT_TRUE (deviceOfStreamOf (tone.process.pid(), false) == "TavikStream") << "the player still plays";

    // The tone goes on through the start: it is at the real output after the hand-over.
    auto recorded = ToneAnalysis::readRaw (recorder.file);
    std::printf ("longest gap in the tone through the start: %.0f ms of recorded sound\n", longestGapMs (recorded));
    recorded.erase (recorded.begin(), recorded.begin() + juce::jmin ((long) recorded.size(), 2 * handedOver));
    EXPECT_GE (ToneAnalysis::findActive (recorded, 0.05f).first, 0) << "the tone plays after the hand-over\n" << app.errors();

    EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
    EXPECT_EQ (defaultAfterQuit(), PrivateSoundServer::outputSink);

    // The default output going back at quit moves no recorder either (a second of recorded
    // sound later).
    const auto quitAt = recorder.frames();
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return recorder.frames() >= quitAt + (long) toneRate; }));
    EXPECT_EQ (deviceOfStreamOf (recorder.process.pid(), true), monitor);
    EXPECT_EQ (deviceOfStreamOf (streamRecorder.pid(), true), "TavikStream.monitor");
}

// PipeWire's session manager makes the default a client asks for; while it is stopped (a
// swamped machine) or not up yet (the sound services restarting at a login) the default
// stays where it was, and a request may be refused or go unseen. Whenever in the start that
// happens, the program ends with "TavikStream" as the default and the players in it, and the
// quit puts the default back.
TEST_F (AppOnPulseTest, TheDefaultIsSwitchedWhenTheSessionManagerStallsThroughTheStart)
{
    if (server->sessionManagerProcess() <= 0)
        GTEST_SKIP() << "no session manager on this server";

    enum class Stall { stoppedBeforeTheStart, stoppedWhenTheNodeAppears, lateAfterARestart };
    constexpr int stallMs = 3000;

    for (auto stall : { Stall::stoppedBeforeTheStart, Stall::stoppedWhenTheNodeAppears, Stall::lateAfterARestart })
    {
        SCOPED_TRACE ((int) stall);

        if (stall == Stall::lateAfterARestart)
            ASSERT_TRUE (server->restart (stallMs / 1000)) << server->describeState();

        const auto manager = server->sessionManagerProcess();
        ASSERT_GT (manager, 0) << server->describeState();
        TonePlayer tone (config, {});
        ASSERT_TRUE (MessageLoop::waitFor ([&] { return deviceOfStreamOf (tone.process.pid(), false) == PrivateSoundServer::outputSink; }, 20000));

        // Continued whatever happens below; stopped again by nothing.
        struct Continue { pid_t pid; ~Continue() { ::kill (pid, SIGCONT); } } continueAtEnd { manager };
        AppProcess app (config);

        if (stall == Stall::stoppedBeforeTheStart)
            ASSERT_EQ (::kill (manager, SIGSTOP), 0);

        ASSERT_TRUE (app.start());

        if (stall == Stall::stoppedWhenTheNodeAppears)
        {
            // Read without the pulse layer, whose new clients wait for the session manager.
            ASSERT_TRUE (MessageLoop::waitFor ([] { return PrivateSoundServer::runTool ({ "pw-link", "--output" }).contains ("velmor_lumo:"); }, 60000))
                << app.errors();
            ASSERT_EQ (::kill (manager, SIGSTOP), 0);
        }

        if (stall != Stall::lateAfterARestart)
        {
            MessageLoop::runFor (stallMs);
            ASSERT_EQ (::kill (manager, SIGCONT), 0);
        }

        EXPECT_TRUE (app.waitUntilRunning()) << app.errors() << "\n" << server->describeState();
        EXPECT_TRUE (MessageLoop::waitFor ([&] { return deviceOfStreamOf (tone.process.pid(), false) == "TavikStream"; }, 30000))
            << "the player moved with the default\n" << server->describeState();
        EXPECT_EQ (defaultSink(), "TavikStream");
        EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
        EXPECT_EQ (defaultAfterQuit(), PrivateSoundServer::outputSink) << app.errors() << "\n" << server->describeState();
    }
}

TEST_F (AppOnPulseTest, ServerRestartIsFollowedAndTheTonePlaysAgain)
{
    AppProcess app (config);
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();

    {
        TonePlayer tone (config, {});
        OutputRecorder before (config);
        ASSERT_TRUE (before.waitForTone()) << "the tone plays before the restart\n" << app.errors();
    }

    // On PipeWire the session manager comes two seconds after the pulse layer, as it may on a
    // busy machine; the pulse layer refuses a new default until it is up.
    ASSERT_TRUE (server->restart (2));
    const auto answeringMs = juce::Time::getMillisecondCounterHiRes();
    FeedbackWatch watch;

    // Applications play to the default: the program makes it "TavikStream" again.
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return defaultSink() == "TavikStream"; })) << app.errors();
    OutputRecorder after (config);
    TonePlayer tone (config, {});
    ASSERT_TRUE (after.waitForTone()) << "the tone comes back\n" << app.errors();
    const auto seconds = (after.toneArrivalMs() - answeringMs) / 1000.0;
    // Printed for the reader; how soon the tone comes back is a benchmark's figure.
    std::printf ("tone back %.2f s after the server answered again\n", seconds);

    watch.stopNow();
    EXPECT_EQ (watch.violations(), "");
    EXPECT_TRUE (app.isRunning());
    EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
    EXPECT_EQ (defaultAfterQuit(), PrivateSoundServer::outputSink) << app.errors();
}

TEST_F (AppOnPulseTest, OutputUsedLastMissingAtStartPlaysOnTheDefaultAndSaysSo)
{
    AppProcess app (config);
    writeSettings (app.settingsFile(), [] {
        juce::StringPairArray values;
        values.set ("audioDeviceState", "<DEVICESETUP deviceType=\"PulseAudio\" audioOutputDeviceName=\"Unplugged HDMI\" "
                                        "audioInputDeviceName=\"TavikStream\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\"512\"/>");
        return values;
    }());
    FeedbackWatch watch;
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();

    TonePlayer tone (config, {});
    OutputRecorder recorder (config);
    EXPECT_TRUE (recorder.waitForTone()) << app.errors();

    auto log = app.err.loadFileAsString();
    const juce::String notice = "Unplugged HDMI";
    EXPECT_TRUE (log.contains (notice) && log.contains (PrivateSoundServer::outputDescription)) << log;
    EXPECT_EQ (log.indexOf (notice), log.lastIndexOf (notice)) << "said once\n" << log;
    EXPECT_FALSE (log.contains ("Set Input to TavikStream.")) << "the output was replaced without asking\n" << log;

    watch.stopNow();
    EXPECT_EQ (watch.violations(), "");
    EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
    EXPECT_EQ (defaultAfterQuit(), PrivateSoundServer::outputSink) << app.errors() << app.output();
}

// The program makes "TavikStream" itself (none was installed) at the real output's rate in
// float; when the user picks an output at another rate, it is made again at that rate and
// the applications' streams go back into it.
TEST_F (AppOnPulseTest, TavikStreamFollowsTheRateOfTheOutputPicked)
{
    auto moduleOf = [] (const juce::String& sinkName)
    {
        for (auto& line : juce::StringArray::fromLines (PrivateSoundServer::pactl ({ "list", "short", "modules" })))
            if (line.contains ("module-null-sink") && (line.contains ("sink_name=" + sinkName + " ") || line.contains ("sink_name=\"" + sinkName + "\"")))
                return line.upToFirstOccurrenceOf ("\t", false, false);
        return juce::String();
    };
    auto specOf = [] (const juce::String& sinkName)
    {
        auto sinks = pactlJson ({ "list", "sinks" });
        if (auto* list = sinks.getArray())
            for (auto& sink : *list)
                if (sink["name"].toString() == sinkName)
                    return sink["sample_specification"].toString();
        return juce::String();
    };
    auto indexOf = [] (const juce::String& sinkName)
    {
        for (auto& line : juce::StringArray::fromLines (PrivateSoundServer::pactl ({ "list", "short", "sinks" })))
            if (line.fromFirstOccurrenceOf ("\t", false, false).upToFirstOccurrenceOf ("\t", false, false) == sinkName)
                return line.upToFirstOccurrenceOf ("\t", false, false);
        return juce::String ("none");
    };

    // Another application's stream in "TavikStream".
    auto playerInStream = [&]
    {
        auto stream = indexOf ("TavikStream");
        auto inputs = pactlJson ({ "list", "sink-inputs" });
        if (auto* list = inputs.getArray())
            for (auto& input : *list)
                if (! input["properties"]["application.name"].toString().startsWith ("Velmor Lumo+") && input["sink"].toString() == stream)
                    return true;
        return false;
    };

    const juce::String other = "velmor_test_output_44k";
    PrivateSoundServer::pactl ({ "unload-module", moduleOf ("TavikStream") });
    ASSERT_TRUE (moduleOf ("TavikStream").isEmpty());
    PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=" + other, "rate=44100",
                                 "sink_properties=device.description=VelmorTestOutput44k" });
    ASSERT_TRUE (sinkExists (other));
    // An output that runs at 44.1 kHz whatever it is fed: a stream keeps it there.
    Subprocess busy ({ "pacat", "-d", other, "--raw", "--format=float32le", "--rate=44100", "--channels=2", "/dev/zero" });
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return specOf (other) == "float32le 2ch 44100Hz"; })) << specOf (other);

    {
        AppProcess app (config);
        ASSERT_TRUE (app.start());
        ASSERT_TRUE (app.waitUntilRunning()) << app.errors();
        EXPECT_EQ (specOf ("TavikStream"), "float32le 2ch 48000Hz");

        FeedbackWatch watch;
        TonePlayer tone (config, {});
        ASSERT_TRUE (MessageLoop::waitFor (playerInStream));

        // The user picks the other output in the desktop's sound settings.
        PrivateSoundServer::pactl ({ "set-default-sink", other });
        EXPECT_TRUE (MessageLoop::waitFor ([&] { return specOf ("TavikStream") == "float32le 2ch 44100Hz" && defaultSink() == "TavikStream"; }))
            << specOf ("TavikStream") << " " << defaultSink() << "\n" << app.errors();
        EXPECT_TRUE (MessageLoop::waitFor (playerInStream)) << "the player is back in TavikStream";

        juce::StringArray recordArgs { "parec", "-d", other + ".monitor" };
        recordArgs.addArray (rawFormat);
        auto recording = config.getChildFile ("other-output.raw");
        recordArgs.add (recording.getFullPathName());
        Subprocess recorder (recordArgs);
        EXPECT_TRUE (MessageLoop::waitFor ([&] { return ToneAnalysis::findActive (ToneAnalysis::readRaw (recording), 0.05f).first >= 0; }))
            << "the tone plays on the output picked\n" << app.errors();
        EXPECT_FALSE (PrivateSoundServer::pactl ({ "get-sink-mute", other }).contains ("yes")) << "unmuted after the swap";

        watch.stopNow();
        EXPECT_EQ (watch.violations(), "");
        app.stop (SIGTERM);
        EXPECT_EQ (defaultSink(), other) << "back on the output the user picked";
        EXPECT_TRUE (moduleOf ("TavikStream").isEmpty());
    }

    busy.terminate();
    PrivateSoundServer::pactl ({ "unload-module", moduleOf (other) });
    PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=TavikStream", "rate=48000",
                                 "sink_properties=device.description=TavikStream" });
}

namespace
{
    // The sink the program plays on: that of its playback stream on PulseAudio; on PipeWire,
    // where its node links itself, the node its outgoing links go into (all of them, when
    // they part).
    juce::String outputOfProgram (pid_t process)
    {
        if (! PrivateSoundServer::onPipeWire())
            return deviceOfStreamOf (process, false);

        auto objects = juce::JSON::parse (PrivateSoundServer::runTool ({ "pw-dump" }));
        auto* list = objects.getArray();
        if (list == nullptr)
            return {};

        std::map<int, juce::String> names;
        for (auto& o : *list)
            if (o["type"].toString() == "PipeWire:Interface:Node")
                names[(int) o["id"]] = o["info"]["props"]["node.name"].toString();

        juce::StringArray targets;
        for (auto& o : *list)
            if (o["type"].toString() == "PipeWire:Interface:Link" && names[(int) o["info"]["output-node-id"]] == "velmor_lumo")
                targets.addIfNotAlreadyThere (names[(int) o["info"]["input-node-id"]]);
        return targets.joinIntoString (" ");
    }

    void changeSetting (const juce::File& file, const juce::String& key, const juce::String& value)
    {
        auto xml = juce::parseXML (file);
        ASSERT_TRUE (xml != nullptr) << file.getFullPathName();
        juce::XmlElement* entry = nullptr;
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == key)
                entry = e;
        if (entry == nullptr)
            (entry = xml->createNewChildElement ("VALUE"))->setAttribute ("name", key);
        entry->setAttribute ("val", value);
        ASSERT_TRUE (xml->writeTo (file));
    }
}

// The output a start plays on, after a run that played on the headphones the user picked in
// the desktop. Following the system, the start takes the desktop's current output, not the
// one stored at the quit; a default of "TavikStream" left by a killed run names no output, so
// the output played on last is taken; not following, the stored output stays. The quit
// leaves the output the program plays on as the default.
TEST_F (AppOnPulseTest, AStartPlaysOnTheOutputTheDesktopPickedWhileFollowingIt)
{
    const juce::String realOut = PrivateSoundServer::outputSink, headphones = "velmor_test_headphones";
    bool ok = false;
    const auto module = PrivateSoundServer::pactl ({ "load-module", "module-null-sink", "sink_name=" + headphones, "rate=48000",
                                                     "sink_properties=device.description=VelmorTestHeadphones" }, &ok).trim();
    ASSERT_TRUE (ok && module.isNotEmpty());
    struct Unload { juce::String module; ~Unload() { PrivateSoundServer::pactl ({ "unload-module", module }); } } unload { module };

    const auto setDefault = [] (const juce::String& sink)
    {
        PrivateSoundServer::pactl ({ "set-default-sink", sink });
        return MessageLoop::waitFor ([&] { return defaultSink() == sink; });
    };

    const struct { const char* name; bool follow, killed, staysOnHeadphones; } cases[] = {
        { "following; the desktop picked the real output after the quit", true, false, false },
        { "following; killed, so TavikStream is still the default", true, true, true },
        { "not following; the desktop picked the real output after the quit", false, false, true },
    };

    int run = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = config.getChildFile ("case-" + juce::String (++run));
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (setDefault (realOut));

        {
            AppProcess first (folder);
            ASSERT_TRUE (first.start());
            ASSERT_TRUE (first.waitUntilRunning()) << first.errors();

            // The user picks the headphones in the desktop: the program plays there.
            PrivateSoundServer::pactl ({ "set-default-sink", headphones });
            ASSERT_TRUE (MessageLoop::waitFor ([&] { return outputOfProgram (first.pid) == headphones && defaultSink() == "TavikStream"; }))
                << outputOfProgram (first.pid) << "\n" << first.errors();

            if (c.killed)
            {
                first.stop (SIGKILL);
                ASSERT_EQ (defaultSink(), "TavikStream") << "nothing ran to put it back";
            }
            else
            {
                ASSERT_EQ (first.stop (SIGTERM), 0) << first.errors();
                ASSERT_EQ (defaultAfterQuit (headphones), headphones) << "the output it played on";
                ASSERT_TRUE (setDefault (realOut));
            }
        }

        if (! c.follow)
            changeSetting (folder.getChildFile ("Tavik Studio/Velmor Lumo+.settings"), "devicefollowsystem", "0");

        const auto expected = c.staysOnHeadphones ? headphones : realOut;
        AppProcess next (folder);
        ASSERT_TRUE (next.start());
        ASSERT_TRUE (next.waitUntilRunning()) << next.errors();
        EXPECT_TRUE (MessageLoop::waitFor ([&] { return outputOfProgram (next.pid) == expected; }))
            << "plays on " << outputOfProgram (next.pid) << "\n" << next.errors();

        {
            TonePlayer tone (folder, {});
            OutputRecorder recorder (folder, expected);
            EXPECT_TRUE (recorder.waitForTone()) << "the tone plays on " << expected << "\n" << next.errors();
        }

        EXPECT_EQ (next.setting ("devicefollowsystem"), c.follow ? "1" : "0");
        EXPECT_EQ (next.stop (SIGTERM), 0) << next.errors();
        EXPECT_EQ (defaultAfterQuit (expected), expected) << "the output it played on is the default after the quit\n" << next.output();
    }
}

// Two outputs with one description (two identical headsets). A settings file of an earlier
// version names the second "USB Headset (2)": the start plays on a headset without saying
// the output is missing, and keeps the headset's own name. Unplugging the other headset
// leaves the sound where it is; the quit leaves the headset the default, and the next start,
// not following the desktop, plays there again without a word.
TEST_F (AppOnPulseTest, TwoOutputsWithOneDescriptionAreKeptAcrossAnUnplugAQuitAndAStart)
{
    Unload twinA { loadHeadset ("twin_a") }, twinB { loadHeadset ("twin_b") };
    ASSERT_TRUE (twinA.module.isNotEmpty() && twinB.module.isNotEmpty());

    // The desktop plays on the second headset, where the earlier version played.
    PrivateSoundServer::pactl ({ "set-default-sink", "twin_b" });
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return defaultSink() == "twin_b"; }));

    AppProcess first (config);
    writeSettings (first.settingsFile(), secondHeadsetOfAnEarlierVersion());
    ASSERT_TRUE (first.start());
    ASSERT_TRUE (first.waitUntilRunning()) << first.errors();
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return outputOfProgram (first.pid) == "twin_b"; }))
        << "plays on " << outputOfProgram (first.pid) << "\n" << first.errors();

    {
        TonePlayer tone (config, {});
        OutputRecorder onB (config, "twin_b");
        EXPECT_TRUE (onB.waitForTone()) << first.errors();

        // The first headset is unplugged.
        PrivateSoundServer::pactl ({ "unload-module", twinA.module });
        twinA.module.clear();
        ASSERT_FALSE (sinkExists ("twin_a"));
        OutputRecorder after (config, "twin_b"), onReal (config);
        EXPECT_TRUE (after.waitForTone()) << "the sound stays on the second headset\n" << first.errors();
        juce::Thread::sleep (1500);
        EXPECT_EQ (outputOfProgram (first.pid), "twin_b");
        EXPECT_LT (onReal.toneArrivalMs(), 0.0) << "nothing moved to the other output";
    }

    const auto log = first.err.loadFileAsString();
    EXPECT_FALSE (log.contains ("was not found")) << log;
    EXPECT_EQ (first.stop (SIGTERM), 0) << first.errors();
    EXPECT_EQ (defaultAfterQuit ("twin_b"), "twin_b") << "the output it played on stays the default\n" << first.output();
    EXPECT_TRUE (first.setting ("audioDeviceState").contains ("audioOutputDeviceName=\"USB Headset (twin_b)\""))
        << "the headset's own name is stored: " << first.setting ("audioDeviceState");

    // The headset comes back; the desktop picks the stand-in output while the program is not
    // running; not following it, the next start plays on the headset again.
    twinA.module = loadHeadset ("twin_a");
    ASSERT_TRUE (twinA.module.isNotEmpty());
    PrivateSoundServer::pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return defaultSink() == PrivateSoundServer::outputSink; }));

    AppProcess next (config);
    ASSERT_TRUE (next.start());
    ASSERT_TRUE (next.waitUntilRunning()) << next.errors();
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return outputOfProgram (next.pid) == "twin_b"; }))
        << "plays on " << outputOfProgram (next.pid) << "\n" << next.errors();
    {
        TonePlayer tone (config, {});
        OutputRecorder onB (config, "twin_b");
        EXPECT_TRUE (onB.waitForTone()) << next.errors();
    }
    EXPECT_FALSE (next.err.loadFileAsString().contains ("was not found")) << next.errors();
    EXPECT_EQ (next.stop (SIGTERM), 0) << next.errors();
    EXPECT_EQ (defaultAfterQuit ("twin_b"), "twin_b") << next.output();
}

// Two outputs with one description, listed twin_a then twin_b, and the desktop on another
// output. The settings of an earlier version name the second "USB Headset (2)": not
// following the desktop, the start plays on the second headset the server lists, without
// saying the output is missing; the quit stores the headset's own name and leaves it the
// default.
TEST_F (AppOnPulseTest, AStoredSecondOfTwoEqualOutputsIsWhereTheStartPlays)
{
    Unload twinA { loadHeadset ("twin_a") }, twinB { loadHeadset ("twin_b") };
    ASSERT_TRUE (twinA.module.isNotEmpty() && twinB.module.isNotEmpty());

    PrivateSoundServer::pactl ({ "set-default-sink", PrivateSoundServer::outputSink });
    ASSERT_TRUE (MessageLoop::waitFor ([&] { return defaultSink() == PrivateSoundServer::outputSink; }, 10000));

    AppProcess app (config);
    writeSettings (app.settingsFile(), secondHeadsetOfAnEarlierVersion());
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitUntilRunning()) << app.errors();
    EXPECT_TRUE (MessageLoop::waitFor ([&] { return outputOfProgram (app.pid) == "twin_b"; }, 20000))
        << "plays on " << outputOfProgram (app.pid) << "\n" << app.errors();
    {
        TonePlayer tone (config, {});
        OutputRecorder onB (config, "twin_b");
        EXPECT_TRUE (onB.waitForTone()) << app.errors();
    }

    EXPECT_FALSE (app.err.loadFileAsString().contains ("was not found")) << app.errors();
    EXPECT_EQ (app.stop (SIGTERM), 0) << app.errors();
    EXPECT_TRUE (app.setting ("audioDeviceState").contains ("audioOutputDeviceName=\"USB Headset (twin_b)\""))
        << "the headset's own name is stored: " << app.setting ("audioDeviceState");
    EXPECT_EQ (defaultAfterQuit ("twin_b"), "twin_b") << app.output();
}
