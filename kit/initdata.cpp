/* initdata.cpp - session loading from the host's drop file. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void initdata(void)
{
	char path[256];
	plat_set_break_handler(cbreakh);
	snprintf(path, sizeof path, "%sXTRN.DAT", node_dir);
	textfile_t *tf = topen(path);
	if (!tf) {
		oprintf("Can't open %s\n", path);
		plat_exit(1);
	}
	tclose(tf);
}
