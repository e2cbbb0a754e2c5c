/* dropforms.cpp - the session from the drop file of a host that writes
 * another kind than XTRN.DAT: DOOR32.SYS (11 lines), DOOR.SYS (52 lines, or
 * a short form of 20 and more) or DORINFOx.DEF (13 lines).  Such a host
 * names the file to the door, most often as its first argument, and keeps
 * no node file, user index or message files of the kind the kit shares
 * with an XTRN.DAT host: the operations on those say so once and give
 * their neutral values (host_keeps_files), never a path made of empty
 * directories.
 *
 * The file is outside input to the last byte, so it is taken whole or not
 * at all: a regular file of at most 64 KiB, no NUL in it, no line longer
 * than 255 bytes, each line a field's own.  Every field it has a place for
 * is checked against its range before any global changes, and a line that
 * is missing or out of range ends the start-up, naming the file and the
 * line, as a bad XTRN.DAT does.  Names keep their code page 437 bytes and
 * lose their control bytes, which no line editor lets in.  Every global no
 * line fills keeps its value. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

enum { DROP_MAX = 65536, LINE_MAX_LEN = 255, LINES_MAX = 64 };

static char bytes[DROP_MAX + 2];
static char *lines[LINES_MAX];
static int line_count;
static const char *loading;            /* the path, for the messages */
static int foreign;                    /* loaded from a host that keeps no files */
static int said;                       /* that it keeps none, said once */

/* ---- Refusals ---- */

[[noreturn]] __attribute__((format(printf, 1, 2))) static void refuse(const char *fmt, ...)
{
	char why[400], path[600];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(why, sizeof why, fmt, ap);
	va_end(ap);
	oprintf("Can't use %s: %s\n", visible_form(loading, path, sizeof path), why);
	plat_exit(1);
}

/* ---- The file, whole ---- */

static const char *kind_name(int kind)
{
	static const struct { int kind; const char *name; } kinds[] = {
		{ FILE_NOTHING, "nothing" }, { FILE_DIRECTORY, "a directory" },
		{ FILE_FIFO, "a FIFO" }, { FILE_CHAR_DEVICE, "a character device" }, { FILE_BLOCK_DEVICE, "a block device" },
		{ FILE_SOCKET, "a socket" },
	};
	for (auto &k : kinds)
		if (k.kind == kind)
			return k.name;
	return "no regular file";
}

/* Looked at before it is opened, so a FIFO or a device is named for what
 * it is and never waited on; the open refuses anything else that took
 * its place meanwhile. */
static long read_whole(void)
{
	fileinfo_t info;
	if (plat_inspect(loading, &info) < 0)
		refuse("%s", strerror(errno));
	if (info.kind != FILE_REGULAR)
		refuse("it is %s%s, not a regular file", info.link ? "a symbolic link to " : "",
		       kind_name(info.kind));
	int denied;
	int fd = plat_open(loading, DOS_RDONLY | PLAT_AS_WRITTEN, SH_DENYNONE, &denied);
	if (fd < 0)
		refuse("%s", strerror(errno));
	long n = plat_read(fd, bytes, DROP_MAX + 1);
	int error = errno;
	plat_close(fd);
	if (n < 0)
		refuse("%s", strerror(error));
	if (n == 0)
		refuse("it is empty");
	if (n > DROP_MAX)
		refuse("it is larger than a drop file can be (more than %d bytes)", DROP_MAX);
	if (const char *nul = (const char *)memchr(bytes, 0, (size_t)n))
		refuse("it is binary (a NUL byte at byte %ld)", (long)(nul - bytes) + 1);
	return n;
}

/* Lines as DOS text has them: LF ends one, a CR before it goes, Ctrl-Z
 * ends the data; empty lines at the end are none. */
