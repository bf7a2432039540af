#pragma once

#include "HttpDownload.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Downloads the installer archive on its own thread while a small window says
// "Downloading...". result is 0 once an archive of at least minimumArchiveBytes has arrived
// whole and been renamed into place, -1 otherwise (and then no file is left).
class CKeshDownloadFileLoader : public juce::ThreadWithProgressWindow,
                                public juce::ChangeBroadcaster
{
public:
    // An archive shorter than this is not an installer archive.
    static constexpr std::int64_t minimumArchiveBytes = 4000000;
    // A bound on what a download may take of the disk.
    static constexpr std::int64_t maximumArchiveBytes = 512LL * 1024 * 1024;

    CKeshDownloadFileLoader (const juce::String& archiveAddress, const juce::File& destination);
    ~CKeshDownloadFileLoader() override;

    void run() override;

    int result = -1;
    juce::String url;
    juce::File destination;
    HttpDownload::Limits limits;

    // Called on the message thread when the thread launched with launchThread has ended.
    std::function<void()> onFinished;

private:
    void threadComplete (bool userPressedCancel) override;

    JUCE_DECLARE_NON_COPYABLE (CKeshDownloadFileLoader)
};
