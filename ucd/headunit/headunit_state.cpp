/*
 * Holds the one shared HeadUnitState object that all the ucd modules read and write.
 */
#include "ucd/headunit/headunit_state.h"

HeadUnitState hu;
