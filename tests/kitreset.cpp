/* kitreset.cpp - every session global back to zero, for the tests and the
 * fuzz targets, which run many sessions in one process. */
#include "kitreset.h"
#include "kitlocal.h"

#include <stdlib.h>
#include <string.h>

#define ZERO(x) memset((void *)&(x), 0, sizeof(x))

/* initdata gives every external program name a heap block of its own and
 * never frees the table: a door loads one session and ends.  A test run
 * loads many, so the table of the last one is given back here before the
 * pointer is forgotten (tests that point xtrn at a table of their own set
 * it back to null when they are done). */
static void free_external_programs(void)
{
	if (xtrn) {
		for (unsigned i = 0; i < total_xtrns; i++)
			free(xtrn[i]);
		free(xtrn);
	}
	xtrn = nullptr;
	total_xtrns = 0;
}

void kit_zero_globals(void)
{
	free_external_programs();
	ZERO(user_name); user_number = 0; user_level = 0; user_rows = 0; user_misc = 0;
	user_sex = 0; user_cdt = 0; user_expire = 0;
	ZERO(user_realname); ZERO(user_zipcode); ZERO(user_location); ZERO(user_address);
	ZERO(user_phone); ZERO(user_birth); ZERO(user_rest); ZERO(user_exempt);
	ZERO(user_flags1); ZERO(user_flags2); ZERO(user_flags3); ZERO(user_flags4);
	ZERO(sys_name); ZERO(sys_op); ZERO(sys_guru); sys_nodes = 0; node_num = 0;
	ZERO(node_dir); ZERO(ctrl_dir); ZERO(data_dir);
	total_xtrns = 0; xtrn = nullptr; nodefile = 0; name_len = 0; lastnodemsg = 0;
	com_port = 0; com_rate = 0; com_irq = 0; com_base = 0; msr = 0; mdm_misc = 0;
	ZERO(mdm_init); ZERO(mdm_spec); ZERO(mdm_term); ZERO(mdm_dial); ZERO(mdm_offh); ZERO(mdm_answ);
	starttime = 0; timeleft = 0; sec_warn = 0; sec_timeout = 0; mswtyp = 0;
	curatr = 0; lncntr = 0; tos = 0; mnehigh = 0; mnelow = 0; aborted = 0;
	ZERO(lbuf); lbuflen = 0; latr = 0; slcnt = 0; ZERO(slatr); ZERO(slbuf);
	ZERO(keybuf); keybufbot = 0; keybuftop = 0; ZERO(wordwrap);
	in_ctrl_p = 0;
	session_ending = 0;
}
