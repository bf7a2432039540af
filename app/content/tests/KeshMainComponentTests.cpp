#include "MainTestSupport.h"

#include "BBDNParamSet.h"
#include "CommandIds.h"
#include "CParamSet.h"
#include "DefaultChain.h"
#include "DovrCommandTreeComponent.h"
#include "EqParameterMapping.h"
#include "GraphDocumentComponent.h"
#include "Lumo2MainComponent.h"
#include "MessageLoop.h"
#include "ModuleAccess.h"
#include "SettingsKeys.h"
#include "TavikMeterAudioProcessor.h"
#include "TavikZyrAudioProcessorEditor.h"
#include "ZyrParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    // The fallback -99 is neither 0 nor 1, so a key that was never written fails the on/off
    // comparisons instead of passing as off.
    int intSetting (FakeAppServices& services, const char* key)
    {
        return (int) services.getSetting (key, -99);
    }

    // Templated because callers pass computed band positions such as EqParam::freq (0) as well as
    // named ones such as MeterPosition::gain. The position must name an existing parameter, as the
    // result of at() is dereferenced unchecked.
    template <typename Position>
    double valueOf (CParamSet* set, Position position)
    {
        return (double) set->at (position)->getValue();
    }
}

TEST (KeshMainComponent, FreshStartBuildsTheWiredChainOnTavikStreamAndShowsTheEqualiser)
{
    MainComponentRig rig;
    auto& main = rig.start();

    EXPECT_EQ (rig.window.graphDocument, &main.getGraphDocument());
    EXPECT_NE (ModuleAccess::equaliser (rig.graph()), nullptr);
    EXPECT_NE (ModuleAccess::noiseReduction (rig.graph()), nullptr);
    EXPECT_NE (ModuleAccess::roomCorrection (rig.graph()), nullptr);
    EXPECT_NE (ModuleAccess::outputStage (rig.graph()), nullptr);

    EXPECT_EQ (rig.graph().getNodes().size(), 6);
    EXPECT_EQ (rig.connectionCount(), 10);
    EXPECT_EQ (main.getInputMode(), 1);
    EXPECT_EQ (rig.deviceManager.getAudioDeviceSetup().inputDeviceName, "TavikStream");
    EXPECT_EQ (rig.deviceManager.getAudioDeviceSetup().outputDeviceName, "Speakers");
    EXPECT_TRUE (rig.services.fakeDialogs.alerts.empty());

    ASSERT_NE (main.getCompactView(), nullptr);
    EXPECT_EQ (main.getCompactView()->getState(), CompactPanel::equaliser);
    EXPECT_EQ (main.getCompactView()->getCommandList().getCurrentCommand(), CommandIds::showEqualiser);
    // The fake window begins at 1024 by 600, so the height of 480 is what proves that the
    // component sized it.
    EXPECT_EQ (rig.window.width, 1024);
    EXPECT_EQ (rig.window.height, 480);
    EXPECT_EQ (main.getContentViewport().getViewedComponent(), main.getCompactView());

    // The on/off keys agree with the modules as constructed.
    const auto& graph = rig.graph();
    // This key runs opposite to the parameter: a noise reduction bypass of 1 is stored as 0. The
    // room correction and equaliser keys below store their bypass unchanged, 1 as 1.
    EXPECT_EQ (intSetting (rig.services, SettingsKeys::nrbypass), (bool) ModuleAccess::noiseReductionBypass (graph)->getValue() ? 0 : 1);
    EXPECT_EQ (intSetting (rig.services, SettingsKeys::zyrbypass), (bool) ModuleAccess::roomCorrectionBypass (graph)->getValue() ? 1 : 0);
    EXPECT_EQ (intSetting (rig.services, SettingsKeys::eqbypass), (bool) ModuleAccess::equaliserBypass (graph)->getValue() ? 1 : 0);
    EXPECT_TRUE ((bool) rig.services.getSetting (SettingsKeys::enablezyr, false));
}

