/* initdata.cpp - loading the session from the host's drop file.
 *
 * The host writes XTRN.DAT in the node directory before it starts the door:
 * one field per line, the caller's, the system's and the line's, then the
 * names of its external programs (line 32 gives how many) and a few more
 * lines, the last of them in two optional groups.  Every line is read as
 * fgets reads it into an 81-byte buffer: 80 bytes at most, its line feed
 * counted, so a line of more than 79 characters spills into the next one.
 * A file that ends early leaves the remaining fields empty.
 *
 * The node directory comes first, from the host's VELMNODE (setnodedir).
 * A program that only looks at the node, such as the operator's view of
 * what waits, loads the drop file the same way with initview, which
 * changes nothing on the host; one that goes on where a step fails, such
 * as the door's check of a host, takes the steps one by one (readdrop,
 * namewidth). */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { LINE_BUF = 81, DIR_MAX = 128 };

static textfile_t *drop;
static char line[LINE_BUF];
static int lines_read;                 /* of the drop file, for readdrop */
/* lines 7 and 8 as they stand, before sys_nodes and node_num keep their
 * low 8 bits, for dropcheck: a node 257 must not pass for node 1 */
static uint32_t nodes_given, node_given;
/* what kept the loader from the session once the drop file was in, for
 * loadfailure: "PATH: REASON" */
static char failed_load[DIR_MAX + 160];

/* Ends the program on a start-up failure.  The drop file is closed first:
 * a host that runs the loader in-process (a test, a fuzzer) goes on after
 * the exit hook, and must not be left an open file for every failed load. */
[[noreturn]] static void fail_loading(void)
{
	tclose(drop);
	drop = nullptr;
	plat_exit(1);
}

/* Reads the next line; at the end of the file the line is empty. */
static int next_line(void)
{
	if (tgets(line, LINE_BUF, drop)) {
		lines_read++;
		return 1;
	}
	line[0] = 0;
	return 0;
}

/* the first k characters of src; field holds k + 1 bytes */
static void copy_cut(char *field, const char *src, size_t k)
{
	size_t n = strlen(src);
	if (n > k)
		n = k;
	memcpy(field, src, n);
	field[n] = 0;
}

/* first k characters of the raw line, then trimmed */
static void cut_trim(char *field, size_t k)
{
	copy_cut(field, line, k);
	truncsp(field);
}

/* trimmed, then the first k characters */
static void trim_cut(char *field, size_t k)
{
	char tmp[LINE_BUF];
	strcpy(tmp, line);
	truncsp(tmp);
	copy_cut(field, tmp, k);
}

/* the first k characters as they stand, line end and all */
static void raw_cut(char *field, size_t k)
{
	copy_cut(field, line, k);
}

/* The usual decimal reading of the line's start, kept to 32 bits. */
static uint32_t decimal(void)
{
	const char *p = line;
	while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
		p++;
	int neg = *p == '-';
	if (*p == '-' || *p == '+')
		p++;
	uint32_t v = 0;
	for (; *p >= '0' && *p <= '9'; p++)
		v = v * 10 + (uint32_t)(*p - '0');
	return neg ? 0u - v : v;
}

static uint32_t hexadecimal(void)
{
	char tmp[LINE_BUF];
	strcpy(tmp, line);
	truncsp(tmp);
	return ahtoul(tmp);
}

static void drop_path(char *path, size_t size)
{
	snprintf(path, size, "%sXTRN.DAT", node_dir);
}

/* A line beginning with "." names a directory under the node directory. */
static void directory(char *field, const char *what)
{
	char dir[DIR_MAX + LINE_BUF];
	if (line[0] == '.')
		snprintf(dir, sizeof dir, "%s%s", node_dir, line);
	else
		copy_cut(dir, line, 40);
	truncsp(dir);
	if (strlen(dir) >= DIR_MAX) {
		char path[DIR_MAX + 16], shown[4 * sizeof dir];
		drop_path(path, sizeof path);
		oprintf("The %s directory in %s is too long (%zu characters, at most %d): %s\n",
		        what, path_text(path), strlen(dir), DIR_MAX - 1,
		        visible_form(dir, shown, sizeof shown));
		fail_loading();
	}
	strcpy(field, dir);
}

