// A stand-in application for the protocol tests: links libVelmorPlayer_sdk, registers one
// listener for every interface, writes each listener call as one JSON line on standard
// output, and obeys commands read from standard input (one per line):
//   confirm <code>        authenticate the remote that asked with this code
//   disconnect <code>     unpair (0: every confirmed remote)
//   decline <code>        refuse the pending pairing with this code
//   idle <ms>             how long a pending pairing record outlives its remote's last request
//   volume <n> | mute <0|1> | eq <0|1>     status setters
//   tracks <n>            a track list of n items
//   zip <bytes>           the length above which status answers are deflated
//   pollms <n>            how long a status poll parked from now on waits for a change
//   autoconfirm <0|1>     confirm every pairing request at once (also --auto-confirm)
//   start | shutdown | quit
// Every command is acknowledged with {"done":"<command>"}.
//
// Options: --port P (first port tried), --bind ADDRESS, --poll-ms N, --auto-confirm.

#include <VelmorPlayerSDK/VelmorRemoteSDK.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
std::string quoted (const std::string& text)
{
    std::string out = "\"";
    // The bytes must be unsigned: where char is signed, the bytes of a UTF-8 sequence would be
    // negative and fall into the control character branch.
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char> (c);
        else if (c < 0x20)
        {
            // The escape takes six characters and the terminator, so eight bytes are enough.
            char buffer[8];
            std::snprintf (buffer, sizeof (buffer), "\\u%04x", c);
            out += buffer;
        }
        else
            out += static_cast<char> (c);
    }
    return out + "\"";
}

// One JSON line, written whole among the library's own log lines.
void emit (const std::string& event, const std::string& fields = {})
{
    // The mutex is held until std::endl has flushed, so a line is neither mixed with others
    // written under this lock nor left in the buffer while a test waits for it. It is not
    // recursive: a caller must not already hold it.
    std::lock_guard<std::mutex> lock (g_mutex);
    // The fields must arrive as finished "name":value pairs joined by commas. Without fields the
    // separating comma is left out, so emit ("onNext") writes {"event":"onNext"}.
    std::cout << "{\"event\":" << quoted (event) << (fields.empty() ? "" : ",") << fields << "}" << std::endl;
}

// The overloads build one "name":value pair each, and the type of the value decides how it is
// written: strings are quoted, numbers and booleans are not.
std::string field (const char* name, const std::string& value) { return quoted (name) + ":" + quoted (value); }
// Needed besides the std::string overload, because a character pointer would otherwise convert to
// bool in preference and be written as true or false. A null pointer becomes the text (null),
// since std::string cannot be built from it.
std::string field (const char* name, const char* value) { return field (name, std::string (value != nullptr ? value : "(null)")); }
std::string field (const char* name, int value) { return quoted (name) + ":" + std::to_string (value); }
std::string field (const char* name, bool value) { return quoted (name) + ":" + (value ? "true" : "false"); }
// std::to_string writes six decimals, so 0.5 appears as 0.500000.
std::string field (const char* name, double value) { return quoted (name) + ":" + std::to_string (value); }

// Set by main and by the command loop, and read in a listener callback that may run on another
// thread, hence atomic.
std::atomic<bool> autoConfirm { false };

// Accepts the pairing with this code and names the host to the remote, for example "studio: Velmor
// Test Host" on a machine called studio. Used both by the confirm command and by the automatic
// confirmation in Recorder.
void confirm (int code)
{
    // The array is zeroed and its last byte is withheld from gethostname, which need not terminate
    // a name that it had to cut. The string is therefore terminated in every case.
    char host[256] = {};
    gethostname (host, sizeof (host) - 1);
    const std::string product = std::string (host) + ": Velmor Test Host";
    Capabilities capabilities { 0x2E04 };
    VelmorRemoteSDK::getVelmorService()->authenticate (code, product.c_str(), capabilities);
}

