/*
 * Holds the starting value and limits of every parameter in seven constant tables, one row per
 * parameter. The small helpers in the unnamed namespace turn each literal into a var of a chosen
 * type, so a column shows at once whether a number is an int, an int64 or a double. That matters
 * most for the default, since its var type decides the Type text. The header included here
 * declares the arrays extern, which gives these const definitions external linkage. A row's index
 * has to match its position, so a row inserted in the middle means renumbering those after it.
 */
#include "ParameterTables.h"

namespace
{
    // Makes an int var. The value passes through an int parameter, so the var's type comes from
    // the helper chosen and not from how the literal is spelled.
    juce::var i (int v)            { return v; }
    // Makes an int64 var, used for limits. A row may pair it with an int default; the parameter
    // then still starts as an int.
    juce::var i64 (juce::int64 v)  { return v; }
    // Makes a double var. Order1 uses it for the default 1.0 beside int limits 1 and 4, so that
    // parameter starts as "double" although its limits are whole numbers.
    juce::var d (double v)         { return v; }
    // Builds a juce::String first, so the var holds text of its own and not a pointer to the
    // literal.
    juce::var s (const char* v)    { return juce::String (v); }

    // The largest unsigned 32-bit value, 2^32 - 1. An int stops at 2147483647, so rows that use
    // this limit wrap it with i64.
    constexpr juce::int64 maxUInt32 = 4294967295LL;
}

// Row 0 Mute; band b occupies rows 5(b-1)+1 to 5(b-1)+5 as Order, Freq, Boost, Q, Filter;
// then Preset, Bypass, PresetUpdate.
const std::array<ParameterDescriptor, 24> eqParameterTable { {
    {  0, "Mute",         "Mute",             i (0),        i (0),      i (1) },
    {  1, "Order1",       "Order 1",          d (1.0),      i (1),      i (4) },
    {  2, "Freq1",        "Frequency Band 1", d (20.0),     d (15.0),   d (22000.0) },
    {  3, "Boost1",       "Boost Band 1",     d (0.0),      d (-9.0),   d (9.0) },
    {  4, "Q1",           "Q Band 1",         d (1.0),      d (0.5),    d (100.0) },
    {  5, "Filter1",      "Filter Band 1",    i (1),        i (0),      i (14) },
    {  6, "Order2",       "Order 2",          d (1.0),      i (1),      i (4) },
    {  7, "Freq2",        "Frequency Band 2", d (1440.0),   d (15.0),   d (22000.0) },
    {  8, "Boost2",       "Boost Band 2",     d (0.0),      d (-9.0),   d (9.0) },
    {  9, "Q2",           "Q Band 2",         d (1.0),      d (0.5),    d (100.0) },
    { 10, "Filter2",      "Filter Band 2",    i (1),        i (0),      i (14) },
    { 11, "Order3",       "Order 3",          d (1.0),      i (1),      i (4) },
    { 12, "Freq3",        "Frequency Band 3", d (4080.0),   d (15.0),   d (22000.0) },
    { 13, "Boost3",       "Boost Band 3",     d (0.0),      d (-9.0),   d (9.0) },
    { 14, "Q3",           "Q Band 3",         d (1.0),      d (0.5),    d (100.0) },
    { 15, "Filter3",      "Filter Band 3",    i (1),        i (0),      i (14) },
    { 16, "Order4",       "Order 4",          d (1.0),      i (1),      i (4) },
    { 17, "Freq4",        "Frequency Band 4", d (12250.0),  d (15.0),   d (22000.0) },
    { 18, "Boost4",       "Boost Band 4",     d (0.0),      d (-9.0),   d (9.0) },
    { 19, "Q4",           "Q Band 4",         d (1.0),      d (0.5),    d (100.0) },
    { 20, "Filter4",      "Filter Band 4",    i (5),        i (0),      i (14) },
    { 21, "Preset",       "Preset",           i (-1),       i (0),      i (65535) },
    { 22, "Bypass",       "Bypass",           i (0),        i (0),      i (1) },
    { 23, "PresetUpdate", "PresetUpdate",     i (0),        i (0),      i (1) },
} };

