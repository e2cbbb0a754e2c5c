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
 * left in its own mode.  What a line names came from the tree, the command
 * line or the environment, so each line is shown in the tools' visible
 * form (tools/visible): no byte of it acts on the operator's terminal. */
#include "check.h"
#include "log.h"
#include "pumo.h"
#include "reasons.h"
#include "visible.h"
#include "waiting.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
	PATH_SIZE = 1024,
	DROP_REQUIRED = 37,            /* lines 1 to 37 + N must be there */
	FILES_NAMED = 10               /* message files named one by one */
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
	static const char *const lead[] = { "ok", "note:", "problem:" };
	char text[2048];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof text, fmt, ap);
	va_end(ap);
	visible_printf(stdout, "%s %s: %s\n", lead[what], path, text);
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

/* A node directory named for a node (node3/) that holds another node's
 * drop file: copied from there, most likely.  The door goes by the drop
 * file, so it is a note. */
static void check_node_directory_name(const char *path)
{
	size_t end = strlen(node_dir);
	while (end && (node_dir[end - 1] == '/' || node_dir[end - 1] == '\\'))
		end--;
	size_t digits = end;
	while (digits && isdigit((unsigned char)node_dir[digits - 1]))
		digits--;
	if (digits == end || end - digits > 3)
		return;
	unsigned named = (unsigned)strtoul(node_dir + digits, nullptr, 10);
	if (named != node_num)
		report(NOTE, path, "the node directory's name ends in %u, but line 8 gives node %u: "
		       "if the drop file came from another node's directory, the door acts for node %u",
		       named, node_num, node_num);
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
	char why[128];
	int node_known = dropcheck(why, sizeof why) == 0;
	if (!node_known)
		report(PROBLEM, path, "%s: the door refuses it, so that no other node's record is "
		       "read or marked; give this node's number, from 1 to the number of nodes", why);
	if (problems == before)
		report(OK, path, "%d lines, node %u of %u, control directory %s, data directory %s",
		       lines, node_num, sys_nodes, ctrl_dir, data_dir);
	if (node_known)
		check_node_directory_name(path);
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

/* The message directory as the tree names its directories, for a mkdir
 * that makes it where the door will look: msgs/ beside a user/ in lower
 * case (a Linux host's way, also when neither is there yet), MSGS/ beside
 * USER/. */
static void messages_to_make(char *path)
{
	char users[PATH_SIZE];
	host_path(users, data_dir, "USER\\");
	size_t n = strlen(users);
	int upper = n >= 5 && !strcmp(users + n - 5, "USER/");
	host_path(path, data_dir, "");
	strncat(path, upper ? "MSGS/" : "msgs/", PATH_SIZE - strlen(path) - 1);
}

/* what keeps this user from appending to the message file name of the
 * directory open at dir, or NULL: one access test a file, so that a
 * directory of thousands costs one read of it and a test of each */
static const char *not_appendable(int dir, const struct dirent *e)
{
	unsigned char type = e->d_type;
	struct stat st;
	if (type == DT_UNKNOWN && fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
		type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
	if (type == DT_LNK)
		return "a symbolic link: the door writes no message through one; remove the link";
	if (type != DT_REG)
		return "not a regular file: the door cannot append a message to it; remove it";
	if (faccessat(dir, e->d_name, W_OK, AT_EACCESS) == 0)
		return nullptr;
	return errno == EACCES ? "this user may not append to it, so a message to its user or node "
	                         "would fail with Permission denied: make it writable by the "
	                         "door's user or its group (chmod g+w), as a umask of 002 leaves "
	                         "the files the door creates"
	                       : strerror(errno);
}

/* Each message file already there that the door could not append to: a
 * problem each, the first few by name and then how many more.  Gives the
 * number of message files. */
static long check_message_files(const char *dir)
{
	DIR *d = opendir(dir);
	if (!d) {
		report(PROBLEM, dir, "this user may not list it: %s", strerror(errno));
		return 0;
	}
	long bad = 0, files = 0;
	char path[PATH_SIZE + 256];
	while (const struct dirent *e = readdir(d)) {
		unsigned number;
		if (!message_file(e->d_name, &number))
			continue;
		files++;
		const char *why = not_appendable(dirfd(d), e);
		if (why && ++bad <= FILES_NAMED) {
			snprintf(path, sizeof path, "%s%s", dir, e->d_name);
			report(PROBLEM, path, "%s", why);
		}
	}
	closedir(d);
	if (bad > FILES_NAMED)
		report(PROBLEM, dir, "%ld more message files this user may not append to",
		       bad - FILES_NAMED);
	return files;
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
		char make[PATH_SIZE];
		messages_to_make(make);
		report(PROBLEM, path, "%s: make the message directory (mkdir -m 2775 %s)", fault, make);
		return;
	}
	unsigned mask = creation_mask();
	if (!fi.may_write) {
		report(PROBLEM, path, "this user may not create files in it: the door creates a user's "
		       "message file when he has none; make it writable by the door's user or its "
		       "group");
		return;
	}
	int before = problems;
	long files = check_message_files(path);
	if (problems > before)
		return;
	int shared = (fi.mode & S_IWGRP) && (fi.mode & S_ISGID) && !(mask & S_IWGRP);
	report(OK, path, "a directory this user may write (mode %04o, group %u), umask %04o%s; "
	       "he may append to each of its %ld message files", fi.mode, fi.group, mask,
	       shared ? ", shared with its group" : "", files);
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

static void say_problem(const char *problem, void *path)
{
	report(PROBLEM, (const char *)path, "%s", problem);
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
	reasons_t r;
	reasons_read(tf, &r);
	tclose(tf);
	if (!reasons_judge(&r, say_problem, path))
		report(OK, path, "ten lines, five reasons, each with a title and a text and within %d "
		       "columns on the menu", REASON_ROW);
}

/* ---- the log ---- */

static const char LOG_FIX[] = "or name another file in QUILLET_LOG";

static void check_log_file(const char *path, const fileinfo_t *fi)
{
	if (fi->link)
		report(PROBLEM, path, "a symbolic link: the door writes no log through one; remove "
		       "the link, %s", LOG_FIX);
	else if (fi->kind != FILE_REGULAR && getenv("QUILLET_LOG"))
		report(PROBLEM, path, "%s: the door appends its log only to a regular file: name one "
		       "in QUILLET_LOG, or set it to /dev/null or empty for no log", not_a_file(fi));
	else if (fi->kind != FILE_REGULAR)
		report(PROBLEM, path, "%s: the door appends its log only to a regular file: remove it "
		       "for the door to create the log there, %s", not_a_file(fi), LOG_FIX);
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
	if (log_off()) {
		report(OK, "QUILLET_LOG", "%s: no log is kept", *chosen ? chosen : "set but empty");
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
	visible_begin();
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
