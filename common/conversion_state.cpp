/*
 * Defines the one State, zeroed before any code runs.
 */
#include "common/conversion_state.h"

ConversionState State;
