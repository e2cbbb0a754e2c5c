/* check.cpp - quillet --check: the door's own look at a host, for the
 * operator to run before the first caller meets a mistake in it.
 *
 * It loads the node as the door does, with the kit's own loader, and looks
 * at every file the door will use: the drop file, the node file, the user
 * index, the message directory, the reason list file and the log's place.
 * Each finding is one line, "ok PATH: ..." or "problem: PATH: what is
 * wrong: what to do", and the exit code is 0 when a caller can be served.
 *
 * It changes nothing on the host: no file is created, emptied or written,
 * the node file is opened for reading only and one record's read lock is
 * taken and let go, INTRVELM.DAT is left alone and no log line is written.
 * The lines go to standard output through stdio, ending in a line feed as
 * a shell tool's do; none goes through the kit's writers, so a terminal is
 * left in its own mode. */
#include "check.h"
#include "deliver.h"
#include "log.h"
#include "pumo.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

enum {
	PATH_SIZE = 1024,
	DROP_REQUIRED = 37,            /* lines 1 to 37 + N must be there */
	REASON_LINES = 2 * REASONS,    /* the titles, each followed by its text */
	LINE_CHARS = REASON_LINE - 1,  /* the bytes the door reads a line in, the
	                                * line feed counted; the last line needs
	                                * no line feed */
	ROW_COLUMNS = 80,
	ROW_FRAME = 8                  /* "N. [" and "] - " around the title */
};

static const char USAGE[] = "Usage: quillet --check [-n NODEDIR] REASON-FILE [/D | FILESPEC]\n";

static int problems;

/* A note tells of what a caller does not need but a host may: on a host
 * that runs its nodes as more than one Unix user, another user could not
 * write what this one creates.  Only a problem makes the exit code 1. */
enum { OK, NOTE, PROBLEM };

/* One finding on its line: "ok PATH: ...", "note: PATH: ..." or
 * "problem: PATH: ...". */
__attribute__((format(printf, 3, 4)))
static void report(int what, const char *path, const char *fmt, ...)
{
	static const char *const lead[] = { "ok %s: ", "note: %s: ", "problem: %s: " };
	va_list ap;
	va_start(ap, fmt);
	printf(lead[what], path);
	vprintf(fmt, ap);
	va_end(ap);
	putchar('\n');
	fflush(stdout);
	problems += what == PROBLEM;
}

/* a kit path, dir and name, as it is on this system, into path */
static void host_path(char *path, const char *dir, const char *name)
{
	char dos[PATH_SIZE];
	snprintf(dos, sizeof dos, "%s%s", dir, name);
	snprintf(path, PATH_SIZE, "%s", hostpath(dos));
}

static const char *not_a_file(const fileinfo_t *fi)
{
	return fi->kind == FILE_NOTHING ? "a symbolic link to nothing"
	     : fi->kind == FILE_DIRECTORY ? "a directory, not a file" : "not a regular file";
}

/* What keeps path from being a directory to use, or NULL when it is one;
 * what it is in *fi. */
static const char *no_directory(const char *path, fileinfo_t *fi)
{
	if (hostfile_info(path, fi) < 0)
		return strerror(errno);
	if (fi->kind == FILE_DIRECTORY)
		return nullptr;
	return fi->kind == FILE_NOTHING ? "a symbolic link to nothing" : "not a directory";
}

/* A file the door reads, looked at: 1 with what it is in *fi, or 0 with
 * the problem told (fix says what to do when it is not there). */
static int readable_file(const char *path, fileinfo_t *fi, const char *fix)
{
	if (hostfile_info(path, fi) < 0) {
		report(PROBLEM, path, "%s: %s", strerror(errno), fix);
		return 0;
	}
	if (fi->kind != FILE_REGULAR) {
		report(PROBLEM, path, "%s: %s", not_a_file(fi), fix);
		return 0;
	}
	if (!fi->may_read) {
		report(PROBLEM, path, "this user may not read it: make it readable by the door's "
		       "user");
		return 0;
	}
	return 1;
}

/* ---- the drop file ---- */

static void check_directory_line(const char *path, int line, const char *what,
                                 const char *dir, const char *file)
{
	size_t n = strlen(dir);
	if (n && (dir[n - 1] == '/' || dir[n - 1] == '\\'))
		return;
	if (!n)
		report(PROBLEM, path, "line %d, the %s directory, is empty: give the directory, "
		       "ending in a slash", line, what);
	else
		report(PROBLEM, path, "line %d, the %s directory %s, does not end in a slash: the "
		       "door would open %s%s; write %s/", line, what, dir, dir, file, dir);
}