TEST (KeshMainComponent, StoredPanelIsShownAgainAtItsWidth)
{
    // Ids 5, 1 and 7 bring back their own panels at their own widths, while 0, 3, 8 and the
    // unknown 42 all end at the equaliser, without an alert.
    const struct { int panelid, state, width; } cases[] = {
        { 0, CompactPanel::equaliser, 1024 },
        { 3, CompactPanel::equaliser, 1024 },
        { 5, CompactPanel::conditioner, 520 },
        { 1, CompactPanel::settings, 780 },
        { 7, CompactPanel::roomCorrection, 520 },
        { 8, CompactPanel::equaliser, 1024 },   // no remote is asking to pair at a start
        { 42, CompactPanel::equaliser, 1024 },
    };

    for (const auto& c : cases)
    {
        // A new rig for each case keeps the settings and the window size of one start from leaking
        // into the next.
        MainComponentRig rig;
        rig.services.setSetting (SettingsKeys::panelid, c.panelid);
        auto& main = rig.start();

        EXPECT_EQ (main.getCompactView()->getState(), c.state) << "panelid " << c.panelid;
        EXPECT_EQ (rig.window.width, c.width) << "panelid " << c.panelid;
        EXPECT_EQ (rig.window.height, 480);
        EXPECT_TRUE (rig.services.fakeDialogs.alerts.empty()) << "panelid " << c.panelid;
    }
}

TEST (KeshMainComponent, ModuleSettingsAndOnOffStatesSurviveARestart)
{
    MainComponentRig rig;

    {
        // The inner block ends the life of these references and pointers together with quit(),
        // which destroys the component they were reached through. After the restart they are
        // looked up afresh.
        auto& main = rig.start();
        const auto& graph = rig.graph();
        auto* eq = ModuleAccess::equaliserSet (graph);
        auto* zyr = ModuleAccess::roomCorrectionSet (graph);
        auto* out = ModuleAccess::outputStageSet (graph);
        ASSERT_TRUE (eq != nullptr && zyr != nullptr && out != nullptr);

        *eq->at (EqParam::freq (0)) = 3150.0;
        *eq->at (EqParam::boost (0)) = 4.5;
        *zyr->at (ZyrParam::gain (0)) = -7.25;
        *zyr->at (ZyrPosition::preset) = 2;
        *out->at (MeterPosition::gain) = -12.0;
        *out->at (MeterPosition::ditherType) = 2;

        // These commands toggle, so the resulting states depend on how the modules were
        // constructed. The test therefore assumes no particular state and takes the flags from the
        // settings after quitting.
        auto& list = main.getCompactView()->getCommandList();
        list.performCommand (CommandIds::equaliserOnOff);
        list.performCommand (CommandIds::roomCorrectionOnOff);
        list.performCommand (CommandIds::conditionerOnOff);
        list.performCommand (CommandIds::headphoneBypassOnOff);
        MessageLoop::runFor (40);

        rig.services.setSetting (SettingsKeys::eqbypass, 0);   // a stale key is put right at quit
        rig.quit();
    }

    // The window outlives the component, so a document pointer left with it would dangle. The last
    // entry being null shows that the document was withdrawn during quit().
    EXPECT_EQ (rig.window.publishedDocuments.back(), nullptr);
    for (const char* key : { SettingsKeys::eqparams, SettingsKeys::zyrparams, SettingsKeys::ditherparams })
        EXPECT_TRUE (rig.services.getSetting (key).toString().startsWith ("<")) << key;

    // The flags are copied before the restart, because the new component may write the same keys;
    // the copies are what the restored parameters and keys are compared with.
    const int eqBypass = intSetting (rig.services, SettingsKeys::eqbypass);
    const int zyrBypass = intSetting (rig.services, SettingsKeys::zyrbypass);
    const int nrBypass = intSetting (rig.services, SettingsKeys::nrbypass);
    const int hpBypass = intSetting (rig.services, SettingsKeys::headphoneBypass);
    // Rules out the -99 fallback. Without this, a missing key would make a later test such as
    // eqBypass == 1 false and could pass as a module that is switched on.
    for (int flag : { eqBypass, zyrBypass, nrBypass, hpBypass })
        EXPECT_TRUE (flag == 0 || flag == 1);

    rig.start();
    MessageLoop::runFor (40);
    const auto& graph = rig.graph();
    auto* eq = ModuleAccess::equaliserSet (graph);
    auto* zyr = ModuleAccess::roomCorrectionSet (graph);
    auto* out = ModuleAccess::outputStageSet (graph);

    // EXPECT_DOUBLE_EQ tolerates only 4 units in the last place, so these values must come through
    // the stored text practically unrounded.
    EXPECT_DOUBLE_EQ (valueOf (eq, EqParam::freq (0)), 3150.0);
    EXPECT_DOUBLE_EQ (valueOf (eq, EqParam::boost (0)), 4.5);
    EXPECT_DOUBLE_EQ (valueOf (zyr, ZyrParam::gain (0)), -7.25);
    EXPECT_EQ ((int) zyr->at (ZyrPosition::preset)->getValue(), 2);
    EXPECT_DOUBLE_EQ (valueOf (out, MeterPosition::gain), -12.0);
    EXPECT_EQ ((int) out->at (MeterPosition::ditherType)->getValue(), 2);

    EXPECT_EQ ((bool) ModuleAccess::equaliserBypass (graph)->getValue(), eqBypass == 1);
    EXPECT_EQ ((bool) ModuleAccess::roomCorrectionBypass (graph)->getValue(), zyrBypass == 1);
    // Compared with 0 because of the opposite sense of this key: a stored nrbypass of 0 must come
    // back as a bypass that is on.
    EXPECT_EQ ((bool) ModuleAccess::noiseReductionBypass (graph)->getValue(), nrBypass == 0);
    EXPECT_EQ ((bool) ModuleAccess::headphoneBypass (graph)->getValue(), hpBypass == 1);
    EXPECT_EQ (intSetting (rig.services, SettingsKeys::eqbypass), eqBypass);
    EXPECT_EQ (intSetting (rig.services, SettingsKeys::nrbypass), nrBypass);
}

