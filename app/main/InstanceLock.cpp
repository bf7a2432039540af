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

    return juce::File ("/tmp").getChildFile ("velmor-lumo-" + juce::String ((int) getuid()) + ".lock");
}

InstanceLock::InstanceLock (const juce::File& lockFile)
{
    descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (descriptor < 0)
    {
        velmor::logLine ("Velmor Lumo+: the instance lock \"%s\" cannot be opened (%s); starting without it",
                         lockFile.getFullPathName().toRawUTF8(), std::strerror (errno));
        held = true;
        return;
    }

    while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EINTR)
            continue;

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

    held = true;
}

InstanceLock::~InstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