static void split_lines(long n)
{
	char *z = (char *)memchr(bytes, 0x1a, (size_t)n);
	if (z)
		n = z - bytes;
	bytes[n] = 0;
	line_count = 0;
	for (char *p = bytes; *p;) {
		char *lf = strchr(p, '\n');
		char *end = lf ? lf : p + strlen(p);
		if (end > p && end[-1] == '\r')
			end[-1] = 0;
		*end = 0;
		if (strlen(p) > LINE_MAX_LEN)
			refuse("line %d is longer than a drop file's line can be (%zu bytes, "
			       "at most %d)", line_count + 1, strlen(p), LINE_MAX_LEN);
		if (line_count == LINES_MAX)
			refuse("it has more lines than a drop file has (more than %d)", LINES_MAX);
		lines[line_count++] = p;
		p = lf ? lf + 1 : end;
	}
	while (line_count && !*lines[line_count - 1])
		line_count--;
}

/* ---- What each line holds ---- */

/* where a line's value goes until the file has passed: the parts of the
 * names and the numbers, each with whether a line gave it */
enum slot_t {
	S_NAME, S_ALIAS, S_FIRST, S_LAST, S_SYSNAME, S_SYSOP, S_SYSOP_FIRST, S_SYSOP_LAST,
	S_LOCATION, S_PHONE, S_BIRTH, TEXT_SLOTS,
	S_COMM = TEXT_SLOTS, S_HANDLE, S_RATE, S_PORT, S_NUMBER, S_LEVEL, S_MINUTES, S_SECONDS,
	S_ANSI, S_ROWS, S_NODE, SLOTS
};
static char text[TEXT_SLOTS][41];
static long value[SLOTS];
static unsigned given;

static int has(int slot)
{
	return given >> slot & 1;
}

/* TEXT: a name or a text, cut at hi characters; NUMBER: a whole number
 * from lo to hi; EMULATION: one from lo to hi, ANSI unless 0; GRAPHICS:
 * DOOR.SYS's GR, NG or 7E; PORT: COM0 to COM255, a colon after it or
 * not; BAUD: a rate and what follows it (38400 BAUD,N,8,1) */
enum kind_t { TEXT, NUMBER, EMULATION, GRAPHICS, PORT, BAUD };

struct rule_t {
	uint8_t line, kind, slot;
	long lo, hi;
	const char *what;
};

static const long ANY = 2147483647L;

static const rule_t door32_rules[] = {
	{ 1, NUMBER, S_COMM, 0, 2, "the comm type (0 local, 1 serial, 2 telnet)" },
	{ 2, NUMBER, S_HANDLE, 0, ANY, "the comm handle" },
	{ 3, NUMBER, S_RATE, 0, 4294967295L, "the line rate" },
	{ 5, NUMBER, S_NUMBER, 1, 65535, "the user's record number" },
	{ 6, TEXT, S_NAME, 0, 25, "the user's real name" },
	{ 7, TEXT, S_ALIAS, 0, 25, "the user's handle" },
	{ 8, NUMBER, S_LEVEL, 0, 255, "the security level" },
	{ 9, NUMBER, S_MINUTES, 0, 65535, "the minutes left" },
	{ 10, EMULATION, S_ANSI, 0, 4, "the emulation (0 ASCII to 4)" },
	{ 11, NUMBER, S_NODE, 1, 255, "the node number" },
};

static const rule_t doorsys_rules[] = {
	{ 1, PORT, S_PORT, 0, 255, "the port (COM0: local)" },
	{ 2, NUMBER, S_RATE, 0, 4294967295L, "the line rate" },
	{ 4, NUMBER, S_NODE, 1, 255, "the node number" },
	{ 10, TEXT, S_NAME, 0, 25, "the user's full name" },
	{ 11, TEXT, S_LOCATION, 0, 30, "where the user calls from" },
	{ 12, TEXT, S_PHONE, 0, 12, "the user's home phone" },
	{ 15, NUMBER, S_LEVEL, 0, 255, "the security level" },
	{ 18, NUMBER, S_SECONDS, 0, ANY, "the seconds left" },
	{ 19, NUMBER, S_MINUTES, 0, ANY, "the minutes left" },
	{ 20, GRAPHICS, S_ANSI, 0, 0, "the graphics (GR, NG or 7E)" },
	/* the short forms end here or later */
	{ 21, NUMBER, S_ROWS, 0, 255, "the screen length" },
	{ 26, NUMBER, S_NUMBER, 1, 65535, "the user's record number" },
	{ 32, TEXT, S_BIRTH, 0, 8, "the user's birth date" },
	{ 35, TEXT, S_SYSOP, 0, 40, "the sysop's name" },
	{ 36, TEXT, S_ALIAS, 0, 25, "the user's alias" },
};

