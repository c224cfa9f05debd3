#pragma once

#include "identity.h"

// Gives the application object its identity (setProgramIdentity), its window icon and the name
// of its desktop entry. Call once, right after the application object exists and before any
// settings are read.
void setApplicationIdentity();
