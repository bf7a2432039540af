#pragma once

#include "VelmorExport.h"
#include "VelmorLibraryItems.h"
#include "VelmorRecords.h"
#include "VelmorServiceListeners.h"
#include "VelmorServices.h"

#include <memory>
#include <mutex>
#include <string>

// The entry to libVelmorPlayer_sdk: the one service object, and the settings that a test
// changes before IVelmorRemoteCoordinator::startListening.
class VELMOR_SDK_EXPORT VelmorRemoteSDK
{
public:
    // The library's one service object; the library owns it for the life of the process.
    static IVelmorRemoteCoordinator* getVelmorService();

    // The address the HTTP listener binds; "0.0.0.0" (every interface) unless set.
    static void setBindAddress (const char* address);

    // How long a status poll waits for a change before it is answered 304; 1000 ms unless set.
    static void setStatusPollTimeout (int milliseconds);

    // How long a pending pairing record is kept after its remote last asked; 60000 ms
    // unless set.
    static void setPendingIdleTime (int milliseconds);
};

// The holder of the one service object.
extern VELMOR_SDK_EXPORT std::shared_ptr<IVelmorRemoteCoordinator> velmorRemoteService;
// The first of the ten ports the listener tries: 35698.
extern VELMOR_SDK_EXPORT int mServicePort;
// Status answers longer than this many bytes are deflated: 104857600.
extern VELMOR_SDK_EXPORT int ZIP_THRESHOLD;
// Serialises the library's log lines.
extern VELMOR_SDK_EXPORT std::mutex g_mutex;

// One line to standard output; "text value" and "text other" for the two-part forms.
VELMOR_SDK_EXPORT void log_str (const std::string& text);
VELMOR_SDK_EXPORT void log_str (const std::string& text, int value);
VELMOR_SDK_EXPORT void log_str (const std::string& text, const std::string& other);

VELMOR_SDK_EXPORT std::string getSDKVersionStr();   // "0.4.81"
VELMOR_SDK_EXPORT int getSDKVersionInt();           // 4081

// The computer's name for display: the host name without ".local", hyphens as blanks.
VELMOR_SDK_EXPORT std::string getHostName();

// A new random UUID in its 36-character text form.
VELMOR_SDK_EXPORT std::string newUUID();

// True for exactly "true" or "1".
VELMOR_SDK_EXPORT bool toBool (const std::string& text);

// Replaces every occurrence of find in text (inserted text is not searched again) and
// returns a copy of the result. An empty find changes nothing.
VELMOR_SDK_EXPORT std::string strreplace (std::string& text, std::string find, std::string replacement);
