/* pending.cpp - quillet-pending, the system operator's view of what waits
 * on the host: every user whose short-message file holds text, with his
 * name from the user index, its bytes, the removal notices in it and the
 * nodes marked for him; every node message waiting; and, with --show, one
 * user's file as he will see it.
 *
 *   quillet-pending [-n NODEDIR] [--show USER]
 *
 * It loads the node (its drop file names the control and data directories)
 * with the kit's initview and reads every file with the kit's readers and
 * their shared locks, so a file being written is waited for and nothing is
 * changed: no file is emptied and no mark cleared.
 *
 * Output goes through the kit's writers, as the door's does, so the kit's
 * own messages (a file held too long, a node record that cannot be read)
 * stand where they happened.  Code page 437 is shown as UTF-8 on a terminal
 * whose locale is UTF-8.
 *
 * The files and the names came from callers and go to the operator's own
 * shell terminal, so none of their bytes may act on it: every control byte
 * is shown visibly, only the colour codes are carried out, and a message
 * file that is a symbolic link is listed as one and not followed. */
#include <unistd.h>

#include "notice.h"
#include "pumo.h"

#include <ctype.h>
#include <dirent.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

static const char USAGE[] =
	"Usage: quillet-pending [-n NODEDIR] [--show USER]\n"
	"Lists the short messages and node messages waiting on a BBS host, and\n"
	"the nodes marked for them; changes nothing.\n"
	"\n"
	"  -n NODEDIR   the node directory whose drop file XTRN.DAT names the\n"
	"               host's directories (default: VELMNODE)\n"
	"  --show USER  print the short messages of USER (a name or a user\n"
	"               number) as he will see them\n"
	"  -h, --help   show this help and exit\n"
	"  --version    show the version and exit\n"
	"\n"
	"Manual page: quillet-pending(1)\n";

static int utf8;                 /* the terminal's locale is UTF-8 */

/* A file of the message directory: the user or node it is for, its size,
 * and whether it is a symbolic link (then neither followed nor read). */
struct entry_t {
	unsigned number;
	std::string path;
	long bytes;
	bool link;
};

/* What waits for one user. */
struct user_row_t {
	unsigned user;
	long bytes;
	int notices;                 /* -1 when the file could not be read */
	std::vector<unsigned> marked;
	bool link;
};

static void usage_error(const char *why)
{
	fprintf(stderr, "quillet-pending: %s\n%s", why, USAGE);
	exit(2);
}

/* One byte of a caller's text or of a name as the operator's terminal is
 * to show it, in *out; gives the columns it takes.  Nothing may reach the
 * terminal that it would take for a command (a title, a clipboard write,
 * a query whose answer is typed into the shell): a C0 byte or DEL is shown
 * in caret notation, and a C1 byte, where no code page 437 is translated,
 * in hex.  With line_ends CR and LF stay as they are; a name has none. */
static int visible(std::string *out, unsigned char c, int line_ends)
{
	if (line_ends && (c == '\r' || c == '\n')) {
		*out += (char)c;
		return 0;
	}
	if (c < 0x20 || c == 0x7f) {
		*out += '^';
		*out += (char)(c ^ 0x40);
		return 2;
	}
	if (c >= 0x80 && utf8) {
		*out += cp437_utf8[c - 0x80];
		return 1;
	}
	if (c >= 0x80 && c < 0xa0) {
		char hex[8];
		snprintf(hex, sizeof hex, "\\x%02x", c);
		*out += hex;
		return 4;
	}
	*out += (char)c;
	return 1;
}

/* A user name as the listing shows it, and in *columns its width there */
static std::string shown_name(const char *name, int *columns = nullptr)
{
	std::string out;
	int width = 0;
	for (const char *p = name; *p; p++)
		width += visible(&out, (unsigned char)*p, 0);
	if (columns)
		*columns = width;
	return out;
}

/* The Ctrl-A codes the view carries out: colour and attributes, which
 * change only how the text looks.  The others clear the screen, move the
 * cursor, poll the node, pause or wait: they are shown, not done. */
static int colour_code(unsigned char code)
{
	return code && code < 0x80 && strchr("KBGCRMYW01234567HIN-_", toupper(code));
}

/* A message file's text for the kit's bputs: its colour codes as they
 * are, every other code as a visible ^A and its code byte, every other
 * byte in its visible form (so no NUL ends the text early either). */
static std::string for_terminal(const char *s, size_t len)
{
	std::string out;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = (unsigned char)s[i];
		if (c != 1) {
			visible(&out, c, 1);
		} else if (i + 1 < len && colour_code((unsigned char)s[i + 1])) {
			out += s[i];
			out += s[++i];
		} else {
			out += "^A";
			if (i + 1 < len)
				visible(&out, (unsigned char)s[++i], 1);
		}
	}
	return out;
}

/* The kit names a message file by a number of at least `width` digits
 * after `lead` and before ".MSG" (0007.MSG, 12345.MSG, N002.MSG): a name
 * of that form, in any case, gives its number. */
