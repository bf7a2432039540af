/*
 * Starts the program: JUCE's macro supplies the entry point that runs KeshHostApplication.
 */
#include "KeshHostApplication.h"

START_JUCE_APPLICATION (KeshHostApplication)
