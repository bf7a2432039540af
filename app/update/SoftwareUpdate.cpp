/*
 * Runs the update as a chain of steps, each started by the end of the one before: fetch the
 * version document on a thread, compare build numbers, ask, download, unpack, ask again, open the
 * package. Steps that continue from a posted message, a dialog or the loader hold a weak reference
 * and do nothing once the object is gone. The stopping flag ends the chain early, and is checked
 * again wherever a result arrives. Failures from the download step onwards meet in reportFailure,
 * while a failed check is only logged.
 */
#include "SoftwareUpdate.h"

#include "AppServices.h"
#include "CKeshDownloadFileLoader.h"
#include "Log.h"
#include "UpdateRules.h"


// Dialogs are required, as later steps use the pointer without a test; the other callbacks in the
// environment may be empty.
SoftwareUpdate::SoftwareUpdate (Environment environment) : env (std::move (environment))
{
    jassert (env.dialogs != nullptr);
}

// The fetch thread reads stopping through this, so it has to be joined before the members go;
// destroying a joinable std::thread would also end the process.
SoftwareUpdate::~SoftwareUpdate()
{
    stop();
}

void SoftwareUpdate::stop()
{
    // Set before the join, because the fetch thread's stop query reads it. A second call finds no
    // thread and no loader and does nothing.
    stopping = true;

    // Both transfers look at their stop flags about once a second, so this ends promptly.
    if (versionThread.joinable())
        versionThread.join();

    loader = nullptr;
}

// The fetch thread does not come through here but calls velmor::logLine itself, so env.log is not
// entered from that thread.
void SoftwareUpdate::logLine (const juce::String& line) const
{
    if (env.log)
        env.log (line);
    else
        velmor::logLine ("Velmor Lumo+: %s", line.toRawUTF8());
}

juce::String SoftwareUpdate::versionAddress() const
{
    return env.baseAddress.trim().trimCharactersAtEnd ("/") + versionPath;
}

bool SoftwareUpdate::checkForUpdate()
{
    // The thread stays joinable after it has finished, until stop() joins it, so a second check is
    // turned down even when the first is long over.
    if (env.baseAddress.trim().isEmpty() || versionThread.joinable())
        return false;

    // The weak reference is made here, before the thread starts, and the address and limits are
    // copied, so the thread need not read env.
    juce::WeakReference<SoftwareUpdate> self (this);
    const auto address = versionAddress();
    const auto limits = env.versionLimits;

    versionThread = std::thread ([this, self, address, limits]
    {
        juce::String text;
        const auto outcome = HttpDownload::fetchText (address, limits, text, [this] { return stopping.load(); });

        // A stopped fetch counts as a failed one; leaving here keeps it out of the log.
        if (stopping)
            return;

        if (! outcome.ok)
        {
            velmor::logLine ("Velmor Lumo+: no update check: %s gave %s", address.toRawUTF8(), outcome.error.toRawUTF8());
            return;
        }

        // The rest shows dialogs, so it moves to the message thread, where the weak reference can
        // be tested without the object being deleted meanwhile.
        juce::MessageManager::callAsync ([self, text]
        {
            if (auto* update = self.get())
                update->versionArrived (text);
        });
    });

    return true;
}

void SoftwareUpdate::versionArrived (const juce::String& text)
{
    // stop() may have run while this call was waiting in the message queue.
    if (stopping)
        return;

    const auto offered = UpdateRules::trailingBuildNumber (text, true);

    // The document is the archive's address and nothing else: a line end after it, or any
    // other character after the build number, names no build.
    if (offered == 0)
    {
        logLine ("the version document at " + versionAddress() + " names no build: \""
                 + UpdateRules::printable (text, 200) + "\" (it must hold only the archive's address, "
                 "ending in the build number and \".zip\", with no line end after it)");
        return;
    }

    // With the own version "2.3.2293", build 2301 is offered, while 2293 and lower end here
    // without a word. An address ending in "-2301.zip" reads as -2301 and ends here too.
    if (offered <= UpdateRules::trailingBuildNumber (env.ownVersion, false))
        return;

    juce::WeakReference<SoftwareUpdate> self (this);
    env.dialogs->confirm (TRANS (title), TRANS ("A newer version is available. Click OK to download."),
                          [self, text] (bool ok)
                          {
                              if (auto* update = self.get(); update != nullptr && ok)
                                  update->download (text);
                          });
}