// One object takes the calls of all eight listener interfaces and turns each into a line named
// after the method. The arguments come as non-const references, but the recorder just reads them.
// Apart from the automatic confirmation it does not act on a call, so a test sees what the library
// delivered, and any reaction has to come in as a command.
class Recorder : public IVelmorRemoteServiceListener,
                 public IVelmorSettingsServiceListener,
                 public IVelmorEqualizerServiceListener,
                 public IVelmorZyrServiceListener,
                 public IVelmorACServiceListener,
                 public IVelmorHPServiceListener,
                 public IVelmorPlaybackServiceListener,
                 public IVelmorLibraryServiceListener
{
public:
    // Reports the port in use, which a test needs because the configured one is merely the first
    // to be tried.
    void onServicePublished (int& port) override { emit ("onServicePublished", field ("port", port)); }
    void onServicePublishFailed() override { emit ("onServicePublishFailed"); }
    // The request is written before it is confirmed, so its line precedes whatever the
    // confirmation causes. The confirmation runs inside the callback itself, without waiting for a
    // command.
    void onAuthenticationRequest (ConnectionData& c) override
    {
        emit ("onAuthenticationRequest", field ("code", c.code) + "," + field ("name", c.name) + "," + field ("version", c.version) + ","
                                          + field ("address", c.address));
        if (autoConfirm)
            confirm (c.code);
    }
    void onDisconnect (int& code) override { emit ("onDisconnect", field ("code", code)); }
    void onAuthenticationWithdrawn (int& code) override { emit ("onAuthenticationWithdrawn", field ("code", code)); }
    void onAuthenticationResult (int& code, bool& success) override
    {
        emit ("onAuthenticationResult", field ("code", code) + "," + field ("success", success));
    }

    // The onGet calls here and below are recorded as they come; no answer is sent from them.
    void onGetOutputDeviceList() override { emit ("onGetOutputDeviceList"); }
    void onSetOutputDevice (const char*& name) override { emit ("onSetOutputDevice", field ("name", name)); }

    void onSetEQState (bool& enabled) override { emit ("onSetEQState", field ("enabled", enabled)); }
    void onSetEQPreset (EQPreset& p) override
    {
        // Builds the JSON array by hand. The text is longer than the opening bracket once a band
        // has been added, so a comma precedes each band except the first, and a preset without
        // bands gives [].
        std::string bands = "[";
        for (const auto& b : p.paramset)
            bands += std::string (bands.size() > 1 ? "," : "") + "{" + field ("order", b.order) + "," + field ("fband", b.fband) + ","
                     + field ("bband", b.bband) + "," + field ("qband", b.qband) + "," + field ("filter", b.filter) + "}";
        // The array is attached directly, because field would quote it and turn it into a string.
        emit ("onSetEQPreset", field ("name", p.name) + "," + field ("id", p.id) + ",\"paramset\":" + bands + "]");
    }
    void onGetEQState() override { emit ("onGetEQState"); }
    void onGetEQPresetList() override { emit ("onGetEQPresetList"); }
    void onGetEQCurrentPreset() override { emit ("onGetEQCurrentPreset"); }

    void onSetZyrState (bool& enabled) override { emit ("onSetZyrState", field ("enabled", enabled)); }
    void onSetZyrPreset (ZyrPreset& p) override { emit ("onSetZyrPreset", field ("name", p.name) + "," + field ("id", p.id)); }
    void onGetZyrState() override { emit ("onGetZyrState"); }
    void onGetZyrPresetList() override { emit ("onGetZyrPresetList"); }
    void onGetZyrCurrentPreset() override { emit ("onGetZyrCurrentPreset"); }
    void onGetZyrGain() override { emit ("onGetZyrGain"); }
    void onSetZyrGain (int& gain) override { emit ("onSetZyrGain", field ("gain", gain)); }

    void onSetACState (bool& enabled) override { emit ("onSetACState", field ("enabled", enabled)); }
    // The preset's content is left out of the line; the event shows just that the call arrived.
    void onSetACPreset (ACPreset&) override { emit ("onSetACPreset"); }
    void onGetACState() override { emit ("onGetACState"); }
    void onGetACPresetList() override { emit ("onGetACPresetList"); }
    void onGetACCurrentPreset() override { emit ("onGetACCurrentPreset"); }

    void onSetHPState (bool& enabled) override { emit ("onSetHPState", field ("enabled", enabled)); }
    void onSetHPPreset (HPPreset&) override { emit ("onSetHPPreset"); }
    void onGetHPState() override { emit ("onGetHPState"); }
    void onGetHPPresetList() override { emit ("onGetHPPresetList"); }
    void onGetHPCurrentPreset() override { emit ("onGetHPCurrentPreset"); }

    // The level is reported but not handed back to the playback service; a test does that with the
    // volume command. The mute state works the same way with the mute command.
    void onSetVolumeLevel (int& level) override { emit ("onSetVolumeLevel", field ("level", level)); }
    void onSetMuteState (bool& muted) override { emit ("onSetMuteState", field ("muted", muted)); }
    void onPlaybackCommand (PlaybackCommand& c) override
    {
        emit ("onPlaybackCommand", field ("command", c.command) + "," + field ("item", c.item) + "," + field ("itemid", c.itemid));
    }
    // The pointer selects the character overload of field, so a null id is written as (null). The
    // same holds for the other ids and texts passed as pointers below.
    void onMoveTrack (const char*& trackid, int& position) override
    {
        emit ("onMoveTrack", field ("trackid", trackid) + "," + field ("position", position));
    }
    void onGetVolumeLevel() override { emit ("onGetVolumeLevel"); }
    void onGetMuteState() override { emit ("onGetMuteState"); }
    void onGetPlaybackState() override { emit ("onGetPlaybackState"); }
    void onGetPlaybackMode() override { emit ("onGetPlaybackMode"); }
    void onNext() override { emit ("onNext"); }
    void onPrevious() override { emit ("onPrevious"); }
    void onSetPlaybackMode (PlaybackMode& m) override { emit ("onSetPlaybackMode", field ("mode", m.mode)); }

    // Shared by the four calls that ask for a section of a list: tracks, albums, artists and
    // playlists. The source is written as the number of its enumerator, so index 0 and count 50
    // begin the fields with "index":0,"count":50.
    static std::string range (int index, int count, VelmorLibraryItemSource source)
    {
        return field ("index", index) + "," + field ("count", count) + "," + field ("source", static_cast<int> (source));
    }
    void onGetTracks (int& i, int& c, VelmorLibraryItemSource& s) override { emit ("onGetTracks", range (i, c, s)); }
    void onGetAlbums (int& i, int& c, VelmorLibraryItemSource& s) override { emit ("onGetAlbums", range (i, c, s)); }
    void onGetArtists (int& i, int& c, VelmorLibraryItemSource& s) override { emit ("onGetArtists", range (i, c, s)); }
    void onGetMoods() override { emit ("onGetMoods"); }
    void onGetMood (const char*& id) override { emit ("onGetMood", field ("id", id)); }
    void onGetTrack (const char*& id) override { emit ("onGetTrack", field ("id", id)); }
    void onGetPlaynextList() override { emit ("onGetPlaynextList"); }
    void onGetGenres() override { emit ("onGetGenres"); }
    void onGetGenre (const char*& id) override { emit ("onGetGenre", field ("id", id)); }
    void onGetPlaylists (int& i, int& c, VelmorLibraryItemSource& s) override { emit ("onGetPlaylists", range (i, c, s)); }
    void onGetPlaylist (const char*& id) override { emit ("onGetPlaylist", field ("id", id)); }
    void onGetAlbum (const char*& id) override { emit ("onGetAlbum", field ("id", id)); }
    void onGetArtist (const char*& id) override { emit ("onGetArtist", field ("id", id)); }
    void onAddToMyMusicType0 (const char*& id) override { emit ("onAddToMyMusicType0", field ("id", id)); }
    void onAddToPlaylist (const char*& id, const char*& playlist) override
    {
        emit ("onAddToPlaylist", field ("id", id) + "," + field ("playlistid", playlist));
    }
    void onAddToMyMusicType2 (const char*& id) override { emit ("onAddToMyMusicType2", field ("id", id)); }
    void onAddToMyMusicType1 (const char*& id) override { emit ("onAddToMyMusicType1", field ("id", id)); }
    void onAddToMyMusicType3 (const char*& id) override { emit ("onAddToMyMusicType3", field ("id", id)); }
    void onCreatePlaylist (const char*& name) override { emit ("onCreatePlaylist", field ("name", name)); }
    void onDeletePlaylist (const char*& id) override { emit ("onDeletePlaylist", field ("id", id)); }
    void onSearch (const char*& text) override { emit ("onSearch", field ("text", text)); }
    void onReserved() override { emit ("onReserved"); }
    void onDeleteTrack (const char*& id) override { emit ("onDeleteTrack", field ("id", id)); }
    void onDeleteArtist (const char*& id) override { emit ("onDeleteArtist", field ("id", id)); }
    void onDeleteAlbum (const char*& id) override { emit ("onDeleteAlbum", field ("id", id)); }
};

