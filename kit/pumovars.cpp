/* pumovars.cpp - the session globals, defined from the rows of pumo.h.
 * All start at zero. */
#include "pumo.h"

#define PUMO_DEFINE(type, name, bounds) type name bounds;
PUMO_GLOBALS(PUMO_DEFINE)
#undef PUMO_DEFINE

const char *pumo_ver = "2.32";
