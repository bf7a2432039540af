#include "SoftwareUpdate.h"

#include "AppServices.h"
#include "CKeshDownloadFileLoader.h"
#include "UpdateRules.h"

SoftwareUpdate::SoftwareUpdate (Environment environment) : env (std::move (environment))
{
    jassert (env.dialogs != nullptr);
}

SoftwareUpdate::~SoftwareUpdate()
{
    stopping = true;

    if (versionThread.joinable())
        versionThread.join();

    loader = nullptr;
}

juce::String SoftwareUpdate::versionAddress() const
{
    return env.baseAddress.trim().trimCharactersAtEnd ("/") + versionPath;
}

bool SoftwareUpdate::checkForUpdate()
{
    if (env.baseAddress.trim().isEmpty() || versionThread.joinable())
        return false;

    juce::WeakReference<SoftwareUpdate> self (this);
    const auto address = versionAddress();
    const auto limits = env.versionLimits;

    versionThread = std::thread ([this, self, address, limits]
    {
        juce::String text;
        const auto outcome = HttpDownload::fetchText (address, limits, text, [this] { return stopping.load(); });

        if (! outcome.ok || stopping)
            return;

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
    if (UpdateRules::trailingBuildNumber (text, true) <= UpdateRules::trailingBuildNumber (env.ownVersion, false))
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
    archiveName = UpdateRules::plainArchiveName (archiveAddress);

    // Only a plain file name, from the server that announced it.
    if (archiveName.isEmpty() || ! UpdateRules::sameOrigin (versionAddress(), archiveAddress))
    {
        reportFailure();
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
    loader->launchThread (juce::Thread::Priority::normal);
}

void SoftwareUpdate::downloadFinished()
{
    const auto succeeded = loader != nullptr && loader->result == 0;
    const auto archive = env.downloadsFolder.getChildFile (archiveName);

    // The loader is deleted later: this runs inside its own completion.
    juce::MessageManager::callAsync ([self = juce::WeakReference<SoftwareUpdate> (this)]
    {
        if (auto* update = self.get())
            update->loader = nullptr;
    });

    if (! succeeded)
    {
        reportFailure();
        return;
    }

    if (! archive.existsAsFile())
    {
        env.dialogs->confirm (TRANS (title), {}, [] (bool) {});
        return;
    }

    if (! unpack (archive))
    {
        archive.deleteFile();
        reportFailure();
        return;
    }

    juce::WeakReference<SoftwareUpdate> self (this);
    const auto package = archive.getParentDirectory().getChildFile (UpdateRules::packageNameFor (archiveName));
    env.dialogs->confirm (TRANS (title), TRANS ("Download Complete. Click OK to run installer."),
                          [self, package] (bool ok)
                          {
                              auto* update = self.get();

                              if (update == nullptr || ! ok)
                                  return;

                              if (update->env.open)
                                  update->env.open (package.getFullPathName());

                              if (update->env.installerOpened)
                                  update->env.installerOpened();
                          });
}

// Unpacked next to the archive, as opening it would; an entry that would land outside the
// folder refuses the whole archive before anything is written.
bool SoftwareUpdate::unpack (const juce::File& archive)
{
    juce::ZipFile zip (archive);

    if (zip.getNumEntries() == 0)
        return false;

    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (UpdateRules::escapesFolder (zip.getEntry (i)->filename))
            return false;

    return zip.uncompressTo (archive.getParentDirectory(), true).wasOk();
}

void SoftwareUpdate::reportFailure()
{
    const auto site = UpdateRules::hostOf (versionAddress());
    const auto supportPage = env.baseAddress.trim().trimCharactersAtEnd ("/") + supportPath;
    juce::WeakReference<SoftwareUpdate> self (this);

    env.dialogs->confirm (TRANS (title), TRANS ("Download did not succeed. Please visit SITE for installer.").replace ("SITE", site),
                          [self, supportPage] (bool ok)
                          {
                              if (auto* update = self.get(); update != nullptr && ok && update->env.open)
                                  update->env.open (supportPage);
                          });
}
