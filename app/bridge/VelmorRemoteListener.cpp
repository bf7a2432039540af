/*
 * Turns callbacks of the remote-control library into work for the message thread. Each request is
 * reduced to plain values, packed into a lambda and given to the manager's post(), which runs it
 * later with the manager as argument. Pairing events end in the manager's own methods, while
 * module, volume, device and library requests end in RemoteModuleState. Disconnects and
 * authentication results are the exception: when they arrive on the message thread they are
 * handled before the callback returns, because the manager's pairing code depends on their effect.
 */
#include "VelmorRemoteListener.h"

#include "RemoteModuleState.h"
#include "VelmorRemoteManager.h"

#include <cstring>

using RemoteModuleState::LibraryRequest;

// Never fails: null gives an empty string, and text that is not valid UTF-8 is still shown byte by
// byte. A name that ends in the lone byte 0xE9, for example, fails the UTF-8 test and gets "é"
// (U+00E9) as its last character.
juce::String VelmorRemoteListener::textFromNetwork (const char* text, size_t maxBytes)
{
    if (text == nullptr)
        return {};

    // strnlen stops at the limit, so a buffer without a closing zero is not read past its end.
    const auto length = strnlen (text, maxBytes);

    if (juce::CharPointer_UTF8::isValidString (text, (int) length))
        return juce::String::fromUTF8 (text, (int) length);

    juce::String latin1;

    // The cast to unsigned char comes first because char may be signed: 0xE9 would otherwise widen
    // to a negative number and not to 233.
    for (size_t i = 0; i < length; ++i)
        latin1 += (juce::juce_wchar) (unsigned char) text[i];

    return latin1;
}

namespace
{
    // The null test is needed because constructing a std::string from a null pointer is undefined.
    std::string copyOf (const char* text)
    {
        return text != nullptr ? std::string (text) : std::string();
    }
}

void VelmorRemoteListener::onAuthenticationRequest (ConnectionData& connection)
{
    // Everything is copied before the post, as the lambda runs after this callback has returned
    // and `connection` may be gone by then. The field sizes serve as the read limits.
    const int code = connection.code;
    const auto name = textFromNetwork (connection.name, sizeof (connection.name));
    const auto address = textFromNetwork (connection.address, sizeof (connection.address));

    mManager->post ([code, name, address] (VelmorRemoteManager& m) { m.handleAuthenticationRequest (code, name, address); });
}

// Posted even from the message thread, so that a withdrawal queues behind the request it belongs
// to and cannot be handled before that request is in the waiting list.
void VelmorRemoteListener::onAuthenticationWithdrawn (int& code)
{
    const int c = code;
    mManager->post ([c] (VelmorRemoteManager& m) { m.withdrawRequest (c); });
}

void VelmorRemoteListener::onDisconnect (int& code)
{
    const int c = code;

    // On the message thread this is usually the echo of the manager's own disconnect. Handled at
    // once, it finishes inside that call and leaves nothing in the queue that could hit a later
    // pairing.
    if (juce::MessageManager::existsAndIsCurrentThread())
        mManager->unpair (c);
    else
        mManager->post ([c] (VelmorRemoteManager& m) { m.unpair (c); });
}

// pairWithCode() reads the recorded result as soon as the library's authenticate() returns. If
// this were posted on the message thread too, it would read the result of an earlier attempt.
void VelmorRemoteListener::onAuthenticationResult (int& code, bool& success)
{
    const int c = code;
    const bool ok = success;

    // The result of the manager's own confirmation arrives on its thread, before the
    // confirmation returns.
    if (juce::MessageManager::existsAndIsCurrentThread())
        mManager->updatePairingState (c, ok);
    else
        mManager->post ([c, ok] (VelmorRemoteManager& m) { m.updatePairingState (c, ok); });
}

void VelmorRemoteListener::onGetOutputDeviceList()
{
    // The callback has no return value, so the function that runs later is given the manager,
    // through which it can reach the phone.
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getOutputDeviceList (m); });
}

void VelmorRemoteListener::onSetOutputDevice (const char*& name)
{
    const auto device = textFromNetwork (name);
    mManager->post ([device] (VelmorRemoteManager& m) { RemoteModuleState::setOutputDevice (m, device); });
}

void VelmorRemoteListener::onSetEQState (bool& enabled)
{
    const bool on = enabled;
    mManager->post ([on] (VelmorRemoteManager& m) { RemoteModuleState::setEQState (m, on); });
}

// The bands are copied one by one into Band values owned by the lambda, since the preset belongs
// to the caller. The braces fill Band by position, so their order must follow its declaration:
// order, fband, bband, qband, filter.
void VelmorRemoteListener::onSetEQPreset (EQPreset& preset)
{
    const int id = preset.id;
    std::vector<RemoteModuleState::Band> bands;

    for (auto& b : preset.paramset)
        bands.push_back ({ b.order, b.fband, b.bband, b.qband, b.filter });

    mManager->post ([id, bands] (VelmorRemoteManager& m) { RemoteModuleState::setEQPreset (m, id, bands); });
}

