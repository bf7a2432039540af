/*
 * Holds the library's global state, its entry points for the application and small helpers for
 * logging, host name, ids and text. The service object is made when the library loads; the option
 * setters reach it through the global pointer, except for the bind address, which is kept here
 * until the service starts listening.
 */
#include "VelmorRestService.h"

#include <VelmorPlayerSDK/VelmorSdkEntry.h>

#include <uuid/uuid.h>

#include <algorithm>
#include <iostream>
#include <unistd.h>

// The library's process-wide data. Everything the service's constructor uses is defined
// here, before the service itself, so it is ready when the service is made at load time.
std::mutex g_mutex;
// The first port tried; startListening moves up through ten ports, 35698 to 35707.
int mServicePort = 35698;
int ZIP_THRESHOLD = 104857600;

namespace
{
std::mutex optionsMutex;
std::string bindAddress = "0.0.0.0";
} // namespace

// Globals are destroyed in reverse order, so the mutexes above outlive the service, whose
// destructor may still log.
std::shared_ptr<IVelmorRemoteCoordinator> velmorRemoteService = std::make_shared<VelmorRestService>();

IVelmorRemoteCoordinator* VelmorRemoteSDK::getVelmorService()
{
    return velmorRemoteService.get();
}

const VelmorSdkEntry* velmorSdkEntry()
{
    // Filled by position, so the order must match the struct's fields. The lambdas select a
    // getTrack overload or wrap a member function as a plain one.
    static const VelmorSdkEntry entry {
        VelmorSdkEntry::currentVersion,
        &VelmorRemoteSDK::getVelmorService,
        [] (VelmorLibraryItemSource source, const char* id) { return Track::getTrack (source, id); },
        [] (const char* id) { return Track::getTrack (id); },
        &Album::getAlbum,
        &Artist::getArtist,
        &Playlist::getPlaylist,
        &Genre::getGenre,
        &Mood::getMood,
        [] (Track* item) { item->Release(); },
        [] (Album* item) { item->Release(); },
        [] (Artist* item) { item->Release(); },
        [] (Playlist* item) { item->Release(); },
        [] (Genre* item) { item->Release(); },
        [] (Mood* item) { item->Release(); },
    };
    return &entry;
}

void VelmorRemoteSDK::setBindAddress (const char* address)
{
    std::lock_guard<std::mutex> lock (optionsMutex);
    // Null or empty restores the default. A running listener keeps its address until the next
    // start.
    bindAddress = address != nullptr && *address != 0 ? address : "0.0.0.0";
}

void VelmorRemoteSDK::setStatusPollTimeout (int milliseconds)
{
    // Values below 1 become 1, so -5 sets 1 ms.
    if (auto* service = dynamic_cast<VelmorRestService*> (velmorRemoteService.get()))
        service->statusStore().setPollTimeout (std::chrono::milliseconds (std::max (1, milliseconds)));
}

void VelmorRemoteSDK::setPendingIdleTime (int milliseconds)
{
    if (auto* service = dynamic_cast<VelmorRestService*> (velmorRemoteService.get()))
        service->setPendingIdle (std::chrono::milliseconds (std::max (0, milliseconds)));
}

std::string serviceBindAddress()
{
    std::lock_guard<std::mutex> lock (optionsMutex);
    return bindAddress;
}

void log_str (const std::string& text)
{
    std::lock_guard<std::mutex> lock (g_mutex);
    std::cout << text << std::endl;
}

void log_str (const std::string& text, int value)
{
    // Takes no lock itself: g_mutex is not recursive and the call locks it.
    log_str (text + " " + std::to_string (value));
}

void log_str (const std::string& text, const std::string& other)
{
    log_str (text + " " + other);
}

std::string getSDKVersionStr()
{
    return "0.4.81";
}

int getSDKVersionInt()
{
    // Keep in step with the string: 4 * 1000 + 81 for "0.4.81".
    return 4081;
}

std::string getHostName()
{
    char buffer[256] = {};
    // The last byte stays zero, so even a truncated name is terminated.
    if (gethostname (buffer, sizeof (buffer) - 1) != 0)
        return {};

    std::string name (buffer);
    // "Living-Room.local" becomes "Living Room".
    strreplace (name, ".local", "");
    strreplace (name, "-", " ");
    return name;
}

std::string newUUID()
{
    uuid_t id;
    uuid_generate_random (id);
    // 36 characters and the terminator.
    char text[37];
    uuid_unparse_lower (id, text);
    return text;
}

bool toBool (const std::string& text)
{
    return text == "true" || text == "1";
}

std::string strreplace (std::string& text, std::string find, std::string replacement)
{
    // An empty search text would match at every position and the loop would never end.
    if (find.empty())
        return text;

    for (size_t position = text.find (find); position != std::string::npos;
         position = text.find (find, position + replacement.size()))
        text.replace (position, find.size(), replacement);

    return text;
}