TEST (KeshMainComponent, UnreadableStoredSettingsLeaveTheModuleAsConstructed)
{
    // An untouched rig supplies the baseline, so the test needs no list of default values and
    // stays right when a default changes.
    MainComponentRig reference;
    reference.start();
    juce::String constructed;
    ModuleAccess::outputStageSet (reference.graph())->writeXml (constructed);

    MainComponentRig rig;
    // One text breaks off inside a tag and the other is no XML at all. Both are written before
    // start(), since the component reads its stored settings while starting.
    rig.services.setSetting (SettingsKeys::ditherparams, "<ParamSet><ParamValue Id=\"0\"");
    rig.services.setSetting (SettingsKeys::eqparams, "not a parameter set");
    rig.start();

    juce::String restored;
    ModuleAccess::outputStageSet (rig.graph())->writeXml (restored);
    EXPECT_EQ (restored, constructed);
    EXPECT_EQ (rig.connectionCount(), 10);
}

TEST (KeshMainComponent, InputModeRewiresOnlyWhenItChanges)
{
    MainComponentRig rig;
    auto& main = rig.start();
    auto& graph = rig.graph();

    // Emptying the graph makes rewiring visible: the count then stays at 0 or returns to 10.
    // getConnections() returns a vector by value, so removing connections inside the loop does not
    // disturb the iteration.
    const auto disconnectAll = [&graph]
    {
        for (const auto& c : graph.getConnections())
            graph.removeConnection (c);
    };

    disconnectAll();
    // The start left mode 1, so 2 is a change and must bring the connections back. The same call
    // after the next disconnectAll() is no change and must leave the graph empty.
    main.setInputMode (2);
    EXPECT_EQ (rig.connectionCount(), 10);

    disconnectAll();
    main.setInputMode (2);
    EXPECT_EQ (rig.connectionCount(), 0);
    EXPECT_EQ (main.getInputMode(), 2);

    main.setInputMode (7);   // not a mode
    EXPECT_EQ (main.getInputMode(), 2);

    main.setInputMode (1);
    EXPECT_EQ (rig.connectionCount(), 10);
    EXPECT_EQ (rig.deviceManager.getAudioDeviceSetup().inputDeviceName, "TavikStream");

    disconnectAll();
    main.setInputMode (1);   // applies the device again, rewires nothing
    EXPECT_EQ (rig.connectionCount(), 0);
    EXPECT_TRUE (rig.services.fakeDialogs.alerts.empty());
}

