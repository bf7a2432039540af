#pragma once

// Asks the X server to report a held key as held: while it repeats, JUCE's connection gets
// repeated key-downs and no key-up until the key really goes up. Without it the server sends
// an up and a down for every repeat, and JUCE tells those from a real release only by
// peeking for the down already queued, which misses on a busy machine: a held Return would
// then look pressed anew. True when the server does so. Message thread.
bool reportHeldKeysAsHeld();
