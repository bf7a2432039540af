// The translations: choosing and installing a language file from the stored code, what is
// left alone when that fails, the shipped files, every translated text fitting its control,
// and the settings page re-translated when the language is chosen on it.
#include "ApplicationServices.h"
#include "AppSettings.h"
#include "CAboutBox.h"
#include "KeshPairingComponent.h"
#include "Lumo2MainComponent.h"
#include "MessageLoop.h"
#include "PreferencesTestSupport.h"
#include "SettingsKeys.h"
#include "TavikLookAndFeel.h"
#include "Translations.h"

#include <gtest/gtest.h>

namespace
{
    // The mappings are process-wide: every test starts and ends without any.
    struct TranslationTest : ::testing::Test
    {
        void SetUp() override { juce::LocalisedStrings::setCurrentMappings (nullptr); }
        void TearDown() override { juce::LocalisedStrings::setCurrentMappings (nullptr); }

        juce::TemporaryFile scratch;
        juce::File folder = scratch.getFile();

        void writeLanguage (const juce::String& code, const juce::String& text)
        {
            folder.createDirectory();
            ASSERT_TRUE (folder.getChildFile ("translation." + code + ".txt").replaceWithText (text));
        }

        std::unique_ptr<AppSettings> openSettings()
        {
            return std::make_unique<AppSettings> (folder.getChildFile ("user.settings"), folder.getChildFile ("common.settings"));
        }

        ~TranslationTest() override { folder.deleteRecursively(); }
    };

    const char* const french = "language: French\n\"Settings\" = \"Réglages\"\n\"Play\" = \"Lecture\"\n";
    const juce::String reglages() { return juce::String::fromUTF8 ("Réglages"); }
}

TEST_F (TranslationTest, AbsentLanguageLoadsEnglishAndTheChoiceSurvivesARestart)
{
    writeLanguage ("en", "language: English\n\"Settings\" = \"Settings (en)\"\n");
    writeLanguage ("de", "language: German\n\"Settings\" = \"Einstellungen\"\n");

    {
        auto settings = openSettings();
        int refreshes = 0;
        EXPECT_TRUE (Translations::load (*settings, folder, [&] { ++refreshes; }));
        EXPECT_EQ (TRANS ("Settings"), "Settings (en)");
        EXPECT_EQ (settings->getUserSettings()->getValue (SettingsKeys::language), "en");
        EXPECT_EQ (refreshes, 1);

        settings->setLanguage ("de");
    }

    // The next start reads the stored choice.
    auto settings = openSettings();
    EXPECT_TRUE (Translations::load (*settings, folder, {}));
    EXPECT_EQ (TRANS ("Settings"), "Einstellungen");
    EXPECT_EQ (settings->getUserSettings()->getValue (SettingsKeys::language), "de");
}

TEST_F (TranslationTest, FrenchToEnglishWithoutAnEnglishFileKeepsFrench)
{
    writeLanguage ("fr", juce::String::fromUTF8 (french));
    auto settings = openSettings();
    settings->setLanguage ("fr");
    ASSERT_TRUE (Translations::load (*settings, folder, {}));
    EXPECT_EQ (TRANS ("Settings"), reglages());

    // The settings page stores the choice first, then asks for the translation.
    settings->setLanguage ("en");
    int refreshes = 0;
    EXPECT_FALSE (Translations::load (*settings, folder, [&] { ++refreshes; }));
    EXPECT_EQ (TRANS ("Settings"), reglages());
    EXPECT_EQ (settings->getUserSettings()->getValue (SettingsKeys::language), "en");
    EXPECT_EQ (refreshes, 0);
}

TEST_F (TranslationTest, CodesOutsideTheFourAndMissingFilesChangeNothing)
{
    writeLanguage ("fr", juce::String::fromUTF8 (french));
    auto settings = openSettings();
    settings->setLanguage ("fr");
    ASSERT_TRUE (Translations::load (*settings, folder, {}));

    for (const auto* code : { "EN", "es", "fr ", " de", "", "deutsch", "de" })   // no German file here
    {
        SCOPED_TRACE (code);
        settings->setLanguage (code);
        int refreshes = 0;
        EXPECT_FALSE (Translations::load (*settings, folder, [&] { ++refreshes; }));
        EXPECT_EQ (TRANS ("Play"), "Lecture");
        EXPECT_EQ (settings->getUserSettings()->getValue (SettingsKeys::language), code);
        EXPECT_EQ (refreshes, 0);
    }

    // At start-up nothing is installed yet, and an unknown code leaves it so.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    settings->setLanguage ("es");
    EXPECT_FALSE (Translations::load (*settings, folder, {}));
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);
    EXPECT_EQ (TRANS ("Play"), "Play");
}

