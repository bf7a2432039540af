/*
 * Tries for an exclusive lock without blocking, and tries again only while the file says that its
 * holder is quitting. The constructor settles the outcome once; a lock file that cannot be used
 * lets the program run unlocked, with no descriptor kept. The mark written at quit is what the
 * next start reads from the same file.
 */
#include "InstanceLock.h"

#include "Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

juce::File InstanceLock::defaultLockFile()
{
    auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory())
        return juce::File (runtime).getChildFile ("velmor-lumo.lock");

    // The user id keeps users apart in the shared folder.
    return juce::File ("/tmp").getChildFile ("velmor-lumo-" + juce::String ((int) getuid()) + ".lock");
}

InstanceLock::InstanceLock (const juce::File& lockFile)
{
    // Close-on-exec keeps child programs from inheriting the descriptor and with it the lock. A
    // symbolic link makes the open fail, so the truncation below cannot empty its target.
    descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (descriptor < 0)
    {
        velmor::logLine ("Velmor Lumo+: the instance lock \"%s\" cannot be opened (%s); starting without it",
                         lockFile.getFullPathName().toRawUTF8(), std::strerror (errno));
        held = true;
        return;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) leavingWaitMs;

    while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EINTR)
            continue;

        // Held by a copy that is quitting: it lets go once its quit is done.
        if (errno == EWOULDBLOCK && holderIsLeaving() && juce::Time::getMillisecondCounter() < deadline)
        {
            // With 20 ms between tries, the 5000 ms bound allows about 250 of them.
            juce::Thread::sleep (20);
            continue;
        }

        if (errno != EWOULDBLOCK)
        {
            velmor::logLine ("Velmor Lumo+: the instance lock cannot be taken (%s); starting without it",
                             std::strerror (errno));
            held = true;
        }

        ::close (descriptor);
        descriptor = -1;
        return;
    }

    // What a copy before this one left in the file is over.
    if (::ftruncate (descriptor, 0) != 0)
        velmor::logLine ("Velmor Lumo+: the instance lock file cannot be cleared (%s)", std::strerror (errno));

    held = true;
}

bool InstanceLock::holderIsLeaving() const
{
    // Seven letters are read and the eighth byte stays zero; a cleared file gives fewer and so no
    // match.
    char text[sizeof (leavingMark)] = {};
    return ::pread (descriptor, text, sizeof (text) - 1, 0) == (ssize_t) (sizeof (text) - 1)
        && std::memcmp (text, leavingMark, sizeof (text) - 1) == 0;
}

void InstanceLock::markLeaving()
{
    if (descriptor < 0)
        return;

    const auto length = (ssize_t) sizeof (leavingMark) - 1;

    // Writing at offset 0 makes a second call harmless: it puts the same bytes in place.
    if (::pwrite (descriptor, leavingMark, (size_t) length, 0) != length)
        velmor::logLine ("Velmor Lumo+: the instance lock file cannot be marked (%s)", std::strerror (errno));
}

InstanceLock::~InstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