TEST (KeshMainComponent, RefusedTavikStreamIsReportedAndTheDeviceKeepsPlaying)
{
    MainComponentRig rig (false);
    auto& main = rig.start();

    // Asserted rather than expected, because the lines below index the first alert and would read
    // past the end of an empty list.
    ASSERT_EQ (rig.services.fakeDialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.services.fakeDialogs.alerts[0].title, "Error setting device.");
    EXPECT_TRUE (rig.services.fakeDialogs.alerts[0].message.contains ("TavikStream"));

    // The chain is wired all the same, and the device that played before still plays.
    EXPECT_EQ (main.getInputMode(), 1);
    EXPECT_EQ (rig.connectionCount(), 10);
    ASSERT_NE (rig.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (rig.deviceManager.getCurrentAudioDevice()->isPlaying());
    EXPECT_EQ (rig.deviceManager.getAudioDeviceSetup().inputDeviceName, "Microphone");
}

TEST (KeshMainComponent, RoomCorrectionPanelReportsAChainThatCannotBeWired)
{
    MainComponentRig rig (true, "Mono Speaker");
    auto& main = rig.start();
    // A mono output alone raises no alert at the start; the mismatch is reported only once the
    // room correction panel is requested, so the single alert below belongs to that request.
    EXPECT_TRUE (rig.services.fakeDialogs.alerts.empty());

    main.showZyrPanel (true);

    EXPECT_EQ (main.getCompactView()->getState(), CompactPanel::roomCorrection);
    // The cast gives null when the viewport shows a different kind of component, and the assertion
    // then stops the test before the editor is used.
    auto* editor = dynamic_cast<TavikZyrAudioProcessorEditor*> (main.getCompactView()->getPanelViewport().getViewedComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isVisible());
    EXPECT_EQ (editor->mainComponent, &main);
    EXPECT_EQ (main.getCompactView()->getCommandList().getCurrentCommand(), CommandIds::showRoomCorrection);
    ASSERT_EQ (rig.services.fakeDialogs.alerts.size(), 1u);
    EXPECT_EQ (rig.services.fakeDialogs.alerts[0].title, "Velmor Lumo: Audio Device Mismatch");
    EXPECT_EQ (rig.services.fakeDialogs.alerts[0].message, "Input and output devices should be stereo and support same sample rates.");
}

TEST (KeshMainComponent, PanelOperationsSizeTheWindow)
{
    MainComponentRig rig;
    auto& main = rig.start();
    auto& view = *main.getCompactView();

    // Settings: shown at 780, collapsed by the same request, shown again.
    main.showSettingsPanel (false);
    // The equaliser was showing at 1024, so a request with false opens the settings instead of
    // collapsing the window. Only repeating it toggles the width: 780, 180, 780.
    EXPECT_EQ (view.getState(), CompactPanel::settings);
    EXPECT_EQ (rig.window.width, 780);
    main.showSettingsPanel (false);
    EXPECT_EQ (rig.window.width, 180);
    EXPECT_EQ (view.getState(), CompactPanel::settings);
    main.showSettingsPanel (false);
    EXPECT_EQ (rig.window.width, 780);

    // The conditioner toggles between 180 and 520.
    main.showConditionerPanel (true);
    EXPECT_EQ (rig.window.width, 520);
    main.showConditionerPanel (false);
    EXPECT_EQ (rig.window.width, 180);
    main.showConditionerPanel (false);
    EXPECT_EQ (rig.window.width, 520);
    EXPECT_EQ (view.getState(), CompactPanel::conditioner);

    // Unlike the settings, this panel collapses an expanded window even when a different panel was
    // showing: 520 becomes 180, yet the state still changes to the equaliser. The room correction
    // request below does the same from 1024.
    main.showEqualizerPanel (false);
    EXPECT_EQ (rig.window.width, 180);
    EXPECT_EQ (view.getState(), CompactPanel::equaliser);
    main.showEqualizerPanel (true);
    EXPECT_EQ (rig.window.width, 1024);

    main.showZyrPanel (false);
    EXPECT_EQ (rig.window.width, 180);
    EXPECT_EQ (view.getState(), CompactPanel::roomCorrection);

    main.showPairingPanel (true);
    EXPECT_EQ (rig.window.width, 1024);
    EXPECT_EQ (view.getState(), CompactPanel::pairing);

    EXPECT_EQ (rig.window.height, 480);
    EXPECT_TRUE (rig.services.fakeDialogs.alerts.empty());
}

// The stored settings reach the audio, and from the start on, not from when the message loop
// gets to the values' change notices: on a busy machine that came seconds after the sound had
// been moved into the program. The first blocks here run before the message loop turns at
// all, the next after the notices came (which change nothing).
TEST (KeshMainComponent, StoredSettingsAreHeardBeforeTheMessageLoopTurns)
{
    struct Case { const char* name; bool equaliserOn; bool muted; double expectedGain; };
    // A presence band of +9 dB at 1 kHz, measured at 1 kHz; the output gain -5 is -7.2 dB.
    const double band = std::pow (10.0, 9.0 / 20.0), output = std::pow (10.0, 0.072 * -5.0);
    // As linear factors the band is about 2.818 and the output gain about 0.437, so the cases
    // expect about 1.230, 0.437 and 0.
    const Case cases[] = { { "equaliser on", true, false, band * output },
                           { "equaliser off", false, false, output },
                           { "output muted", true, true, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainComponentRig rig;

        {
            // This first run only stores the settings under test; nothing is rendered until the
            // second start has read them back.
            rig.start();
            const auto& graph = rig.graph();
            auto* eq = ModuleAccess::equaliserSet (graph);
            *eq->at (EqParam::order (0)) = 1;
            *eq->at (EqParam::freq (0)) = 1000.0;
            *eq->at (EqParam::boost (0)) = 9.0;
            *eq->at (EqParam::q (0)) = 1.0;
            *eq->at (EqParam::filter (0)) = 1;   // presence
            *ModuleAccess::equaliserBypass (graph) = c.equaliserOn ? 0 : 1;
            *ModuleAccess::outputGain (graph) = -5.0;
            *ModuleAccess::outputStageSet (graph)->at (MeterPosition::gainBypass) = c.muted ? 1 : 0;
            // The command toggles, so it is sent only while the bypass is on; sent regardless, it
            // would bypass a conditioner that was already running.
            if ((bool) ModuleAccess::noiseReductionBypass (graph)->getValue())
                rig.main->getCompactView()->getCommandList().performCommand (CommandIds::conditionerOnOff);
            MessageLoop::runFor (40);
            rig.quit();
        }

        rig.start();
        const auto input = GraphTest::sine (1000.0, 0.1f, 48000);

        // The order matters: false has to come first, because once the message loop has run, the
        // state before the notices cannot be measured any more.
        for (const bool noticesCame : { false, true })
        {
            if (noticesCame)
                MessageLoop::runFor (200);

            const auto rendered = renderThroughDevice (rig.deviceManager, input);
            ASSERT_EQ (rendered.getNumChannels(), 2);

            for (int channel = 0; channel < 2; ++channel)
            {
                const double amplitude = GraphTest::amplitudeAt (rendered, channel, 1000.0, 28800, 9600);   // after the glides
                // Dividing by the input amplitude 0.1 leaves the gain. The tolerance is half a
                // percent, about 0.006 for a gain of 1.230; the floor of 0.0001 serves the muted
                // case, where a relative tolerance would be zero.
                EXPECT_NEAR (amplitude / 0.1, c.expectedGain, std::max (c.expectedGain * 0.005, 1.0e-4))
                    << "channel " << channel << (noticesCame ? ", after the notices" : ", before the message loop turned");
            }
        }
    }
}