// Carries out one line of the form "command number". The acknowledgement follows when the call has
// returned, so a test can send a command and wait for its line. It says nothing about success, and
// an unknown word passes through the chain without effect and is acknowledged too.
void runCommand (IVelmorRemoteCoordinator& service, const std::string& line)
{
    std::istringstream in (line);
    std::string command;
    // Stays 0 when the line has no number, so a bare "disconnect" acts like "disconnect 0" and a
    // bare "mute" switches muting off.
    int value = 0;
    in >> command >> value;

    if (command == "confirm")
        confirm (value);
    else if (command == "disconnect")
        service.disconnect (value);
    else if (command == "decline")
        service.decline (value);
    else if (command == "idle")
        VelmorRemoteSDK::setPendingIdleTime (value);
    else if (command == "volume")
        service.getPlaybackService()->setVolumeLevel (value);
    else if (command == "mute")
        service.getPlaybackService()->setMuteState (value != 0);
    else if (command == "eq")
        service.getEqualizerService()->setEQState (value != 0);
    else if (command == "tracks")
    {
        // "tracks 3" makes items with the ids 0, 1 and 2, named Track 0 to Track 2. With 0 or a
        // negative number the loop does not run and an empty list is set.
        std::vector<Track*> tracks;
        for (int i = 0; i < value; ++i)
        {
            // The temporary string lives until the end of this statement, so the pointer is valid
            // during the call.
            auto* track = Track::getTrack (std::to_string (i).c_str());
            track->setTrackName (("Track " + std::to_string (i)).c_str());
            tracks.push_back (track);
        }
        service.getLibraryService()->setTrackList (tracks, 0);
        // Gives up this function's hold on each track, once per getTrack. This has to wait until
        // setTrackList has received the pointers, as an earlier release could leave it with
        // destroyed objects.
        for (auto* track : tracks)
            track->Release();
    }
    else if (command == "zip")
        ZIP_THRESHOLD = value;
    else if (command == "pollms")
        VelmorRemoteSDK::setStatusPollTimeout (value);
    else if (command == "autoconfirm")
        autoConfirm = value != 0;
    else if (command == "start")
        service.startListening();
    else if (command == "shutdown")
        service.shutdown();

    // Locked after the command has run, not around it: a command may lead to a listener call on
    // this same thread, and emit takes the same mutex, which would then deadlock.
    std::lock_guard<std::mutex> lock (g_mutex);
    std::cout << "{\"done\":" << quoted (command) << "}" << std::endl;
}
} // namespace