static void read_caller_and_system(void)
{
	next_line(); cut_trim(user_name, 25);
	next_line(); cut_trim(sys_name, 40);
	next_line(); cut_trim(sys_op, 40);
	next_line(); cut_trim(sys_guru, 40);
	next_line(); directory(ctrl_dir, "control");
	next_line(); directory(data_dir, "data");
	next_line(); sys_nodes = (uint8_t)(nodes_given = decimal());
	next_line(); node_num = (uint8_t)(node_given = decimal());
	next_line(); timeleft = (uint16_t)decimal();
	next_line(); user_misc = line[0] == 'Y' ? 3 : line[0] == 'M' ? 1 : 0;
	next_line(); user_rows = (int8_t)decimal();
	next_line(); user_cdt = decimal();
	next_line(); user_level = (int8_t)decimal();
	next_line();                                   /* line 14: not used */
	next_line(); trim_cut(user_birth, 8);
	next_line(); user_sex = line[0];
	next_line(); user_number = (uint16_t)decimal();
	next_line(); raw_cut(user_phone, 12);
}

static void read_line_and_modem(void)
{
	next_line(); com_port = (int8_t)decimal();
	next_line(); com_irq = (uint16_t)decimal();
	next_line(); com_base = (uint16_t)hexadecimal();
	next_line(); com_rate = decimal();
	next_line(); if ((line[0] | 0x20) == 'y') mdm_misc |= 0x01;
	next_line(); if ((line[0] | 0x20) == 'y') mdm_misc |= 0x02;
	next_line(); cut_trim(mdm_init, 63);
	next_line(); cut_trim(mdm_spec, 63);
	next_line(); cut_trim(mdm_term, 63);
	next_line(); cut_trim(mdm_dial, 63);
	next_line(); cut_trim(mdm_offh, 63);
	next_line(); cut_trim(mdm_answ, 63);
	next_line(); msr = decimal();
}

static void read_external_programs(void)
{
	total_xtrns = next_line() ? (uint16_t)decimal() : 0;
	if (!total_xtrns)
		return;
	size_t table = (size_t)total_xtrns * 4;
	xtrn = (char **)malloc((size_t)total_xtrns * sizeof *xtrn);
	if (!xtrn) {
		oprintf("Allocation error 1: %u\r\n", (unsigned)table);
		fail_loading();
	}
	for (unsigned i = 0; i < total_xtrns; i++) {
		next_line();
		truncsp(line);
		size_t len = strlen(line) + 1;
		if (!(xtrn[i] = (char *)malloc(len))) {
			oprintf("Allocation error 2 (%u): %u\r\n", i, (unsigned)len);
			fail_loading();
		}
		memcpy(xtrn[i], line, len);
	}
}

static void read_flags_and_groups(void)
{
	next_line(); raw_cut(user_flags1, 26);
	next_line(); raw_cut(user_flags2, 26);
	next_line(); raw_cut(user_exempt, 26);
	next_line(); raw_cut(user_rest, 26);
	next_line(); user_expire = (int32_t)hexadecimal();
	/* optional group A */
	next_line(); cut_trim(user_address, 30);
	next_line(); cut_trim(user_location, 30);
	next_line(); cut_trim(user_zipcode, 10);
	/* optional group B */
	next_line(); raw_cut(user_flags3, 26);
	next_line(); raw_cut(user_flags4, 26);
	if (next_line())
		mswtyp = (int16_t)decimal();
	next_line(); trim_cut(user_realname, 25);
}

int readdrop(void)
{
	char path[DIR_MAX + 16];
	drop_path(path, sizeof path);
	drop = topen(path);
	if (!drop)
		return -1;
	lines_read = 0;
	read_caller_and_system();
	read_line_and_modem();
	read_external_programs();
	read_flags_and_groups();
	tclose(drop);
	drop = nullptr;
	return lines_read;
}

int dropcheck(char *why, size_t size)
{
	enum { MOST_NODES = 255 };
	/* shown as written, a minus sign included */
	long nodes = (int32_t)nodes_given, node = (int32_t)node_given;
	if (nodes < 1 || nodes > MOST_NODES)
		snprintf(why, size, "line 7 gives %ld nodes: a host has 1 to %d", nodes, MOST_NODES);
	else if (node < 1 || node > nodes)
		snprintf(why, size, "line 8 gives node %ld, not one of the %ld nodes of line 7", node,
		         nodes);
	else
		return 0;
	return -1;
}

/* A step after the drop file that failed, kept for loadfailure: the file
 * as it is on this system and why, as the messages before tell it. */
