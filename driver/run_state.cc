// The one run's state (run_state.h): zero at start-up.
#include "driver/run_state.h"

RunState runState;
