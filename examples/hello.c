/* hello.c - the smallest whole door (doc/DOORS.md), in C: greets the
 * caller, asks one question, and keeps a log of its callers however they
 * leave.  It runs under a host of any kind: one that names its drop file
 * as the door's first argument (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or
 * XTRN.DAT), or one that names the node's directory in VELMNODE.
 *     cc -O2 -o hello hello.c $(pkg-config --cflags --libs pumo)
 *     pumo-host -- ./hello
 *     pumo-host --drop door32 -- ./hello */
#include <pumo.h>

#include <stdio.h>
#include <stdlib.h>

/* Runs once however the run ends: main returns, exit, or the kit ends it
 * (hang-up, inactivity, time-up, the host's interrupt, a signal).  The log
 * is in the host's data directory; a host that has none given runs its
 * doors in their own directories, and data_dir is empty: the log is then
 * in the door's working directory. */
static void log_caller(int why, int sig)
{
	static const char *const how[] = { "left", "hung up", "fell asleep",
		"ran out of time", "was interrupted", "was stopped" };
	char path[sizeof data_dir + 16], line[80];
	(void)sig;                               /* which signal: not logged */
	snprintf(path, sizeof path, "%sHELLO.LOG", data_dir);
	snprintf(line, sizeof line, "%s %s\n", user_name, how[why]);
	fappend(path, line);
}

int main(int argc, char **argv)
{
	const char *dir = getenv("VELMNODE");    /* the node's directory */
	char colour[31];
	if (argc > 1 && dropkind(argv[1]) != DROP_NONE)
		initdata_from(argv[1]);              /* the drop file the host named */
	else if (dir && setnodedir(dir) == 0)
		initdata();                          /* XTRN.DAT in the node's directory */
	else {
		fprintf(stderr, "hello: give the drop file, or VELMNODE the node's directory\n");
		return 1;
	}
	atend(log_caller);
	bprintf("\001h\001cHello \001y%s\001c, on node %u%s%s!\r\n", user_name,
	        (unsigned)node_num, *sys_name ? " of " : "", sys_name); /* named? */
	bputs("\001n\001gYour favourite colour? \001h\001w");
	if (getstr(colour, 30, KM_CAPWORDS) > 0)
		bprintf("\001n\001g%s it is. Bye!\r\n", colour);
	return 0;
}
