/*
 * Fetches one archive to disk on a worker thread: run() leaves its outcome in result and failure,
 * and threadComplete() then reports the end on the message thread.
 */
#include "CKeshDownloadFileLoader.h"

CKeshDownloadFileLoader::CKeshDownloadFileLoader (const juce::String& archiveAddress, const juce::File& destinationFile)
    : juce::ThreadWithProgressWindow ("Downloading...", false, false, 10000, {}, nullptr),
      url (archiveAddress),
      destination (destinationFile)
{
    limits.connectTimeoutMs = 10000;
    // 1,800,000 ms, so half an hour for the whole transfer; the stall limit below is in seconds.
    limits.deadlineMs = 30 * 60 * 1000;
    limits.stallSeconds = 30;
    limits.maxBytes = maximumArchiveBytes;
}

// The thread must end before the members go, because run() reads url, destination and limits
// through this.
CKeshDownloadFileLoader::~CKeshDownloadFileLoader()
{
    // The transfer asks threadShouldExit about once a second, so this ends promptly.
    stopThread (10000);
}

void CKeshDownloadFileLoader::run()
{
    // Set again here so that a relaunch that fails can't keep an earlier run's 0.
    result = -1;

    if (threadShouldExit())
    {
        failure = "stopped";
        return;
    }

    const auto outcome = HttpDownload::fetchFile (url, destination, limits, [this] { return threadShouldExit(); });

    if (outcome.ok)
        result = 0;
    else
        failure = outcome.error;
}

void CKeshDownloadFileLoader::threadComplete (bool)
{
    // Change messages are delivered asynchronously, so onFinished runs before the listeners hear
    // of the end.
    sendChangeMessage();

    if (onFinished)
        onFinished();
}