static void keep_failure(const char *path, int error)
{
	int refused = plat_refusal();
	const char *why = refused == PLAT_NOT_REGULAR ? "not a regular file"
	                : error == EWOULDBLOCK ? "held by another program" : strerror(error);
	snprintf(failed_load, sizeof failed_load, "%s: %s", hostpath(path), why);
}

const char *loadfailure(void)
{
	return failed_load[0] ? failed_load : nullptr;
}

/* A loader's step that failed ends the program, its message naming the
 * file as it is on this system. */
static void step_done(int result, void (*path_of)(char *path, size_t size), const char *message,
                      int after_drop)
{
	if (result >= 0)
		return;
	int error = errno;                 /* the failed open's own reason */
	char path[DIR_MAX + 16];
	path_of(path, sizeof path);
	if (after_drop)
		keep_failure(path, error);
	say_open_failed(SAY_STDOUT, path, error, message);
	plat_exit(1);
}

/* The drop file read, and refused before anything of the host is touched
 * when it names a node the host has not: the kit would read and mark
 * another node's record. */
static void read_drop_file(void)
{
	failed_load[0] = 0;
	step_done(readdrop(), drop_path, "Can't open %s\n", 0);
	char why[128];
	if (dropcheck(why, sizeof why) == 0)
		return;
	char path[DIR_MAX + 16];
	drop_path(path, sizeof path);
	oprintf("Can't use %s: %s\n", path_text(path), why);
	plat_exit(1);
}

/* The host may leave a newer address of its modem status word. */
static void read_intrvelm(void)
{
	char path[DIR_MAX + 16];
	snprintf(path, sizeof path, "%sINTRVELM.DAT", node_dir);
	if (!fexist(path))
		return;
	drop = topen(path);
	if (!drop) {
		int error = errno;
		keep_failure(path, error);
		say_open_failed(SAY_STDOUT, path, error, "Can't open %s\n");
		plat_exit(1);
	}
	if (next_line())
		msr = decimal();           /* a file without a line keeps the drop file's */
	tclose(drop);
	drop = nullptr;
	plat_unlink(path);
}

void session_defaults(void)
{
	starttime = plat_time();
	time_left_taken();
	wordwrap[0] = 0;
	attr(7);
	end_prepare();
	mnehigh = 15;
	mnelow = 2;
	sec_warn = 180;
	sec_timeout = 300;
	lncntr = 0;
	tos = 0;
	lastnodemsg = 0;
	aborted = 0;
}

static void open_node_file(int access)
{
	char path[DIR_MAX + 16];
	snprintf(path, sizeof path, "%sNODE.DAB", ctrl_dir);
	int denied;
	int fd = plat_open(path, access, SH_DENYNONE, &denied);
	if (fd < 0) {
		int error = errno;
		keep_failure(path, error);
		say_why_refused(path);
		say_open_failed(SAY_CALLER, path, error, "\r\n\aError opening %s\r\n");
		plat_exit(1);
	}
	nodefile = (int16_t)fd;
}

static void name_index_path(char *path, size_t size)
{
	snprintf(path, size, "%sUSER\\NAME.DAT", data_dir);
}

/* A CR right after 25 characters means 25-character names, else 30. */
int namewidth(void)
{
	char path[DIR_MAX + 16];
	name_index_path(path, sizeof path);
	int16_t fd = nopen(path, DOS_RDONLY);
	if (fd < 0)
		return -1;
	char first[26] = { 0 };
	plat_read(fd, first, sizeof first);
	nclose(fd);
	name_len = first[25] == '\r' ? 25 : 30;
	return 0;
}

static void probe_name_width(void)
{
	step_done(namewidth(), name_index_path, "\r\n\aError opening %s\r\n", 1);
}

int setnodedir(const char *dir)
{
	size_t len = strlen(dir);
	/* a Linux host may end the directory in a slash; either separator will do */
	int ended = len && (dir[len - 1] == '\\' || dir[len - 1] == '/');
	if (len + !ended >= sizeof node_dir)
		return -1;
	memcpy(node_dir, dir, len + 1);
	if (!ended)
		strcat(node_dir, "\\");
	return 0;
}

void initdata(void)
{
	plat_set_break_handler(cbreakh);
	read_drop_file();
	read_intrvelm();
	session_defaults();
	open_node_file(DOS_RDWR);
	probe_name_width();
}

void initview(void)
{
	end_prepare();
	read_drop_file();
	open_node_file(DOS_RDONLY);
	probe_name_width();
}
