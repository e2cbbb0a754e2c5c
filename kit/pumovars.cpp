/* pumovars.cpp - the session globals, defined from the rows of pumo.h, and
 * the kit's reset: every row zero again and each module's own state
 * forgotten, for a host that runs one session after another in one process
 * (the tests and the fuzz targets).  A door runs one session and never
 * calls it. */
#include "kitlocal.h"

#include <stdlib.h>
#include <string.h>

#define PUMO_DEFINE(type, name, bounds) type name bounds;
PUMO_GLOBALS(PUMO_DEFINE)
#undef PUMO_DEFINE

const char *pumo_ver = PUMO_VERSION;     /* set by the build (kit/CMakeLists.txt) */

/* byte by byte through a volatile pointer, as aborted must be written (the
 * break handler writes it too); the rest are a few kilobytes */
static void zero_bytes(volatile void *p, size_t n)
{
	volatile unsigned char *b = (volatile unsigned char *)p;
	while (n--)
		*b++ = 0;
}

/* initdata gives every external program name a heap block of its own and
 * never frees the table, since a door loads one session and ends (tests
 * that point xtrn at a table of their own set it back to null when done) */
static void free_external_programs(void)
{
	if (!xtrn)
		return;
	for (unsigned i = 0; i < total_xtrns; i++)
		free(xtrn[i]);
	free(xtrn);
}

void kit_reset_session(void)
{
	free_external_programs();
#define PUMO_ZERO(type, name, bounds) zero_bytes(&name, sizeof name);
	PUMO_GLOBALS(PUMO_ZERO)
#undef PUMO_ZERO
	output_reset();
	shared_files_reset();
	userindex_reset();
	doorlog_reset();
	nodefile_reset();
	keys_reset();
	end_reset();
	dropforms_reset();
}