void VelmorRemoteListener::onGetEQState()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getEQState (m); });
}

void VelmorRemoteListener::onGetEQPresetList()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getEQPresetList (m); });
}

void VelmorRemoteListener::onGetEQCurrentPreset()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getEQCurrentPreset (m); });
}

void VelmorRemoteListener::onSetZyrState (bool& enabled)
{
    const bool on = enabled;
    mManager->post ([on] (VelmorRemoteManager& m) { RemoteModuleState::setZyrState (m, on); });
}

void VelmorRemoteListener::onSetZyrPreset (ZyrPreset& preset)
{
    // Only the id travels on; whatever else the preset carries is not used.
    const int id = preset.id;
    mManager->post ([id] (VelmorRemoteManager& m) { RemoteModuleState::setZyrPreset (m, id); });
}

void VelmorRemoteListener::onGetZyrState()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getZyrState (m); });
}

void VelmorRemoteListener::onGetZyrPresetList()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getZyrPresetList (m); });
}

void VelmorRemoteListener::onGetZyrCurrentPreset()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getZyrCurrentPreset (m); });
}

void VelmorRemoteListener::onGetZyrGain()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getZyrGain (m); });
}

void VelmorRemoteListener::onSetZyrGain (int& gain)
{
    const int level = gain;
    mManager->post ([level] (VelmorRemoteManager& m) { RemoteModuleState::setZyrGain (m, level); });
}

void VelmorRemoteListener::onSetACState (bool& enabled)
{
    const bool on = enabled;
    mManager->post ([on] (VelmorRemoteManager& m) { RemoteModuleState::setACState (m, on); });
}

void VelmorRemoteListener::onGetACState()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getACState (m); });
}

void VelmorRemoteListener::onSetVolumeLevel (int& level)
{
    const int l = level;
    mManager->post ([l] (VelmorRemoteManager& m) { RemoteModuleState::setVolumeLevel (m, l); });
}

void VelmorRemoteListener::onSetMuteState (bool& muted)
{
    const bool on = muted;
    mManager->post ([on] (VelmorRemoteManager& m) { RemoteModuleState::setMuteState (m, on); });
}

void VelmorRemoteListener::onGetVolumeLevel()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getVolumeLevel (m); });
}

void VelmorRemoteListener::onGetMuteState()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::getMuteState (m); });
}

void VelmorRemoteListener::onPrevious()
{
    mManager->post ([] (VelmorRemoteManager& m) { RemoteModuleState::previous (m); });
}

namespace
{
    // Shared by the library requests below. Index and source stay 0 for requests that carry no
    // position, and the values are captured by copy, so the references of the callbacks do not
    // outlive them.
    void postLibrary (VelmorRemoteManager* manager, LibraryRequest request, int index = 0, int source = 0)
    {
        manager->post ([=] (VelmorRemoteManager& m) { RemoteModuleState::answerLibrary (m, request, index, source); });
    }
}

// The unnamed second argument, the count, is not passed on by the paged requests. Those that name
// one item drop its id as well, so their answer cannot depend on which item was asked for.
void VelmorRemoteListener::onGetTracks (int& index, int&, VelmorLibraryItemSource& source) { postLibrary (mManager, LibraryRequest::tracks, index, (int) source); }
void VelmorRemoteListener::onGetAlbums (int& index, int&, VelmorLibraryItemSource& source) { postLibrary (mManager, LibraryRequest::albums, index, (int) source); }
void VelmorRemoteListener::onGetArtists (int& index, int&, VelmorLibraryItemSource& source) { postLibrary (mManager, LibraryRequest::artists, index, (int) source); }
void VelmorRemoteListener::onGetMoods() { postLibrary (mManager, LibraryRequest::moods); }
void VelmorRemoteListener::onGetMood (const char*&) { postLibrary (mManager, LibraryRequest::mood); }
void VelmorRemoteListener::onGetPlaynextList() { postLibrary (mManager, LibraryRequest::playnext); }
void VelmorRemoteListener::onGetGenres() { postLibrary (mManager, LibraryRequest::genres); }
void VelmorRemoteListener::onGetGenre (const char*&) { postLibrary (mManager, LibraryRequest::genre); }
void VelmorRemoteListener::onGetPlaylists (int& index, int&, VelmorLibraryItemSource& source) { postLibrary (mManager, LibraryRequest::playlists, index, (int) source); }
void VelmorRemoteListener::onGetAlbum (const char*&) { postLibrary (mManager, LibraryRequest::album); }

void VelmorRemoteListener::onSearch (const char*& text)
{
    // The text goes back as the phone sent it (UTF-8), not re-encoded.
    const auto t = copyOf (text);
    mManager->post ([t] (VelmorRemoteManager& m) { RemoteModuleState::answerSearch (m, t); });
}
