/*
 * Defines the lanesim logging category for the simulator's messages.
 */
#include "tools/lanesim/SimLog.h"

Q_LOGGING_CATEGORY(lcSim, "lanesim")