TEST_F (TranslationTest, AFileWithOnlyItsLanguageTranslatesNothing)
{
    writeLanguage ("fr", juce::String::fromUTF8 (french));
    writeLanguage ("no", "language: Norwegian\n");
    auto settings = openSettings();
    settings->setLanguage ("fr");
    ASSERT_TRUE (Translations::load (*settings, folder, {}));

    settings->setLanguage ("no");
    EXPECT_TRUE (Translations::load (*settings, folder, {}));
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings()->getLanguageName(), "Norwegian");
    EXPECT_EQ (TRANS ("Settings"), "Settings");
    EXPECT_EQ (TRANS ("Play"), "Play");
}

TEST_F (TranslationTest, MalformedLinesAreSkippedAndTheOthersApply)
{
    writeLanguage ("de", juce::String::fromUTF8 (
        "language: German\n"
        "   \"Play\" = \"Wiedergabe\"   \n"         // white space around is ignored
        "Settings = Einstellungen\n"                // no quotes: ignored
        "\"\" = \"Leer\"\n"                         // empty English text
        "\"Stop\" = \"\"\n"                         // empty translation
        "\"Unclosed = \"Offen\n"                    // the reader would look past the line's end
        "\"Pair\"\n"                                // no translation at all
        "\"Next Track\" = \"Nächster\n"            // translation not closed
        "\"Previous Track\" =\n"
        "# \"Volume Up\" = \"Lauter\"\n"            // not at the start of the line
        "\"settings\" = \"klein\"\n"                // keys are case-sensitive
        "\"Loading \\\"FLNM\\\"\" = \"Lade „FLNM“\"\n"
        "\"Volume Down\" = \"Leiser\"\n"));
    auto settings = openSettings();
    settings->setLanguage ("de");
    ASSERT_TRUE (Translations::load (*settings, folder, {}));

    EXPECT_EQ (TRANS ("Play"), "Wiedergabe");
    EXPECT_EQ (TRANS ("Settings"), "Settings");
    EXPECT_EQ (TRANS ("Stop"), "Stop");
    EXPECT_EQ (TRANS ("Volume Up"), "Volume Up");
    EXPECT_EQ (TRANS ("Pair"), "Pair");
    EXPECT_EQ (TRANS ("Next Track"), "Next Track");
    EXPECT_EQ (TRANS ("Previous Track"), "Previous Track");
    EXPECT_EQ (TRANS ("Volume Down"), "Leiser");
    EXPECT_EQ (TRANS ("Loading \"FLNM\""), juce::String::fromUTF8 ("Lade „FLNM“"));
}

// The shipped files, found as the program finds them (from the source tree here).
TEST_F (TranslationTest, ShippedFilesAreFoundAndNameTheirLanguage)
{
    const struct { const char* code; const char* name; const char* settings; } cases[] = {
        { "en", "English", "Settings" }, { "fr", "French", "Réglages" }, { "de", "German", "Einstellungen" }, { "no", "Norwegian", "Innstillinger" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        ASSERT_TRUE (Translations::install (c.code, Translations::folder()));
        EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings()->getLanguageName(), c.name);
        EXPECT_EQ (TRANS ("Settings"), juce::String::fromUTF8 (c.settings));
    }
}

namespace
{
    // Width that a control leaves its text, as the look-and-feel in use draws it, and the
    // font it draws with; 0 for components that show no text of their own.
    struct TextRoom
    {
        juce::String text;
        juce::Font font;
        float room = 0.0f;
    };