/* The drop file read by the kit's loader: 1 when the session could be
 * loaded from it, whatever its faults. */
static int check_drop_file(void)
{
	char path[PATH_SIZE];
	host_path(path, node_dir, "XTRN.DAT");
	fileinfo_t fi;
	if (!readable_file(path, &fi, "VELMNODE must name the node's directory, where the host "
	                   "writes XTRN.DAT before it starts the door"))
		return 0;
	int lines = readdrop();
	if (lines < 0) {
		report(PROBLEM, path, "could not be opened: %s", strerror(errno));
		return 0;
	}
	int before = problems, needed = DROP_REQUIRED + total_xtrns;
	if (lines < needed)
		report(PROBLEM, path, "%d lines, the door needs %d (37 + N, N = %u on line 32): the "
		       "host must write every line up to the expiry date", lines, needed, total_xtrns);
	check_directory_line(path, 5, "control", ctrl_dir, "NODE.DAB");
	check_directory_line(path, 6, "data", data_dir, "USER\\NAME.DAT");
	if (node_num < 1 || node_num > sys_nodes)
		report(PROBLEM, path, "line 8, this node's number %u, is not within the %u nodes of "
		       "line 7: give the node's number, from 1 to the number of nodes", node_num,
		       sys_nodes);
	if (problems == before)
		report(OK, path, "%d lines, node %u of %u, control directory %s, data directory %s",
		       lines, node_num, sys_nodes, ctrl_dir, data_dir);
	return 1;
}

/* ---- the node file ---- */

/* One record's read lock, taken and let go at once: the door takes such
 * locks for every read of a record. */
static void try_record_lock(const char *path, long records)
{
	int16_t fd = nopen(path, DOS_RDONLY | DOS_DENYNONE);
	if (fd < 0) {
		report(PROBLEM, path, "could not be opened for reading: %s", strerror(errno));
		return;
	}
	unsigned number = node_num >= 1 && node_num <= records ? node_num : 1;
	long off = (long)(number - 1) * (long)sizeof(node_t);
	int locked = lockrange(fd, off, sizeof(node_t), 0);
	int error = errno;
	if (locked == 0)
		unlockrange(fd, off, sizeof(node_t));
	nclose(fd);
	if (locked < 0 && (error == EAGAIN || error == EACCES))
		report(PROBLEM, path, "node %u's record is locked by another program: while it holds "
		       "it the door cannot read it (lslocks names the holder)", number);
	else if (locked < 0)
		report(PROBLEM, path, "no record lock can be taken (%s): keep the node file on a file "
		       "system with record locks", strerror(error));
}

static void check_node_file(void)
{
	char path[PATH_SIZE];
	host_path(path, ctrl_dir, "NODE.DAB");
	fileinfo_t fi;
	if (!readable_file(path, &fi, "the host keeps its node file in the control directory "
	                   "(drop file line 5)"))
		return;
	int before = problems;
	long records = fi.size / (long)sizeof(node_t);
	if (records < sys_nodes)
		report(PROBLEM, path, "%ld records, the drop file counts %u nodes: give it a record of "
		       "15 bytes for every node", records, sys_nodes);
	if (!fi.may_write)
		report(PROBLEM, path, "this user may not write it: the door marks the uploader's nodes "
		       "in it; make it writable by the door's user or its group");
	if (records > 0)
		try_record_lock(path, records);
	if (problems == before)
		report(OK, path, "%ld records for %u nodes, readable and writable, a record lock taken "
		       "and let go", records, sys_nodes);
}

/* ---- the user index and the message directory ---- */

static void check_user_index(void)
{
	char path[PATH_SIZE];
	host_path(path, data_dir, "USER\\NAME.DAT");
	fileinfo_t fi;
	if (!readable_file(path, &fi, "the host keeps its user index in the data directory "
	                   "(drop file line 6)"))
		return;
	if (namewidth() < 0) {
		report(PROBLEM, path, "could not be opened: %s", strerror(errno));
		return;
	}
	report(OK, path, "%ld users, names of %u characters", fi.size / (name_len + 2), name_len);
}

/* Writable by this user, and by the others of a shared group for the
 * files this one creates: the group's write bit and the set-group-ID bit
 * on the directory, the group's write bit left by the umask. */