void SoftwareUpdate::download (const juce::String& archiveAddress)
{
    // Kept in a member because downloadFinished needs it to find the file again.
    archiveName = UpdateRules::plainArchiveName (archiveAddress);

    // Only a plain file name, from the server that announced it.
    if (archiveName.isEmpty())
    {
        reportFailure ("the archive's address \"" + UpdateRules::printable (archiveAddress, 300) + "\" does not end in a plain file name");
        return;
    }

    // The address is text out of the version document, so it is compared with the address that
    // document was fetched from.
    if (! UpdateRules::sameOrigin (versionAddress(), archiveAddress))
    {
        reportFailure ("the archive's address \"" + UpdateRules::printable (archiveAddress, 300)
                       + "\" is not on the server of the version document, " + versionAddress());
        return;
    }

    loader = std::make_unique<CKeshDownloadFileLoader> (archiveAddress, env.downloadsFolder.getChildFile (archiveName));

    if (env.adjustDownloadLimits)
        env.adjustDownloadLimits (loader->limits);

    juce::WeakReference<SoftwareUpdate> self (this);
    loader->onFinished = [self]
    {
        if (auto* update = self.get())
            update->downloadFinished();
    };
    // Limits and onFinished are set before this, since the new thread may use them at once. The
    // window looked up below can only be found after the launch.
    loader->launchThread (juce::Thread::Priority::normal);

    // The progress window is modal and takes the keys: the command keys go on through it.
    if (env.progressWindowKeys != nullptr)
        if (auto* window = juce::Component::getCurrentlyModalComponent())
            window->addKeyListener (env.progressWindowKeys);
}

void SoftwareUpdate::downloadFinished()
{
    // Everything needed from the loader is copied out first, because the message posted below
    // deletes it. stop() may already have cleared it, hence the null tests.
    const auto succeeded = loader != nullptr && loader->result == 0;
    const auto failure = loader != nullptr ? loader->failure : juce::String ("no download");
    const auto address = loader != nullptr ? loader->url : archiveName;
    const auto archive = env.downloadsFolder.getChildFile (archiveName);

    // The loader is deleted later: this runs inside its own completion.
    juce::MessageManager::callAsync ([self = juce::WeakReference<SoftwareUpdate> (this)]
    {
        if (auto* update = self.get())
            update->loader = nullptr;
    });

    // Comes after the posting, so the loader is released in this case as well, but nothing is
    // shown.
    if (stopping)
        return;

    if (! succeeded)
    {
        reportFailure ("the download of " + UpdateRules::printable (address, 300) + " failed: " + failure);
        return;
    }

    if (! archive.existsAsFile())
    {
        env.dialogs->confirm (TRANS (title), {}, [] (bool) {});
        return;
    }

    // An archive that fails to unpack is deleted before the failure is shown; after a success it
    // stays beside its contents.
    if (const auto problem = unpack (archive); problem.isNotEmpty())
    {
        archive.deleteFile();
        reportFailure (archiveName + " was not unpacked: " + problem);
        return;
    }

    juce::WeakReference<SoftwareUpdate> self (this);
    // The package is not looked up in the zip but named after the archive: "velmor_2301.zip" has
    // to hold "velmor_2301.deb" at its top level.
    const auto package = archive.getParentDirectory().getChildFile (UpdateRules::packageNameFor (archiveName));
    env.dialogs->confirm (TRANS (title), TRANS ("Download Complete. Click OK to run installer."),
                          [self, package] (bool ok)
                          {
                              auto* update = self.get();

                              // Declining leaves the archive and the unpacked files where they
                              // are.
                              if (update == nullptr || ! ok)
                                  return;

                              if (update->env.open)
                                  update->env.open (package.getFullPathName());

                              if (update->env.installerOpened)
                                  update->env.installerOpened();
                          });
}

// Unpacked next to the archive, as opening it would; an entry that would land outside the
// folder refuses the whole archive before anything is written. Answers why it was not
// unpacked, or nothing.
juce::String SoftwareUpdate::unpack (const juce::File& archive)
{
    juce::ZipFile zip (archive);

    // A file that cannot be read as a zip shows up as one with no entries.
    if (zip.getNumEntries() == 0)
        return "it is not a zip archive, or holds nothing";

    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (UpdateRules::escapesFolder (zip.getEntry (i)->filename))
            return "its entry \"" + UpdateRules::printable (zip.getEntry (i)->filename, 300) + "\" would be written outside "
                   + archive.getParentDirectory().getFullPathName();

    // The true lets entries replace files of the same name, so an update can be unpacked again
    // over an earlier attempt.
    if (const auto result = zip.uncompressTo (archive.getParentDirectory(), true); result.failed())
        return result.getErrorMessage();

    return {};
}

void SoftwareUpdate::reportFailure (const juce::String& cause)
{
    // The exact cause goes only to the log; the dialog shows one text for all of them.
    logLine ("the software update was refused: " + cause);

    const auto site = UpdateRules::hostOf (versionAddress());
    const auto supportPage = env.baseAddress.trim().trimCharactersAtEnd ("/") + supportPath;
    juce::WeakReference<SoftwareUpdate> self (this);

    // SITE is replaced after translation, so every translation has to keep that word as it is.
    env.dialogs->confirm (TRANS (title), TRANS ("Download did not succeed. Please visit SITE for installer.").replace ("SITE", site),
                          [self, supportPage] (bool ok)
                          {
                              if (auto* update = self.get(); update != nullptr && ok && update->env.open)
                                  update->env.open (supportPage);
                          });
}
