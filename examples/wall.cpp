/* wall.cpp - a one-liner wall: the caller reads the last lines written on
 * the wall, adds one of his own, and may then page through all of it.
 *
 * Build it against the installed kit (examples/README.md has the CMake way):
 *     c++ -std=c++17 -O2 -o wall wall.cpp $(pkg-config --cflags --libs pumo)
 * Try it on a throwaway host, as an XTRN.DAT host and a DOOR.SYS one start it:
 *     pumo-host -- ./wall
 *     pumo-host --drop doorsys -- ./wall
 *
 * The wall is one file, WALL.TXT in the host's data directory, written by
 * the doors on every node, and it keeps the last 50 lines; a host that
 * gives no data directory (one that writes another drop file than
 * XTRN.DAT) runs its doors in their own directories, and the wall is then
 * in the door's working directory.  It is read whole under the kit's
 * shared open (fpeek), so a change another node is making is never read
 * half done.  A line is added, and the oldest past 50 dropped, with one
 * fupdate: the whole file changes, so it must change under the exclusive
 * open, where no other node reads or writes it meanwhile, and fupdate
 * writes the new wall beside the old one and renames it over it, so a door
 * killed midway leaves the old wall or the new one, never half of either.
 * Neither holds the file while the caller types or reads. */
#include <pumo.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { SHOWN = 10, KEPT = 50, LINE_LEN = 60 };

/* The session, from the drop file the host named as the door's first
 * argument (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or XTRN.DAT), or from
 * XTRN.DAT in the node's directory that VELMNODE names: the caller, the
 * node and the host's directories (the kit ends the program, saying why,
 * when it cannot). */
static void start(int argc, char **argv)
{
	const char *dir = getenv("VELMNODE");
	if (argc > 1 && dropkind(argv[1]) != DROP_NONE) {
		initdata_from(argv[1]);
	} else if (dir && setnodedir(dir) == 0) {
		initdata();
	} else {
		fprintf(stderr, "wall: give the drop file, or VELMNODE the node's directory\n");
		exit(1);
	}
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

/* fupdate's change, made while the door holds the wall alone: the wall's
 * last KEPT - 1 lines, then the entry (arg).  The new wall in heap memory,
 * which the kit frees; NULL leaves the wall as it was. */
static char *append_and_trim(const char *text, long len, long *newlen, void *arg)
{
	const char *entry = static_cast<const char *>(arg);
	const char *kept = last_lines(text, len, KEPT - 1);
	size_t k = (size_t)(text + len - kept), e = strlen(entry);
	char *wall = static_cast<char *>(malloc(k + e));
	if (!wall)
		return NULL;
	memcpy(wall, kept, k);
	memcpy(wall + k, entry, e);
	*newlen = (long)(k + e);
	return wall;
}

/* Adds the caller's line.  Its colour codes go into the file, so every
 * reader sees the names in one colour; the typed text itself carries none
 * (getstr takes Ctrl-A codes only with KM_ATTRCODES). */
static void add_line(const char *path)
{
	char line[LINE_LEN + 1];
	bputs("\r\n\001n\001gYour line (Enter to add none):\r\n\001h\001w");
	if (getstr(line, LINE_LEN, 0) < 1)
		return;
	char entry[sizeof user_name + LINE_LEN + 16];
	snprintf(entry, sizeof entry, "\001h\001c%s\001n\001c: %s\r\n", user_name, line);
	/* the kit has said why on the screen when it could not */
	if (fupdate(path, append_and_trim, entry) != 0)
		bputs("\001n\001rYour line was not added.\r\n");
}

int main(int argc, char **argv)
{
	start(argc, argv);
	/* the kit's paths are DOS paths: found on this system in either case */
	char path[sizeof data_dir + 16];
	snprintf(path, sizeof path, "%sWALL.TXT", data_dir);

	bputs("\001l\001h\001y-- The Wall --\001n\r\n\r\n");
	long len;
	char *wall = fpeek(path, &len);   /* NULL: no wall yet */
	if (wall && len)
		bputs(last_lines(wall, len, SHOWN));
	else
		bputs("\001cNothing is written on the wall yet.\r\n");
	free(wall);

	add_line(path);
	/* read afresh: other nodes may have written meanwhile.  bputs stops
	 * at every full screen with the kit's pause prompt. */
	if (yesno("\r\nRead the whole wall")) {
		wall = fpeek(path, &len);
		if (wall)
			bputs(wall);
		free(wall);
	}
	return 0;
}