// Defaults mix int and double on purpose of type: Dither Type starts as the double 2.0 with int
// limits, while Bit Depth starts as the int 24. Changing i to d in a default changes the Type
// written for that parameter, even when the number stays the same.
const std::array<ParameterDescriptor, 13> outputStageParameterTable { {
    {  0, "Gain",             "Gain",             d (0.0),    d (-144.0), d (0.0) },
    {  1, "Gain Bypass",      "Gain Bypass",      i (0),      i (0),      i (1) },
    {  2, "Mode",             "Mode",             i (0),      i (0),      i (3) },
    {  3, "Dither Enable",    "Dither Enable",    i (1),      i (0),      i (1) },
    {  4, "Dither Type",      "Dither Type",      d (2.0),    i (0),      i (4) },
    {  5, "Dither Filter",    "Dither Filter",    d (0.0),    i (0),      i (20000) },
    {  6, "Dither Frequency", "Dither Frequency", d (9000.0), i (0),      i (20000) },
    {  7, "Dither Release",   "Dither Release",   d (2.0),    i (0),      i (10) },
    {  8, "Bit Depth",        "Bit Depth",        i (24),     i (16),     i (32) },
    {  9, "Max Gain",         "Max Gain",         i (6),      i (-24),    i (12) },
    { 10, "Meter 1",          "Meter 1",          d (0.0),    d (-144.0), d (0.0) },
    { 11, "Meter 2",          "Meter 2",          d (0.0),    d (-144.0), d (0.0) },
    { 12, "HP Bypass",        "HP Bypass",        i (0),      i (0),      i (1) },
} };

// Slot paths start as "not set"; Preset and the unnamed last row start below their minimum.
const std::array<ParameterDescriptor, 11> zyrParameterTable { {
    {  0, "Bypass",      "Bypass",      i (1),          i (0),      i (1) },
    {  1, "Filter1Name", "Filter1Name", s ("not set"),  s (""),     s ("") },
    {  2, "Filter2Name", "Filter2Name", s ("not set"),  s (""),     s ("") },
    {  3, "Filter3Name", "Filter3Name", s ("not set"),  s (""),     s ("") },
    {  4, "Filter4Name", "Filter4Name", s ("not set"),  s (""),     s ("") },
    {  5, "Filter1Gain", "Filter1Gain", d (0.0),        d (-20.0),  d (6.0) },
    {  6, "Filter2Gain", "Filter2Gain", d (0.0),        d (-20.0),  d (6.0) },
    {  7, "Filter3Gain", "Filter3Gain", d (0.0),        d (-20.0),  d (6.0) },
    {  8, "Filter4Gain", "Filter4Gain", d (0.0),        d (-20.0),  d (6.0) },
    {  9, "Preset",      "Preset",      i (0),          i (1),      i (4) },
    { 10, "",            "",            i (0),          i (1),      i (4) },
} };

// The position and count rows start as int while their maximum is an int64, so the upper limit
// lies beyond what the starting type can hold. Code that compares a value with its limit should do
// so in 64 bits. Current File uses -1 as both default and minimum.
const std::array<ParameterDescriptor, 11> filePlayerParameterTable { {
    {  0, "Mute",                  "Mute",                  i (0),        i (0),        i (1) },
    {  1, "Play State",            "Play State",            i (0),        i (0),        i (6) },
    {  2, "Sample Position",       "Sample Position",       i (0),        i (0),        i64 (maxUInt32) },
    {  3, "Start Sample Position", "Start Sample Position", i (0),        i (0),        i64 (maxUInt32) },
    {  4, "Track Length",          "Track Length",          i (0),        i (0),        i64 (maxUInt32) },
    {  5, "Current File",          "Current File",          i (-1),       i (-1),       i64 (maxUInt32) },
    {  6, "Percent Loaded",        "Precent Loaded",        i (0),        i (0),        i (100) },
    {  7, "Total Tracks",          "Total Tracks",          i (0),        i (0),        i64 (maxUInt32) },
    {  8, "Repeat Mode",           "Repeat Mode",           i (0),        i (0),        i (3) },
    {  9, "Shuffle Mode",          "Shuffle Mode",          i (0),        i (0),        i (0) },
    { 10, "",                      "",                      d (44100.0),  d (44100.0),  d (768000.0) },
} };

// The first two rows start at -1, one below the first possible index of 0, and their minimum is -1
// as well. The last two run from 0 to 1, with an int64 maximum beside int defaults.
const std::array<ParameterDescriptor, 4> trackParameterTable { {
    { 0, "Selected Track",                   "Selected Track",                   i (-1), i (-1), i64 (maxUInt32) },
    { 1, "Playing Track",                    "Playing Track",                    i (-1), i (-1), i64 (maxUInt32) },
    { 2, "Selected Track from processBlock", "Selected Track from processBlock", i (0),  i (0),  i64 (1) },
    { 3, "Selected Track play now",          "Selected Track play now",          i (0),  i (0),  i64 (1) },
} };

// A single row still needs the outer array braces, so the table keeps the same shape as the longer
// ones. The size in the type must match the declaration in the header.
const std::array<ParameterDescriptor, 1> playlistParameterTable { {
    { 0, "Selected Playlist", "Selected Playlist", i (-1), i (-1), i64 (maxUInt32) },
} };

// Both rows are 0 or 1 and start at 0 as int; the int64 type of the maximum has no effect on the
// type they start with.
const std::array<ParameterDescriptor, 2> remoteParameterTable { {
    { 0, "Done Scanning",  "Done Scanning",  i (0), i (0), i64 (1) },
    { 1, "Remote Calling", "Remote Calling", i (0), i (0), i64 (1) },
} };
