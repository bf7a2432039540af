#pragma once

#include <cstdint>
#include <vector>

// Plain records passed by reference between the application and the remote-control
// library. Texts are zero-terminated and belong to whoever filled the record; they need
// only stay valid during the call that receives them, and the receiver copies what it keeps.

// Where a library item comes from. The library passes the values through unchanged; it
// fixes 0 for a track made without a source and 3 for every mood.
enum VelmorLibraryItemSource : int32_t
{
};

// What the application learns of a remote that asks to pair.
struct ConnectionData
{
    int code = 0;               // the pairing code the remote shows
    char name[40] = {};         // the remote's device name, at most 39 bytes
    bool authenticated = false; // confirmed by the application
    bool disconnected = false;  // unpaired, waiting for its last status answer
    int version = 0;            // the remote's protocol version
    char address[46] = {};      // the address the pairing request came from (IPv4 or IPv6 text)
};

struct Capabilities
{
    int32_t value = 0;
};

struct PlaybackState
{
    int32_t state = 0;
    const char* trackid = nullptr;   // may be null
    float duration = 0.0f;
    float elapsed = 0.0f;
    float lgain = 0.0f;
    float rgain = 0.0f;
};

struct PlaybackMode
{
    int32_t mode = 0;
};

struct PlaybackCommand
{
    int32_t command = 0;   // 0 play, 1 pause
    int32_t item = 0;
    const char* itemid = nullptr;
};

struct EQParamValue
{
    double order = 0.0;
    double fband = 0.0;
    double bband = 0.0;
    double qband = 0.0;
    int32_t filter = 0;
};

struct EQPreset
{
    const char* name = nullptr;
    int32_t id = 0;
    std::vector<EQParamValue> paramset;   // the bands present, in order
};

struct ZyrPreset
{
    const char* name = nullptr;
    int32_t id = 0;
};

struct ACPreset
{
    const char* name = nullptr;
    int32_t id = 0;
};

struct HPPreset
{
    const char* name = nullptr;
    int32_t id = 0;
};
