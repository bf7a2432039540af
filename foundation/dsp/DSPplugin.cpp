/*
 * Defines the interface's virtual destructor out of line, in one translation unit.
 */
#include "DSPplugin.h"

DSPplugin::~DSPplugin() = default;