    TextRoom textRoomOf (juce::Component& c)
    {
        auto& lf = c.getLookAndFeel();

        if (auto* label = dynamic_cast<juce::Label*> (&c))
            return { label->getText(), lf.getLabelFont (*label),
                     (float) label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth() };

        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
        {
            const auto h = toggle->getHeight();

            if (dynamic_cast<TavikLookAndFeel*> (&lf) != nullptr)   // indicator light, then the text
                return { toggle->getButtonText(), juce::Font (juce::jmin (15.0f, (float) h * 0.78f)), (float) (toggle->getWidth() - (h + 4) - 2) };

            const auto fontSize = juce::jmin (15.0f, (float) h * 0.75f);
            return { toggle->getButtonText(), juce::Font (fontSize), (float) (toggle->getWidth() - juce::roundToInt (fontSize * 1.1f) - 12) };
        }

        if (auto* link = dynamic_cast<juce::HyperlinkButton*> (&c))   // JUCE's link font, fitted to the height
            return { link->getButtonText(), juce::Font (14.0f, juce::Font::underlined).withHeight ((float) link->getHeight() * 0.7f),
                     (float) (link->getWidth() - 2) };

        if (auto* button = dynamic_cast<juce::TextButton*> (&c))
        {
            const auto w = button->getWidth(), h = button->getHeight();
            const auto font = lf.getTextButtonFont (*button, h);
            const auto cornerSize = juce::jmin (w, h) / 2;
            const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
            const auto left = juce::jmin (fontHeight, 2 + cornerSize / (button->isConnectedOnLeft() ? 4 : 2));
            const auto right = juce::jmin (fontHeight, 2 + cornerSize / (button->isConnectedOnRight() ? 4 : 2));
            return { button->getButtonText(), font, (float) (w - left - right) };
        }

        if (auto* group = dynamic_cast<juce::GroupComponent*> (&c))   // title: 5 px corner and 4 px gaps each side
            return { group->getText(), juce::Font (15.0f, juce::Font::bold), (float) (group->getWidth() - 10 - 8 - 8) };

        return {};
    }

    // The shown texts of a component and its shown children that do not fit. Only the texts
    // in `translated` count (all when it is empty); the texts that boxes, sliders and editors
    // show are the user's data and are left out.
    void collectOverflows (juce::Component& c, const juce::String& where, juce::StringArray& overflows, int& checked,
                           const juce::StringArray& translated = {})
    {
        if (! c.isVisible())
            return;

        if (dynamic_cast<juce::ComboBox*> (&c) != nullptr || dynamic_cast<juce::Slider*> (&c) != nullptr
            || dynamic_cast<juce::TextEditor*> (&c) != nullptr)
            return;

        if (const auto room = textRoomOf (c); room.text.isNotEmpty() && (translated.isEmpty() || translated.contains (room.text)))
        {
            ++checked;
            const auto needed = room.font.getStringWidthFloat (room.text);

            if (needed > room.room)
                overflows.add (where + ": \"" + room.text + "\" needs " + juce::String (needed, 1) + " px, has "
                               + juce::String (room.room, 1));
        }

        for (auto* child : c.getChildren())
            collectOverflows (*child, where, overflows, checked, translated);
    }

    struct FakePairing : RemotePairing
    {
        FakePairing() { sharedRemotePairing = this; }
        ~FakePairing() override { sharedRemotePairing = nullptr; }

        int waitingCode() const override { return waiting; }
        juce::String waitingName() const override { return waiting != 0 ? "Kari's iPhone" : ""; }
        juce::String waitingAddress() const override { return waiting != 0 ? "192.168.1.20" : ""; }
        bool lastAuthenticationSucceeded() const override { return false; }
        juce::String refusalReason() const override { return refusal; }
        void pairWithCode (int) override {}
        void decline (int) override {}
        void unpair (int) override {}

        int waiting = 0;
        juce::String refusal;
    };
}