static const rule_t dorinfo_rules[] = {
	{ 1, TEXT, S_SYSNAME, 0, 40, "the system's name" },
	{ 2, TEXT, S_SYSOP_FIRST, 0, 40, "the sysop's first name" },
	{ 3, TEXT, S_SYSOP_LAST, 0, 40, "the sysop's last name" },
	{ 4, PORT, S_PORT, 0, 255, "the port (COM0 local)" },
	{ 5, BAUD, S_RATE, 0, 4294967295L, "the rate (38400 BAUD,N,8,1)" },
	{ 7, TEXT, S_FIRST, 0, 25, "the user's first name" },
	{ 8, TEXT, S_LAST, 0, 25, "the user's last name" },
	{ 9, TEXT, S_LOCATION, 0, 30, "the user's city" },
	{ 10, EMULATION, S_ANSI, 0, 2, "the graphics (0 ASCII, 1 ANSI, 2 AVATAR)" },
	{ 11, NUMBER, S_LEVEL, 0, 255, "the security level" },
	{ 12, NUMBER, S_MINUTES, 0, 65535, "the minutes left" },
};

/* Each kind: its rules, and the last line it cannot do without (a short
 * DOOR.SYS loads as far as it goes past it). */
struct form_t {
	const rule_t *rules;
	size_t count;
	int needed;
	const char *no_name;               /* the lines of the user's name, when they give none */
};
#define FORM(rules, needed, no_name) { rules, sizeof rules / sizeof *rules, needed, no_name }
static const form_t forms[] = {
	{ nullptr, 0, 0, "" }, { nullptr, 0, 0, "" },           /* DROP_NONE, DROP_XTRN */
	FORM(door32_rules, 11, "lines 6 and 7 give"), FORM(doorsys_rules, 20, "line 10 gives"),
	FORM(dorinfo_rules, 12, "lines 7 and 8 give"),
};

/* a whole number and blanks around it, at most ANY; -1 when there is none */
static long whole_number(const char *s, const char **after)
{
	while (*s == ' ' || *s == '\t')
		s++;
	if (*s < '0' || *s > '9')
		return -1;
	long v = 0;
	for (; *s >= '0' && *s <= '9'; s++)
		v = v > 429496729L ? 4294967296L : v * 10 + (*s - '0');
	*after = s;
	return v;
}

static int only_blanks(const char *s)
{
	return !s[strspn(s, " \t")];
}

static int graphics(const char *s, long *v)
{
	static const struct { const char *word; long misc; } words[] = {
		{ "GR", 3 }, { "NG", 0 }, { "7E", 0 },
	};
	for (auto &w : words)
		if (!strncasecmp(s, w.word, 2) && only_blanks(s + 2)) {
			*v = w.misc;
			return 1;
		}
	return 0;
}

/* The value of a number of the line's own kind; 0 when it gives none in
 * the rule's range. */
static int number_of(const rule_t &r, const char *s, long *v)
{
	const char *after = s;
	if (r.kind == GRAPHICS)
		return graphics(s, v);
	if (r.kind == PORT) {
		if (strncasecmp(s, "COM", 3))
			return 0;
		s += 3;
	}
	*v = whole_number(s, &after);
	if (*v < r.lo || *v > r.hi)
		return 0;
	if (r.kind == PORT && *after == ':')
		after++;
	if (r.kind != BAUD && !only_blanks(after))
		return 0;
	if (r.kind == EMULATION)
		*v = *v ? 3 : 0;
	return 1;
}

/* A text's bytes but its control bytes, cut at width, without the blanks
 * around it. */
static void take_text(char *field, const char *s, long width)
{
	while (*s == ' ')
		s++;
	long n = 0;
	for (; *s && n < width; s++)
		if ((unsigned char)*s >= 0x20 && *s != 0x7f)
			field[n++] = *s;
	field[n] = 0;
	truncsp(field);
}

