/* oneliner.c - one-liners, in C: the caller reads the last lines written
 * by the callers of every node, sees how long he has left, may add one line
 * of his own and see who is on line, and sees at his prompt the pages
 * callers on other nodes send him.
 *
 * Build it against the installed kit (examples/README.md has the CMake way):
 *     cc -O2 -o oneliner oneliner.c $(pkg-config --cflags --libs pumo)
 * Try it on a throwaway host, or on two nodes of one host at once, each in
 * a terminal of its own:
 *     pumo-host -- ./oneliner
 *     pumo-host --tree /tmp/bbs -- ./oneliner
 *     pumo-host --tree /tmp/bbs --node 2 --user "Modem Mouse" -- ./oneliner
 *     pumo-host --drop dorinfo -- ./oneliner
 *
 * The one-liners are one file, ONELINER.TXT in the host's data directory,
 * which keeps the last 50.  It is read whole under the kit's shared open
 * (fpeek), and a line is added, the oldest past 50 dropped, with one
 * fupdate: the file changes whole while the door holds it alone, and a
 * door killed midway leaves the old file or the new one, never half.
 *
 * The line he adds, or why it could not be added, goes to the door's log
 * (pumo_log): the file PUMO_LOG names when the environment sets it (set
 * empty, or to /dev/null, for no log), else ONELINER.LOG in the data
 * directory.
 *
 * With nodesync_live on, a page from another node shows while the caller
 * sits at a prompt, his typing kept.  W lists who is on line; Ctrl-U does
 * at any prompt, as the kit gives it, and Ctrl-P pages another node. */
#include <pumo.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { SHOWN = 10, KEPT = 50, LINE_LEN = 60 };

static char path[sizeof data_dir + 16];       /* the one-liners */
static int live;          /* pages show at any prompt, as they come */

/* The session, from the drop file the host named as the door's first
 * argument (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or XTRN.DAT), or from
 * XTRN.DAT in the node's directory that VELMNODE names: the caller, the
 * node and the host's directories (the kit ends the program, saying why,
 * when it cannot).  A host that gives no data directory runs its doors in
 * their own directories: data_dir is then empty, and the one-liners and
 * the log are in the door's working directory. */
static void start(int argc, char **argv)
{
	const char *dir = getenv("VELMNODE");
	if (argc > 1 && dropkind(argv[1]) != DROP_NONE)
		initdata_from(argv[1]);
	else if (dir && setnodedir(dir) == 0)
		initdata();
	else {
		fprintf(stderr, "oneliner: give the drop file, or VELMNODE the node's directory\n");
		exit(1);
	}
	/* the kit's paths are DOS paths: found on this system in either case */
	snprintf(path, sizeof path, "%sONELINER.TXT", data_dir);
	if (!getenv("PUMO_LOG")) {
		char log[sizeof data_dir + 16];
		snprintf(log, sizeof log, "%sONELINER.LOG", data_dir);
		pumo_logfile(hostpath(log));  /* the log's path is the system's */
	}
	live = nodesync_live(1) == 0;  /* else pages wait for the menu */
}

/* Where the last n lines of text begin. */
static const char *last_lines(const char *text, long len, int n)
{
	const char *p = text + len;
	if (p > text && p[-1] == '\n')
		p--;                          /* the last line's own end */
	while (p > text && !(p[-1] == '\n' && --n == 0))
		p--;
	return p;
}

static void show_lines(void)
{
	long len;
	char *text = fpeek(path, &len);   /* NULL: nothing written yet */
	bputs("\001n\001h\001y-- One-liners --\001n\r\n\r\n");
	if (text && len)
		bputs(last_lines(text, len, SHOWN));
	else
		bputs("\001cNo one-liners yet: yours could be the first.\r\n");
	free(text);
}

/* fupdate's change, made while the door holds the file alone: its last
 * KEPT - 1 lines, then the entry (arg).  The new content in heap memory,
 * which the kit frees; NULL leaves the file as it was. */
static char *append_and_trim(const char *text, long len, long *newlen, void *arg)
{
	const char *entry = arg;
	const char *kept = last_lines(text, len, KEPT - 1);
	size_t k = (size_t)(text + len - kept), e = strlen(entry);
	char *out = malloc(k + e);
	if (!out)
		return NULL;
	memcpy(out, kept, k);
	memcpy(out + k, entry, e);
	*newlen = (long)(k + e);
	return out;
}

/* Takes the caller's line and adds it: 1 when it was added. */
static int add_line(void)
{
	char line[LINE_LEN + 1], entry[sizeof user_name + LINE_LEN + 16];
	bputs("\001n\001gYour line: \001h\001w");
	if (getstr(line, LINE_LEN, 0) < 1)
		return 0;
	snprintf(entry, sizeof entry, "\001h\001c%s\001n\001c: %s\r\n", user_name, line);
	if (fupdate(path, append_and_trim, entry) != 0) {
		int error = errno;        /* the kit has shown a file held too long */
		bputs("\001n\001rYour line was not added.\r\n");
		pumo_log("could not add a line: %s", strerror(error));
		return 0;
	}
	pumo_log("added \"%s\"", line);
	bputs("\r\n");
	show_lines();                     /* with what other nodes added meanwhile */
	return 1;
}

int main(int argc, char **argv)
{
	start(argc, argv);
	show_lines();
	long secs = timeleft_secs();      /* -1: no limit */
	if (secs >= 0)
		bprintf("\r\n\001n\001gYou have %ld minutes left.\r\n", secs / 60);

	int added = 0;
	for (;;) {
		if (!live)
			nodesync();               /* no watch: the menu polls */
		char keys[] = "AWQ";          /* getkeys upper-cases it in place */
		bputs(added ? "\r\n\001n\001gW)ho is on line, Q)uit: "
		            : "\r\n\001n\001gA)dd a line, W)ho is on line, Q)uit: ");
		int key = getkeys(added ? keys + 1 : keys, 0);
		if (key == 'A')
			added = add_line();
		else if (key == 'W')
			whos_online(1);
		else
			break;                    /* Q, or Ctrl-C */
	}
	return 0;
}
