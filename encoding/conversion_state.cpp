/*
 * Provides the single State; static storage starts it at zero.
 */
#include "encoding/conversion_state.h"

ConversionState State;