static void take_line(const rule_t &r, const char *s)
{
	char seen[80];
	if (r.kind == TEXT) {
		take_text(text[r.slot], s, r.hi);
	} else if (!number_of(r, s, &value[r.slot])) {
		char cut[24];
		snprintf(cut, sizeof cut, "%s", s);
		refuse("line %d gives \"%s\", which is not %s", r.line,
		       visible_form(cut, seen, sizeof seen), r.what);
	}
	given |= 1u << r.slot;
}

static void take_lines(const form_t &f)
{
	given = 0;
	for (size_t i = 0; i < f.count; i++) {
		const rule_t &r = f.rules[i];
		if (r.line <= line_count)
			take_line(r, lines[r.line - 1]);
		else if (r.line <= f.needed)
			refuse("it ends before line %d (%s)", r.line, r.what);
	}
}

/* ---- The kind of file ---- */

static const char *last_name(const char *path)
{
	const char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

/* the node x of DORINFOx.DEF names: 1 to 9, then A (10) to Z (35); 0 for
 * a name of no node */
static int dorinfo_node(const char *name)
{
	if (strlen(name) != 12 || strncasecmp(name, "DORINFO", 7) || strcasecmp(name + 8, ".DEF"))
		return 0;
	int x = (unsigned char)name[7];
	if (x >= '1' && x <= '9')
		return x - '0';
	x |= 0x20;
	return x >= 'a' && x <= 'z' ? x - 'a' + 10 : 0;
}

int dropkind(const char *path)
{
	static const struct { const char *name; int kind; } names[] = {
		{ "XTRN.DAT", DROP_XTRN }, { "DOOR32.SYS", DROP_DOOR32 },
		{ "DOOR.SYS", DROP_DOORSYS },
	};
	const char *name = last_name(path);
	for (auto &n : names)
		if (!strcasecmp(name, n.name))
			return n.kind;
	return dorinfo_node(name) ? DROP_DORINFO : DROP_NONE;
}

/* whether line n gives a number of rule r's kind */
static int line_is(int n, const rule_t &r)
{
	long v;
	return n <= line_count && number_of(r, lines[n - 1], &v);
}

/* A file of another name, by its shape: the number of its lines and the
 * lines that tell one kind from another. */
static int kind_by_shape(void)
{
	const rule_t &comm = door32_rules[0], &emulation = door32_rules[8];
	const rule_t &port = doorsys_rules[0], &graphics_line = doorsys_rules[9];
	if (line_count == 11 && line_is(1, comm) && line_is(10, emulation))
		return DROP_DOOR32;
	if (line_count == 13 && line_is(4, port) && strcasestr(lines[4], "BAUD"))
		return DROP_DORINFO;
	if (line_count >= 20 && line_count <= 52 && line_is(1, port) && line_is(20, graphics_line))
		return DROP_DOORSYS;
	refuse("it is none of the drop files a door is given (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF, "
	       "XTRN.DAT)");
}

/* ---- Into the session ---- */

/* from, cut to the field's size; texts are at most 40 characters */
static void copy_name(char *field, size_t size, const char *from)
{
	size_t n = strnlen(from, size - 1);
	memcpy(field, from, n);
	field[n] = 0;
}

/* "first last", or the one of them there is */
static void joined(char *out, size_t size, int first, int last)
{
	char both[2 * sizeof *text];
	strcpy(both, text[first]);
	if (*text[first] && *text[last])
		strcat(both, " ");
	strcat(both, text[last]);
	copy_name(out, size, both);
}

/* the user's names: his alias where the host gives one, else his name */
static void put_names(const form_t &f)
{
	char name[26];
	if (has(S_FIRST))
		joined(name, sizeof name, S_FIRST, S_LAST);
	else
		copy_name(name, sizeof name, text[S_NAME]);
	const char *shown_name = has(S_ALIAS) && *text[S_ALIAS] ? text[S_ALIAS] : name;
	if (!*shown_name)
		refuse("%s no name", f.no_name);
	copy_name(user_name, 26, shown_name);
	copy_name(user_realname, sizeof user_realname, name);
}

static long at_most(long v, long most)
{
	return v < most ? v : most;
}

static void put_numbers(void)
{
	if (has(S_NUMBER))
		user_number = (uint16_t)value[S_NUMBER];
	if (has(S_LEVEL))
		user_level = (int8_t)at_most(value[S_LEVEL], 127);   /* 90 and up stays a sysop */
	if (has(S_NODE))
		node_num = (uint8_t)value[S_NODE];
	if (has(S_RATE))
		com_rate = (uint32_t)value[S_RATE];
	if (has(S_PORT))
		com_port = (int8_t)at_most(value[S_PORT], 127);
	user_misc = (int8_t)value[S_ANSI];
	long seconds = has(S_SECONDS) ? value[S_SECONDS] : value[S_MINUTES] * 60;
	timeleft = (uint16_t)at_most(seconds, 65535);
	int rows = plat_term_rows();
	long r = has(S_ROWS) ? value[S_ROWS] : rows ? rows : 24;
	user_rows = (int8_t)at_most(r, 127);
}

static void put_texts(void)
{
	if (has(S_SYSNAME))
		copy_name(sys_name, sizeof sys_name, text[S_SYSNAME]);
	if (has(S_SYSOP_FIRST))
		joined(sys_op, sizeof sys_op, S_SYSOP_FIRST, S_SYSOP_LAST);
	if (has(S_SYSOP))
		copy_name(sys_op, sizeof sys_op, text[S_SYSOP]);
	if (has(S_LOCATION))
		copy_name(user_location, sizeof user_location, text[S_LOCATION]);
	if (has(S_PHONE))
		copy_name(user_phone, sizeof user_phone, text[S_PHONE]);
	if (has(S_BIRTH))
		copy_name(user_birth, sizeof user_birth, text[S_BIRTH]);
}

/* DOOR32.SYS's line: local, or a socket the host hands by its number;
 * never a serial port, which nothing here drives */
static void take_line_of_door32(void)
{
	if (value[S_COMM] == 1)
		refuse("line 1 gives comm type 1, a serial line: there is no modem here "
		       "(a host on Linux gives 0, local, or 2, a socket)");
	if (value[S_COMM] == 2 && plat_line_on((int)value[S_HANDLE]) < 0)
		refuse("line 2 gives handle %ld, which is %s", value[S_HANDLE],
		       errno == EBADF ? "not open" : "not a socket");
}

/* XTRN.DAT by its path: its directory is the node directory */
static void load_xtrn(const char *path)
{
	const char *slash = strrchr(path, '/');
	char dir[sizeof node_dir + 1];
	if (!slash)
		snprintf(dir, sizeof dir, "./");
	else if ((size_t)(slash - path) + 1 < sizeof dir)
		snprintf(dir, sizeof dir, "%.*s", (int)(slash - path) + 1, path);
	if (slash && (size_t)(slash - path) + 1 >= sizeof dir)
		refuse("its directory is too long (at most %zu characters)", sizeof node_dir - 2);
	if (setnodedir(dir) < 0)
		refuse("its directory is too long (at most %zu characters)", sizeof node_dir - 2);
	initdata();
}

void initdata_from(const char *path)
{
	loading = path;
	int kind = dropkind(path);
	if (kind == DROP_XTRN) {
		load_xtrn(path);               /* initdata reads it, and refuses it */
		return;
	}
	split_lines(read_whole());
	if (kind == DROP_NONE)
		kind = kind_by_shape();
	const form_t &f = forms[kind];
	take_lines(f);
	if (int node = dorinfo_node(last_name(path))) {
		value[S_NODE] = node;          /* DORINFOx.DEF's node is in its name */
		given |= 1u << S_NODE;
	}
	if (kind == DROP_DOOR32)
		take_line_of_door32();
	plat_set_break_handler(cbreakh);
	put_names(f);
	put_numbers();
	put_texts();
	foreign = 1;
	nodefile = -1;
	session_defaults();
}

/* ---- A host that keeps no files of the kit's ---- */

int host_files(void)
{
	return !foreign;
}

int host_keeps_files(void)
{
	if (!foreign)
		return 1;
	if (!said) {
		said = 1;
		bputs("\r\n");               /* in whatever line the operation came */
		say_no_host_files();
	}
	return 0;
}

/* in the normal colour, where a line begins */
void say_no_host_files(void)
{
	bputs("\001nThis host keeps no node file, user index or message files.\r\n");
}

void dropforms_reset(void)
{
	foreign = said = 0;
	given = 0;
}