static void check_messages(void)
{
	char path[PATH_SIZE];
	host_path(path, data_dir, "MSGS\\");
	fileinfo_t fi;
	if (const char *fault = no_directory(path, &fi)) {
		report(PROBLEM, path, "%s: make the message directory (mkdir -m 2775 %s)", fault,
		       path);
		return;
	}
	unsigned mask = creation_mask();
	if (!fi.may_write) {
		report(PROBLEM, path, "this user may not create files in it: the door creates a user's "
		       "message file when he has none; make it writable by the door's user or its "
		       "group");
		return;
	}
	int shared = (fi.mode & S_IWGRP) && (fi.mode & S_ISGID) && !(mask & S_IWGRP);
	report(OK, path, "a directory this user may write (mode %04o, group %u), umask %04o%s",
	       fi.mode, fi.group, mask, shared ? ", shared with its group" : "");
	if (!(fi.mode & S_IWGRP))
		report(NOTE, path, "not group-writable: a node run as another Unix user of the group "
		       "could not create message files here; if the host has such nodes, chmod 2775 %s",
		       path);
	if (!(fi.mode & S_ISGID))
		report(NOTE, path, "not set-group-ID: a file created here takes its creator's group, "
		       "not the directory's; if the host runs nodes as other users, chmod 2775 %s", path);
	if (mask & S_IWGRP)
		report(NOTE, path, "the umask %04o takes group write from the message files the door "
		       "creates here; if the host runs nodes as other users, start the door with "
		       "umask 002", mask);
}

/* ---- the reason list file ---- */

/* A line of a text file: its first characters, as many as the door keeps,
 * and its whole length. */
struct text_line_t {
	char text[LINE_CHARS + 1];
	long length;
};

static int read_text_line(textfile_t *tf, text_line_t *l)
{
	char chunk[256];
	int any = 0;
	l->text[0] = 0;
	l->length = 0;
	while (tgets(chunk, sizeof chunk, tf)) {
		any = 1;
		size_t n = strcspn(chunk, "\n"), kept = strlen(l->text);
		size_t room = sizeof l->text - 1 - kept;
		strncat(l->text, chunk, n < room ? n : room);
		l->length += (long)n;
		if (chunk[n] == '\n')
			break;
	}
	return any;
}

/* The columns a text takes on the screen: a Ctrl-A code none but the
 * cursor move right, which takes its count; a control byte none; any
 * other byte one, code page 437's own included. */
static int columns(const char *s)
{
	int n = 0;
	for (; *s; s++) {
		unsigned char c = (unsigned char)*s;
		if (c == 1) {
			if (!*++s)
				break;
			if ((unsigned char)*s > 0x7f)
				n += (unsigned char)*s - 0x7f;
		} else if (c >= 0x20) {
			n++;
		}
	}
	return n;
}

/* a line longer than the door reads: its line feed, or for the last line
 * the rest of it, is read as the next line */
static int too_long(const text_line_t *lines, int i)
{
	return lines[i].length > LINE_CHARS - (i < REASON_LINES - 1);
}

static void check_lines(const char *path, const text_line_t *lines, int count)
{
	for (int i = 0; i < count; i++) {
		if (!too_long(lines, i))
			continue;
		if (i < REASON_LINES - 1)
			report(PROBLEM, path, "line %d has %ld characters, at most %d: the door reads it "
			       "as two lines, and every line after it shifts", i + 1, lines[i].length,
			       LINE_CHARS - 1);
		else
			report(PROBLEM, path, "line %d has %ld characters: the door reads only the first "
			       "%d", i + 1, lines[i].length, LINE_CHARS);
	}
}

static void check_rows(const char *path, const text_line_t *lines, int count)
{
	for (int k = 0; k + 1 < count; k += 2) {
		if (too_long(lines, k) || too_long(lines, k + 1))
			continue;                  /* told already */
		int row = ROW_FRAME + columns(lines[k].text) + columns(lines[k + 1].text);
		if (row > ROW_COLUMNS)
			report(PROBLEM, path, "reason %d's menu row takes %d columns, at most %d: shorten "
			       "its title (line %d) and its text (line %d) to %d columns together",
			       k / 2 + 1, row, ROW_COLUMNS, k + 1, k + 2, ROW_COLUMNS - ROW_FRAME);
	}
}

