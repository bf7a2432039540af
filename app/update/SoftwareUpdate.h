#pragma once

#include "HttpDownload.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CKeshDownloadFileLoader;
class Dialogs;

// The software update: once per run, asks the update server whether a newer build exists,
// offers it, downloads the archive into the downloads folder, unpacks it next to itself and
// offers to open the installer package. The version document is fetched off the message
// thread; the dialogs and the outcome are on it. Nothing is fetched without an address.
class SoftwareUpdate
{
public:
    struct Environment
    {
        Dialogs* dialogs = nullptr;
        juce::String baseAddress;                    // the setting "updateurl"; empty: no check
        juce::String ownVersion;                     // "2.3.2293"
        juce::File downloadsFolder;
        // Opens a file or page with the desktop's default application.
        std::function<void (const juce::String& target)> open;
        // Runs once the installer has been opened: the main window's content closes.
        std::function<void()> installerOpened;
        HttpDownload::Limits versionLimits;
        // Overrides the download's limits (tests); empty keeps the loader's own.
        std::function<void (HttpDownload::Limits&)> adjustDownloadLimits;
        // Key presses the progress window passes on while it shows: the application's
        // command keys, so that Ctrl+Q quits during a download. May be null.
        juce::KeyListener* progressWindowKeys = nullptr;
        // Where a line saying why nothing was offered, or why a download was refused, goes
        // (every refusal shows the same dialog); empty: standard error.
        std::function<void (const juce::String&)> log;
    };

    explicit SoftwareUpdate (Environment);
    ~SoftwareUpdate();

    // Starts the check; false when there is nothing to check against.
    bool checkForUpdate();

    // At quit: ends a check or a download in progress without waiting for the server (the
    // partial file is removed) and shows nothing more. Deleting the object does the same.
    void stop();

    static constexpr const char* title = NEEDS_TRANS ("Software Update");
    static constexpr const char* versionPath = "/versions/velmor_lumop_version";
    static constexpr const char* supportPath = "/velmor/velmor_support#DOWNLOAD";

    juce::String versionAddress() const;

private:
    void versionArrived (const juce::String& text);
    void download (const juce::String& archiveAddress);
    void downloadFinished();
    void reportFailure (const juce::String& cause);
    void logLine (const juce::String& line) const;
    juce::String unpack (const juce::File& archive);

    Environment env;
    std::atomic<bool> stopping { false };
    std::thread versionThread;
    std::unique_ptr<CKeshDownloadFileLoader> loader;
    juce::String archiveName;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SoftwareUpdate)
    JUCE_DECLARE_NON_COPYABLE (SoftwareUpdate)
};
