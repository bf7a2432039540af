#include "CKeshDownloadFileLoader.h"

CKeshDownloadFileLoader::CKeshDownloadFileLoader (const juce::String& archiveAddress, const juce::File& destinationFile)
    : juce::ThreadWithProgressWindow ("Downloading...", false, false, 10000, {}, nullptr),
      url (archiveAddress),
      destination (destinationFile)
{
    limits.connectTimeoutMs = 10000;
    limits.deadlineMs = 30 * 60 * 1000;
    limits.stallSeconds = 30;
    limits.minBytes = minimumArchiveBytes;
    limits.maxBytes = maximumArchiveBytes;
}

CKeshDownloadFileLoader::~CKeshDownloadFileLoader()
{
    // The transfer asks threadShouldExit about once a second, so this ends promptly.
    stopThread (10000);
}

void CKeshDownloadFileLoader::run()
{
    result = -1;

    if (threadShouldExit())
        return;

    const auto outcome = HttpDownload::fetchFile (url, destination, limits, [this] { return threadShouldExit(); });

    if (outcome.ok)
        result = 0;
    else
        std::fprintf (stderr, "Velmor Lumo+: the update download failed: %s\n", outcome.error.toRawUTF8());
}

void CKeshDownloadFileLoader::threadComplete (bool)
{
    sendChangeMessage();

    if (onFinished)
        onFinished();
}
