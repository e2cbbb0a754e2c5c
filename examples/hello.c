/* hello.c - the smallest whole door (doc/DOORS.md), in C: greets the
 * caller, asks one question, and keeps a log of its callers however they
 * leave.
 *     cc -O2 -o hello hello.c $(pkg-config --cflags --libs pumo)
 *     pumo-host -- ./hello */
#include <pumo.h>

#include <stdio.h>
#include <stdlib.h>

/* Runs once however the run ends: main returns, exit, or the kit ends it
 * (hang-up, inactivity, time-up, the host's interrupt, a signal). */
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

int main(void)
{
	const char *dir = getenv("VELMNODE");    /* the node's directory */
	char colour[31];
	if (!dir || setnodedir(dir) < 0) {
		fprintf(stderr, "hello: VELMNODE must name the node's directory\n");
		return 1;
	}
	initdata();                              /* the session, from the drop file */
	atend(log_caller);
	bprintf("\001h\001cHello \001y%s\001c, on node %u of %s!\r\n",
	        user_name, (unsigned)node_num, sys_name);
	bputs("\001n\001gYour favourite colour? \001h\001w");
	if (getstr(colour, 30, KM_CAPWORDS) > 0)
		bprintf("\001n\001g%s it is. Bye!\r\n", colour);
	return 0;
}
