/* tinydoor.cpp - a door for the tests of pumo-host and of the kit's waits:
 * built on the kit as any door is, it loads its session from the drop file
 * pumo-host (or the test) wrote (the one its first argument names, as a
 * host of any kind names it, else XTRN.DAT in VELMNODE's directory) and
 * does what its arguments say, in turn:
 *   drop             prints the session's fields as the kit read them
 *   names            prints the names and whether the host keeps its files
 *   smsg USER TEXT   leaves TEXT in USER's short-message file (putsmsg)
 *   nmsg NODE TEXT   leaves TEXT as a node message for NODE (putnmsg)
 *   say TEXT         writes TEXT's bytes as they are (rputs)
 *   key              waits for a key and prints its byte in hex
 *   poll             polls for a key with KM_NOIDLE, pacing itself with a
 *                    sleep of its own as a game does between its frames,
 *                    and prints its byte in hex
 *   exit CODE        ends with that exit code
 *   kill             ends by SIGTERM, through the kit's end
 *   crash            waits for a key, then ends by SIGKILL, with no end
 *                    of the kit's
 * and ends with code 0 after the last. */
#include "pumo.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void poll_for_key(void)
{
	struct timespec frame = { 0, 10000000 };
	char ch;
	while (!(ch = inkey(KM_NOIDLE))) {
		checkline();
		nanosleep(&frame, nullptr);
	}
	bprintf("key=%02x\n", (unsigned char)ch);
}

/* the kit's signal is taken at its next wait, here for a key */
static void end_by_sigterm(void)
{
	kill(getpid(), SIGTERM);
	getkey(0);
}

static void crash_at_a_key(void)
{
	getkey(0);
	kill(getpid(), SIGKILL);
}

int main(int argc, char **argv)
{
	int first = 1;
	const char *node = getenv("VELMNODE");
	if (argc > 1 && dropkind(argv[1]) != DROP_NONE)
		initdata_from(argv[first++]);
	else if (!node || setnodedir(node) < 0)
		return 99;
	else
		initdata();
	for (int i = first; i < argc; i++) {
		const char *a = argv[i], *v1 = i + 1 < argc ? argv[i + 1] : "", *v2 = i + 2 < argc ? argv[i + 2] : "";
		if (!strcmp(a, "drop"))
			bprintf("user=%s number=%u node=%u nodes=%u level=%d time=%u ansi=%d rows=%d\n",
			        user_name, user_number, node_num, sys_nodes, user_level, timeleft, user_misc,
			        user_rows);
		else if (!strcmp(a, "names"))
			bprintf("realname=%s sysname=%s sysop=%s files=%d\n", user_realname, sys_name,
			        sys_op, host_files());
		else if (!strcmp(a, "key"))
			bprintf("key=%02x\n", (unsigned char)getkey(0));
		else if (!strcmp(a, "poll"))
			poll_for_key();
		else if (!strcmp(a, "kill"))
			end_by_sigterm();
		else if (!strcmp(a, "crash"))
			crash_at_a_key();
		else if (!strcmp(a, "say"))
			rputs(v1);
		else if (!strcmp(a, "exit"))
			exit(atoi(v1));
		else if (!strcmp(a, "smsg"))
			putsmsg((uint16_t)atoi(v1), v2);
		else if (!strcmp(a, "nmsg"))
			putnmsg((int16_t)atoi(v1), v2);
		i += !strcmp(a, "say") ? 1 : !strcmp(a, "smsg") || !strcmp(a, "nmsg") ? 2 : 0;
	}
	return 0;
}