// Applies the options, registers the recorder, starts the service and then obeys standard input
// until it ends. The options come first so that the port, address and poll time are set before
// listening begins.
int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        // An option at the end of the line gets an empty string in place of a value, so argv is
        // not read past its end; std::atoi makes 0 of it. Options that take a value also advance
        // i, so the value is not examined as an option. Unknown options are skipped.
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--port")
            mServicePort = std::atoi (next), ++i;
        else if (option == "--bind")
            VelmorRemoteSDK::setBindAddress (next), ++i;
        else if (option == "--poll-ms")
            VelmorRemoteSDK::setStatusPollTimeout (std::atoi (next)), ++i;
        else if (option == "--auto-confirm")
            autoConfirm = true;
    }

    auto& service = *VelmorRemoteSDK::getVelmorService();
    // Lives in main's frame, so it is still there during the shutdown call at the end, when
    // listeners may yet be called.
    Recorder recorder;
    // The cast names the base class explicitly. The services below each take the same object, and
    // the conversion picks the base that matches their listener type.
    service.registerForNotification (static_cast<IVelmorRemoteServiceListener*> (&recorder));
    service.getSettingsService()->registerForNotification (&recorder);
    service.getEqualizerService()->registerForNotification (&recorder);
    service.getZyrService()->registerForNotification (&recorder);
    service.getACService()->registerForNotification (&recorder);
    service.getHPService()->registerForNotification (&recorder);
    service.getPlaybackService()->registerForNotification (&recorder);
    service.getLibraryService()->registerForNotification (&recorder);
    // Comes after all registrations, so that the events of starting up, such as the published
    // port, already reach the recorder.
    service.startListening();

    // The loop also ends when standard input is closed, so the host stops by itself if the
    // controlling process goes away.
    for (std::string line; std::getline (std::cin, line);)
    {
        // Compared with the whole line before any parsing. It bypasses runCommand, so the stopped
        // event below is its answer instead of a done line.
        if (line == "quit")
            break;
        runCommand (service, line);
    }

    // Shuts down before reporting, so a test that reads the stopped event knows that the shutdown
    // call has returned.
    service.shutdown();
    emit ("stopped");
    return 0;
}
