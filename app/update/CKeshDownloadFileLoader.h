#pragma once

#include "HttpDownload.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Downloads the installer archive on its own thread while a small window says
// "Downloading...". result is 0 once the archive has arrived whole (as long as the server
// announced) and been renamed into place, -1 otherwise (and then no file is left, and
// failure says why). Deleting the loader stops a transfer within about a second.
class CKeshDownloadFileLoader : public juce::ThreadWithProgressWindow,
                                public juce::ChangeBroadcaster
{
public:
    // A bound on what a download may take of the disk.
    static constexpr std::int64_t maximumArchiveBytes = 512LL * 1024 * 1024;

    CKeshDownloadFileLoader (const juce::String& archiveAddress, const juce::File& destination);
    ~CKeshDownloadFileLoader() override;

    void run() override;

    int result = -1;
    juce::String failure;   // why the download failed, for the log
    juce::String url;
    juce::File destination;
    HttpDownload::Limits limits;

    // Called on the message thread when the thread launched with launchThread has ended.
    std::function<void()> onFinished;

private:
    void threadComplete (bool userPressedCancel) override;

    JUCE_DECLARE_NON_COPYABLE (CKeshDownloadFileLoader)
};