// For each language, every shown text of the settings page, the pairing panel in each of
// its views and the about box fits its control, in the look the program gives them.
TEST_F (TranslationTest, EveryTranslatedTextFitsItsControl)
{
    TavikLookAndFeel look;
    juce::StringArray overflows;

    // The English texts, and each language's own.
    const auto entriesOf = [] (const char* code)
    {
        return juce::LocalisedStrings (Translations::folder().getChildFile ("translation." + juce::String (code) + ".txt"), false)
            .getMappings();
    };
    const auto english = entriesOf ("fr").getAllKeys();

    for (const auto* code : Translations::codes)
    {
        ASSERT_TRUE (Translations::install (code, Translations::folder()));
        int checked = 0;
        auto translated = english;
        translated.addArray (entriesOf (code).getAllValues());

        {
            PreferencesRig rig;
            rig.main->setLookAndFeel (&look);
            auto& page = rig.showSettings();
            MessageLoop::runFor (40);
            ASSERT_EQ (rig.page(), &page);
            collectOverflows (*rig.main->getCompactView(), juce::String (code) + " settings page", overflows, checked, translated);

            // Pairing shown as switched on, so that the switch's own text is measured too.
            rig.services.setSetting ("remotename1", "Kari's iPhone");
            rig.services.setSetting ("remotename2", "iPad Pro");

            const struct { const char* view; int code1, code2, waiting; bool withManager; bool refusedForSlots; } views[] = {
                { "prompt", 0, 0, 0, true, false }, { "prompt with a name", 0, 0, 4711, true, false },
                { "prompt with a name, refused", 0, 0, 4711, true, true },
                { "two connected", 4711, 2222, 0, true, false }, { "two connected, a request waits", 4711, 2222, 4711, true, false },
                { "one connected", 4711, 0, 0, true, false },
                { "pairing off", 0, 0, 0, false, false },
            };

            for (const auto& v : views)
            {
                rig.services.setSetting ("remotecode1", v.code1);
                rig.services.setSetting ("remotecode2", v.code2);
                auto manager = v.withManager ? std::make_unique<FakePairing>() : nullptr;

                if (manager != nullptr)
                {
                    manager->waiting = v.waiting;
                    if (v.refusedForSlots)
                        manager->refusal = juce::translate (RemotePairing::bothSlotsPairedText);
                }

                KeshPairingComponent panel (manager.get());
                panel.setLookAndFeel (&look);
                collectOverflows (panel, juce::String (code) + " pairing panel, " + v.view, overflows, checked);

                if (manager != nullptr && v.code1 == 0)
                {
                    // A confirmation before the user came to the field.
                    EXPECT_FALSE (panel.confirmEnteredCode());
                    EXPECT_EQ (panel.hintText(), juce::translate (KeshPairingComponent::confirmTooEarlyText));
                    collectOverflows (panel, juce::String (code) + " pairing panel, too early", overflows, checked);

                    // A code sent, then refused.
                    panel.pairWithEnteredCode();
                    collectOverflows (panel, juce::String (code) + " pairing panel, pairing", overflows, checked);
                    panel.changeListenerCallback (manager.get());
                    collectOverflows (panel, juce::String (code) + " pairing panel, refused", overflows, checked);
                }
                panel.setLookAndFeel (nullptr);
            }

            rig.main->setLookAndFeel (nullptr);
        }

        {
            CAboutBox about;   // shown in a dialog of the default look
            about.setVisible (true);
            collectOverflows (about, juce::String (code) + " about box", overflows, checked);
        }

        EXPECT_GT (checked, 30) << code;
    }

    EXPECT_TRUE (overflows.isEmpty()) << overflows.joinIntoString ("\n");
}

namespace
{
    // The settings page with the program's own services on a real settings file, whose
    // loader re-translates the page as the application does.
    struct LanguageOnThePage : TranslationTest
    {
        PreferencesRig rig;
        std::unique_ptr<AppSettings> settings;
        std::unique_ptr<ApplicationServices> services;

        void SetUp() override
        {
            TranslationTest::SetUp();
            settings = openSettings();
            services = std::make_unique<ApplicationServices> (*settings, rig.services.fakeDialogs, ApplicationServices::Hooks {
                [] { return false; },
                [this]
                {
                    Translations::load (*settings, Translations::folder(),
                                        [this] { rig.main->refreshTranslatedLabels (rig.main->getCompactView()); });
                },
                [] {} });
            AppServices::install (services.get());
        }

        void TearDown() override
        {
            AppServices::install (&rig.services);
            TranslationTest::TearDown();
        }
    };
}