static void check_reasons(const char *file)
{
	char path[PATH_SIZE];
	snprintf(path, sizeof path, "%s", hostpath(file));
	fileinfo_t fi;
	if (!readable_file(path, &fi, "give the reason list file as the first argument; a "
	                   "relative path is taken from the door's working directory"))
		return;
	textfile_t *tf = topen(path);
	if (!tf) {
		report(PROBLEM, path, "could not be opened: %s", strerror(errno));
		return;
	}
	text_line_t lines[REASON_LINES];
	int count = 0, before = problems;
	while (count < REASON_LINES && read_text_line(tf, &lines[count]))
		count++;
	tclose(tf);
	if (count < REASON_LINES)
		report(PROBLEM, path, "%d lines, the menu reads ten: for each of the five reasons a "
		       "line with its title and a line with its text", count);
	check_lines(path, lines, count);
	check_rows(path, lines, count);
	if (problems == before)
		report(OK, path, "ten lines, every menu row within %d columns", ROW_COLUMNS);
}

/* ---- the log ---- */

static const char LOG_FIX[] = "or name another file in QUILLET_LOG";

static void check_log_file(const char *path, const fileinfo_t *fi)
{
	if (fi->link)
		report(PROBLEM, path, "a symbolic link: the door writes no log through one; remove "
		       "the link, %s", LOG_FIX);
	else if (fi->kind != FILE_REGULAR)
		report(PROBLEM, path, "%s: %s", not_a_file(fi), LOG_FIX);
	else if (!fi->may_write)
		report(PROBLEM, path, "this user may not write it: make it writable by the door's "
		       "user, %s", LOG_FIX);
	else
		report(OK, path, "the log, writable by this user");
}

/* a log not there yet: its directory must let this user create it */
static void check_log_directory(const char *path)
{
	char dir[PATH_SIZE] = ".";
	const char *slash = strrchr(path, '/');
	if (slash)
		snprintf(dir, sizeof dir, "%.*s", (int)(slash - path + 1), path);
	fileinfo_t fi;
	if (const char *fault = no_directory(dir, &fi))
		report(PROBLEM, path, "its directory %s: %s: make the directory, %s", dir, fault,
		       LOG_FIX);
	else if (!fi.may_write)
		report(PROBLEM, path, "this user may not create it in %s: make the directory writable "
		       "by the door's user, %s", dir, LOG_FIX);
	else
		report(OK, path, "the log, to be created in %s", dir);
}

static void check_log_at(const char *path)
{
	fileinfo_t fi;
	if (hostfile_info(path, &fi) == 0)
		check_log_file(path, &fi);
	else if (errno == ENOENT)
		check_log_directory(path);
	else
		report(PROBLEM, path, "%s: %s", strerror(errno), LOG_FIX);
}

/* QUILLET_LOG as it is written, else quillet.log in the data directory;
 * set but empty, no log is kept */
static void check_log(int loaded)
{
	const char *chosen = getenv("QUILLET_LOG");
	if (chosen && !*chosen) {
		report(OK, "QUILLET_LOG", "set but empty: no log is kept");
		return;
	}
	if (!chosen && !loaded)
		return;                        /* no data directory to look in */
	char *path = log_file_path();      /* the log's own rule for its place */
	if (!path) {
		report(PROBLEM, "QUILLET_LOG", "no memory for the log's path");
		return;
	}
	check_log_at(path);
	free(path);
}

/* ---- the command line ---- */

static int usage_error(const char *why)
{
	fprintf(stderr, "quillet: %s\n%s", why, USAGE);
	return 2;
}

static int set_node(const char *dir, const char *from)
{
	if (!dir) {
		report(PROBLEM, "VELMNODE", "not set: set it to the node's directory, as the host's "
		       "door command does, or give -n NODEDIR");
		return 0;
	}
	if (setnodedir(dir) < 0) {
		report(PROBLEM, from, "%zu characters, at most %zu: use a shorter path or a symbolic "
		       "link", strlen(dir), sizeof node_dir - 2);
		return 0;
	}
	return 1;
}

int check_host(int argc, char **argv)
{
	const char *dir = getenv("VELMNODE"), *from = "VELMNODE";
	int next = 0;
	if (next < argc && !strcmp(argv[next], "-n")) {
		if (next + 1 >= argc)
			return usage_error("-n needs a directory");
		dir = argv[next + 1];
		from = dir;
		next += 2;
	}
	if (next >= argc)
		return usage_error("--check needs the reason list file");
	if (!set_node(dir, from))
		return 1;
	int loaded = check_drop_file();
	if (loaded) {
		check_node_file();
		check_user_index();
		check_messages();
	}
	check_reasons(argv[next]);
	check_log(loaded);
	return problems ? 1 : 0;
}
