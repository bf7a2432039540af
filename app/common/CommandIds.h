#pragma once

// The command numbers of the application that the main content component, the compact view
// and the module command list use. The main window declares the menu and key commands among
// them; the others are used as plain numbers.
namespace CommandIds
{
    inline constexpr int none                = 0x30010;   // a command-list row without a command
    inline constexpr int showSettings        = 0x30200;
    inline constexpr int showEqualiser       = 0x30900;
    inline constexpr int collapseEqualiser   = 0x30901;
    inline constexpr int equaliserOnOff      = 0x30902;
    inline constexpr int showConditioner     = 0x30A00;
    inline constexpr int toggleConditionerWidth = 0x30A01;
    inline constexpr int conditionerOnOff    = 0x30A02;
    inline constexpr int showRoomCorrection  = 0x30B00;
    inline constexpr int roomCorrectionOnOff = 0x30B02;
    inline constexpr int headphoneBypassOnOff = 0x30B12;
    inline constexpr int showPairing         = 0x31E00;
    inline constexpr int inputFromTavikStream = 0x33000;   // input mode tavikStream
    inline constexpr int rewireChain         = 0x33001;   // input mode rewired
}

// The panels the compact view can show; the number is also what "panelid" stores.
namespace CompactPanel
{
    inline constexpr int settings = 1;
    inline constexpr int equaliser = 3;
    inline constexpr int conditioner = 5;
    inline constexpr int roomCorrection = 7;
    inline constexpr int pairing = 8;
}