// The dither type shown follows every switch, from one translation to another too.
TEST_F (LanguageOnThePage, TheShownDitherTypeFollowsEachSwitch)
{
    auto& page = rig.showSettings();
    MessageLoop::runFor (40);
    choose (*page.ditherTypeBox, 2);
    ASSERT_EQ (page.ditherTypeBox->getText(), "Triangular PDF");

    const std::pair<int, const char*> switches[] = { { 1, "PDF triangulaire" }, { 2, "Dreieck-PDF" }, { 3, "Triangulær PDF" }, { 0, "Triangular PDF" } };

    for (auto& [language, shown] : switches)
    {
        choose (*page.languageBox, language);
        EXPECT_EQ (page.ditherTypeBox->getText(), juce::String::fromUTF8 (shown)) << language;
        EXPECT_EQ (page.ditherTypeBox->getSelectedItemIndex(), 2) << language;
    }
}

TEST_F (LanguageOnThePage, ChoosingGermanRetranslatesTheShownPageAndEnglishTakesItBack)
{
    auto& page = rig.showSettings();
    MessageLoop::runFor (40);
    ASSERT_EQ (page.bufferSizeLabel->getText(), "Buffer Size");
    ASSERT_EQ (page.outputChannelsBox->getText(), "Left & Right");

    choose (*page.languageBox, 2);

    EXPECT_EQ (settings->getUserSettings()->getValue (SettingsKeys::language), "de");
    EXPECT_EQ (rig.page(), &page);   // the same page, re-translated in place
    EXPECT_EQ (page.bufferSizeLabel->getText(), juce::String::fromUTF8 ("Puffergröße"));
    EXPECT_EQ (page.outputDeviceGroup->getText(), juce::String::fromUTF8 ("Ausgabegerät"));
    EXPECT_EQ (page.languageGroup->getText(), "Sprache");
    EXPECT_EQ (page.followSystemToggle->getButtonText(), "Dem Systemausgang folgen");
    EXPECT_EQ (page.checkUpdateToggle->getButtonText(), "Beim Start nach Updates suchen");
    EXPECT_EQ (page.bufferSizeLabel->getTooltip(), juce::String::fromUTF8 ("Ein größerer Puffer verringert Sprünge und Aussetzer."));
    juce::StringArray germanNames;
    germanNames.addArray ({ "Englisch", juce::String::fromUTF8 ("Französisch"), "Deutsch", "Norwegisch" });
    EXPECT_EQ (itemsOf (*page.languageBox), germanNames);
    EXPECT_EQ (page.languageBox->getText(), "Deutsch");
    EXPECT_EQ (page.ditherTypeBox->getItemText (0), "Kein");
    EXPECT_EQ (page.qualityBox->getTextWhenNoChoicesAvailable(), "(keine Auswahl)");
    EXPECT_EQ (page.outputChannelsBox->getText(), "Links & Rechts");
    EXPECT_EQ (page.inputChannelsBox->getText(), "Links & Rechts");

    choose (*page.languageBox, 0);

    EXPECT_EQ (settings->getUserSettings()->getValue (SettingsKeys::language), "en");
    EXPECT_EQ (page.bufferSizeLabel->getText(), "Buffer Size");
    EXPECT_EQ (page.outputDeviceGroup->getText(), "Output Device");
    EXPECT_EQ (page.languageBox->getText(), "English");
    EXPECT_EQ (page.ditherTypeBox->getItemText (0), "None");
    EXPECT_EQ (page.outputChannelsBox->getText(), "Left & Right");
}

namespace
{
    // The texts a window shows of its own (title, labels, buttons, tooltips, the places a
    // box offers), leaving out the user's data: what is typed, paths and file names.
    void collectShownTexts (juce::Component& c, juce::StringArray& texts)
    {
        if (! c.isVisible())
            return;

        if (auto* label = dynamic_cast<juce::Label*> (&c))
            texts.add (label->getText());
        else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
            texts.add (button->getButtonText());
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            for (int i = 0; i < box->getNumItems(); ++i)
                if (! box->getItemText (i).startsWithChar ('/'))
                    texts.add (box->getItemText (i));

        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&c))
            texts.add (tip->getTooltip());

        if (dynamic_cast<juce::TextEditor*> (&c) == nullptr && dynamic_cast<juce::ComboBox*> (&c) == nullptr)
            for (auto* child : c.getChildren())
                collectShownTexts (*child, texts);
    }

    template <typename Window>
    Window* shownWindowOfKind()
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* window = dynamic_cast<Window*> (juce::Desktop::getInstance().getComponent (i)); window != nullptr && window->isVisible())
                return window;
        return nullptr;
    }
}

