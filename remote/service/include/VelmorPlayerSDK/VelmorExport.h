#pragma once

// Marks what libVelmorPlayer_sdk exports; everything else in the library stays hidden.
#define VELMOR_SDK_EXPORT __attribute__ ((visibility ("default")))
