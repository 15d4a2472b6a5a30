// The clock of the stage benchmark, unset in every other program.
#include "colour/quantise_steps.h"

void (*StepClock)(TimedStep step, bool ending) = nullptr;