// The file chooser as the program opens it (JUCE's own, where no desktop chooser program is
// installed) speaks the chosen language: its title, labels, buttons, tooltip and places, and
// the prompt before a file is overwritten, are all translations from the shipped file, and
// its texts fit their controls.
TEST_F (TranslationTest, TheFileChooserSpeaksTheChosenLanguage)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop chooser program is installed: the program shows that one, in the desktop's language";

    ASSERT_TRUE (folder.createDirectory());
    const auto existing = folder.getChildFile ("existing.filter");
    ASSERT_TRUE (existing.replaceWithText ("x"));

    for (const auto* code : { "fr", "de", "no" })
    {
        SCOPED_TRACE (code);
        ASSERT_TRUE (Translations::install (code, Translations::folder()));
        const auto translations = juce::LocalisedStrings (Translations::folder().getChildFile ("translation." + juce::String (code) + ".txt"), false)
                                      .getMappings().getAllValues();

        for (const bool save : { false, true })
        {
            SCOPED_TRACE (save ? "save" : "open");
            ScreenDialogs dialogs;
            const auto title = TRANS ("Please select your Zyr Filter");

            if (save)
                dialogs.chooseFileToSave (title, existing, "*.filter", {});
            else
                dialogs.chooseFileToOpen (title, folder, "*.filter", {});

            auto* chooser = shownWindowOfKind<juce::FileChooserDialogBox>();
            ASSERT_NE (chooser, nullptr);
            MessageLoop::runFor (100);
            EXPECT_EQ (chooser->getName(), title);
            EXPECT_NE (title, "Please select your Zyr Filter");

            juce::StringArray shown { chooser->getName() }, overflows;
            collectShownTexts (*chooser, shown);
            int checked = 0;
            collectOverflows (*chooser, "file chooser", overflows, checked);
            EXPECT_TRUE (overflows.isEmpty()) << overflows.joinIntoString ("\n");

            if (save)
            {
                // The file exists: the chooser asks before it is overwritten.
                juce::TextButton* ok = nullptr;
                std::function<void (juce::Component&)> findOk = [&] (juce::Component& c)
                {
                    if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText() == TRANS ("Save"))
                        ok = b;
                    for (auto* child : c.getChildren())
                        findOk (*child);
                };
                findOk (*chooser);
                ASSERT_NE (ok, nullptr);
                ok->triggerClick();
                ASSERT_TRUE (MessageLoop::waitFor ([] { return shownWindowOfKind<juce::AlertWindow>() != nullptr; }, 5000));
                auto* prompt = shownWindowOfKind<juce::AlertWindow>();
                shown.add (prompt->getName());
                collectShownTexts (*prompt, shown);

                const auto message = TRANS ("There's already a file called: FLNM").replace ("FLNM", existing.getFullPathName())
                                     + "\n\n" + TRANS ("Are you sure you want to overwrite it?");
                EXPECT_TRUE (translations.contains (TRANS ("There's already a file called: FLNM")));
                EXPECT_TRUE (translations.contains (TRANS ("Are you sure you want to overwrite it?")));

                // The alert window's text for screen readers: its title and message, made of
                // the translations above and the file's path.
                const auto spoken = prompt->getName() + ". " + message;
                EXPECT_TRUE (shown.contains (spoken)) << shown.joinIntoString (" | ");
                shown.removeString (spoken);
                prompt->exitModalState (0);
            }

            shown.removeEmptyStrings();
            shown.removeDuplicates (false);
            EXPECT_GE (shown.size(), save ? 8 : 6) << shown.joinIntoString (" | ");

            juce::StringArray untranslated;
            for (auto& text : shown)
                if (! translations.contains (text))
                    untranslated.add (text);

            EXPECT_TRUE (untranslated.isEmpty()) << "shown untranslated: " << untranslated.joinIntoString (" | ")
                                                 << "\nall shown: " << shown.joinIntoString (" | ");
        }

        MessageLoop::runFor (50);
    }
}
