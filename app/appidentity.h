#pragma once

#include "identity.h"

// Gives the application object its identity (setProgramIdentity) and its window icon.
// Call once, right after the application object exists and before any settings are read.
void setApplicationIdentity();
