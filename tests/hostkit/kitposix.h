/* kitposix.h - the kit's header beside the system's <unistd.h>.
 *
 * The kit's pause (the pause prompt) and the system's pause(2) share a
 * name, so a file that needs both would not compile.  <unistd.h> is read
 * here first, with its pause under another name; it is read only once, so
 * every later include of it (by <gtest/gtest.h> or by the file itself)
 * leaves the kit's pause alone.  Include this before any system header. */
#ifndef QUILLET_HOSTKIT_KITPOSIX_H
#define QUILLET_HOSTKIT_KITPOSIX_H

#define pause posix_pause_
#include <unistd.h>
#undef pause

#include "pumo.h"

#endif