static int numbered(const char *name, const char *lead, int width, unsigned *number)
{
	size_t lead_len = strlen(lead);
	if (strncasecmp(name, lead, lead_len) != 0)
		return 0;
	const char *digits = name + lead_len;
	size_t n = strspn(digits, "0123456789");
	if (n < (size_t)width || n > 5 || strcasecmp(digits + n, ".MSG") != 0)
		return 0;
	if (n > (size_t)width && digits[0] == '0')
		return 0;                   /* more digits than the kit writes */
	*number = (unsigned)strtoul(digits, nullptr, 10);
	return *number >= 1 && *number <= 0xffff;
}

/* The users' and the nodes' message files that hold text, by number, and
 * in *dir the message directory as the kit finds it on the disk. */
static void list_messages(std::string *dir, std::vector<entry_t> *users,
                          std::vector<entry_t> *nodes)
{
	*dir = hostpath((std::string(data_dir) + "MSGS\\").c_str());
	DIR *d = opendir(dir->c_str());
	if (!d) {
		oprintf("quillet-pending: no message directory %s\n", dir->c_str());
		exit(1);
	}
	while (struct dirent *e = readdir(d)) {
		entry_t f = { 0, *dir + e->d_name, 0, false };
		int user = numbered(e->d_name, "", 4, &f.number);
		if (!user && !numbered(e->d_name, "N", 3, &f.number))
			continue;
		struct stat st;
		f.link = lstat(f.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
		f.bytes = f.link ? 0 : flength(f.path.c_str());
		if (f.link || f.bytes > 0)
			(user ? users : nodes)->push_back(f);
	}
	closedir(d);
	auto by_number = [](const entry_t &a, const entry_t &b) { return a.number < b.number; };
	std::sort(users->begin(), users->end(), by_number);
	std::sort(nodes->begin(), nodes->end(), by_number);
}

/* Notices in a file: the door's fixed piece, counted in the text read
 * whole under a shared lock; -1 when it could not be read. */
static int count_notices(const entry_t &f, long *bytes)
{
	long len;
	char *text = fpeek(f.path.c_str(), &len);
	if (!text)
		return -1;
	*bytes = len;
	int count = 0;
	size_t piece = strlen(NOTICE_MIDDLE);
	for (const char *at = text; (at = (const char *)memmem(at, (size_t)(text + len - at),
	                                                      NOTICE_MIDDLE, piece)); at += piece)
		count++;
	free(text);
	return count;
}

static user_row_t *row_of(std::vector<user_row_t> &rows, unsigned user)
{
	for (auto &r : rows)
		if (r.user == user)
			return &r;
	rows.push_back({ user, 0, 0, {}, false });
	return &rows.back();
}

/* node n's record at [n], and whether it could be read */
static std::vector<node_t> read_nodes(std::vector<bool> *readable)
{
	std::vector<node_t> nodes(sys_nodes + 1u);
	readable->assign(sys_nodes + 1u, false);
	for (unsigned n = 1; n <= sys_nodes; n++)
		(*readable)[n] = getnodedat((uint8_t)n, &nodes[n], 0) == 0;
	return nodes;
}

/* the size of a file, or that it is a link, whose target is not looked at */
static std::string bytes_column(long bytes, bool link)
{
	return link ? "link" : std::to_string(bytes);
}

static void show_user_rows(std::vector<user_row_t> &rows, const std::string &dir)
{
	std::sort(rows.begin(), rows.end(),
	          [](const user_row_t &a, const user_row_t &b) { return a.user < b.user; });
	if (rows.empty()) {
		oprintf("No short message is waiting.\n");
		return;
	}
	int width = name_len;
	oprintf("Short messages in %s:\n user  %-*s  bytes  notices  marked on nodes\n",
	        dir.c_str(), width, "name");
	for (auto &r : rows) {
		int columns;
		std::string name = shown_name(r.user ? username((uint16_t)r.user) : "(no user)", &columns);
		int pad = width - columns;
		std::string nodes;
		for (unsigned n : r.marked)
			nodes += " " + std::to_string(n);
		char notices[16];
		snprintf(notices, sizeof notices, r.link ? "-" : r.notices < 0 ? "?" : "%d", r.notices);
		oprintf("%5u  %s%*s %6s  %7s  %s\n", r.user, name.c_str(), pad > 0 ? pad : 0, "",
		        bytes_column(r.bytes, r.link).c_str(), notices,
		        nodes.empty() ? "-" : nodes.c_str() + 1);
	}
}

static void show_node_rows(const std::vector<entry_t> &files, const std::vector<node_t> &nodes,
                           const std::vector<bool> &readable, const std::string &dir)
{
	std::vector<entry_t> rows = files;
	for (unsigned n = 1; n <= sys_nodes; n++)
		if (readable[n] && (nodes[n].misc & MISC_NODE_MSG)
		    && std::none_of(files.begin(), files.end(), [n](const entry_t &f) { return f.number == n; }))
			rows.push_back({ n, "", 0, false });
	std::sort(rows.begin(), rows.end(),
	          [](const entry_t &a, const entry_t &b) { return a.number < b.number; });
	if (rows.empty()) {
		oprintf("No node message is waiting.\n");
		return;
	}
	oprintf("Node messages in %s:\n node  bytes  marked\n", dir.c_str());
	for (auto &r : rows) {
		unsigned n = r.number;
		int marked = n <= sys_nodes && readable[n] && (nodes[n].misc & MISC_NODE_MSG);
		oprintf("%5u %6s  %s\n", n, bytes_column(r.bytes, r.link).c_str(), marked ? "yes" : "no");
	}
}

static void list_all(void)
{
	std::string dir;
	std::vector<entry_t> user_files, node_files;
	list_messages(&dir, &user_files, &node_files);
	std::vector<bool> readable;
	std::vector<node_t> nodes = read_nodes(&readable);
	std::vector<user_row_t> rows;
	for (auto &f : user_files) {
		user_row_t *r = row_of(rows, f.number);
		r->bytes = f.bytes;
		r->link = f.link;
		if (!f.link)
			r->notices = count_notices(f, &r->bytes);
	}
	/* a mark without text shows too: the host would show nothing there */
	for (unsigned n = 1; n <= sys_nodes; n++)
		if (readable[n] && (nodes[n].misc & MISC_SHORT_MSG))
			row_of(rows, nodes[n].useron)->marked.push_back(n);
	show_user_rows(rows, dir);
	show_node_rows(node_files, nodes, readable, dir);
}

/* A user named by number or by name, as the door looks names up. */
static unsigned user_named(const char *who)
{
	if (*who && strspn(who, "0123456789") == strlen(who)) {
		unsigned long n = strtoul(who, nullptr, 10);
		return n >= 1 && n <= 0xffff ? (unsigned)n : 0;
	}
	return usernumber(who);
}

static void show_user(const char *who)
{
	unsigned user = user_named(who);
	if (!user) {
		oprintf("quillet-pending: %s is not in the user index\n", shown_name(who).c_str());
		exit(1);
	}
	std::string dir;
	std::vector<entry_t> users, nodes;
	list_messages(&dir, &users, &nodes);
	auto f = std::find_if(users.begin(), users.end(), [user](const entry_t &e) { return e.number == user; });
	if (f != users.end() && f->link) {
		oprintf("quillet-pending: %s is a symbolic link: not followed\n", f->path.c_str());
		exit(1);
	}
	long len = 0;
	char *text = f == users.end() ? nullptr : fpeek(f->path.c_str(), &len);
	if (f != users.end() && !text) {
		oprintf("quillet-pending: could not read %s\n", f->path.c_str());
		exit(1);
	}
	std::string name = shown_name(username((uint16_t)user));
	if (!text || !len) {
		oprintf("Nothing is waiting for %s (user %u).\n", name.c_str(), user);
		free(text);
		return;
	}
	std::string shown = for_terminal(text, (size_t)len);
	free(text);
	bputs(shown.c_str());
	bputs("\001n");               /* leave the terminal in its normal colours */
}

int main(int argc, char **argv)
{
	const char *dir = getenv("VELMNODE"), *show = nullptr;
	for (int i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
			fputs(USAGE, stdout);
			return 0;
		}
		if (!strcmp(argv[i], "--version")) {
			printf("quillet-pending %s\nPUMO door kit %s\n", QUILLET_VERSION, pumo_ver);
			return 0;
		}
		if ((!strcmp(argv[i], "-n") || !strcmp(argv[i], "--show")) && i + 1 >= argc)
			usage_error("an option lacks its value");
		if (!strcmp(argv[i], "-n"))
			dir = argv[++i];
		else if (!strcmp(argv[i], "--show"))
			show = argv[++i];
		else
			usage_error("unknown argument");
	}
	if (!dir || !*dir)
		usage_error("give the node directory with -n or in VELMNODE");
	if (setnodedir(dir) < 0) {
		fprintf(stderr, "quillet-pending: the node directory %s is too long\n", dir);
		return 1;
	}
	setlocale(LC_CTYPE, "");
	utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
	/* the kit's coding of a caller's line is not for the operator's shell:
	 * this program writes UTF-8 itself, by the locale */
	unsetenv("PUMO_CHARSET");
	unsetenv("PUMO_TELNET");
	initview();
	/* the operator's terminal: the whole text at once, with no pause at a
	 * full screen, in colour where it can show colour */
	const char *term = getenv("TERM");
	user_rows = 0;
	user_misc = isatty(1) && term && *term && strcmp(term, "dumb") ? 3 : 0;
	curatr = 7;
	if (show)
		show_user(show);
	else
		list_all();
	return 0;
}
