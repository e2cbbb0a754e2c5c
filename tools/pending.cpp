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
 * It is a shell tool: the listing on standard output (through the kit on a
 * terminal, with LF line ends anywhere else), each failure on standard
 * error with its path and reason, and the exit code says whether it could
 * read everything (0), found a user or a file it could not read (1) or was
 * given a wrong command line (2).  The texts are shown as tools/waiting
 * shows them, so none of their bytes acts on the operator's terminal. */
#include "notice.h"
#include "waiting.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

static int failed;               /* something could not be read: exit 1 */

/* What waits for one user. */
struct user_row_t {
	unsigned user;
	long bytes;
	int notices;                 /* -1 when the file could not be read */
	std::vector<unsigned> marked;
	bool link;
};

static void usage_error(const std::string &why)
{
	visible_printf(stderr, "quillet-pending: %s\n", why.c_str());
	fputs(USAGE, stderr);
	exit(2);
}

/* The drop file, looked at before the kit loads it, so that a wrong node
 * directory is told with its reason. */
static void check_drop_file(void)
{
	std::string dos = std::string(node_dir) + "XTRN.DAT", path = host_name_of(dos);
	struct stat st;
	int fd = -1, error = 0;
	if (stat(path.c_str(), &st) < 0)
		error = errno;
	else if (S_ISREG(st.st_mode) && (fd = open(path.c_str(), O_RDONLY | O_NONBLOCK)) < 0)
		error = errno;
	if (fd >= 0) {
		close(fd);
		return;
	}
	view_error("%s: %s", path.c_str(), error ? strerror(error) : "not a regular file");
	exit(1);
}

static void list_or_exit(std::string *dir, std::vector<msg_file_t> *users,
                         std::vector<msg_file_t> *nodes)
{
	int error = list_messages(dir, users, nodes);
	if (error) {
		view_error("%s: %s", dir->c_str(), strerror(error));
		exit(1);
	}
}

/* Notices in a file: the door's fixed piece, counted in the text read
 * whole under a shared lock; -1 when it could not be read. */
static int count_notices(const msg_file_t &f, long *bytes)
{
	long len;
	char *text = read_text(f, &len);
	if (!text) {
		failed = 1;
		return -1;
	}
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
		view_printf("No short message is waiting.\n");
		return;
	}
	int width = name_len;
	view_printf("Short messages in %s:\n user  %-*s  bytes  notices  marked on nodes\n",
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
		view_printf("%5u  %s%*s %6s  %7s  %s\n", r.user, name.c_str(), pad > 0 ? pad : 0, "",
		            bytes_column(r.bytes, r.link).c_str(), notices,
		            nodes.empty() ? "-" : nodes.c_str() + 1);
	}
}

static void show_node_rows(const std::vector<msg_file_t> &files, const std::vector<node_t> &nodes,
                           const std::vector<bool> &readable, const std::string &dir)
{
	std::vector<msg_file_t> rows = files;
	for (unsigned n = 1; n <= sys_nodes; n++) {
		auto is_n = [n](const msg_file_t &f) { return f.number == n; };
		if (readable[n] && (nodes[n].misc & MISC_NODE_MSG)
		    && std::none_of(files.begin(), files.end(), is_n))
			rows.push_back({ n, "", 0, false });
	}
	std::sort(rows.begin(), rows.end(),
	          [](const msg_file_t &a, const msg_file_t &b) { return a.number < b.number; });
	if (rows.empty()) {
		view_printf("No node message is waiting.\n");
		return;
	}
	view_printf("Node messages in %s:\n node  bytes  marked\n", dir.c_str());
	for (auto &r : rows) {
		unsigned n = r.number;
		int marked = n <= sys_nodes && readable[n] && (nodes[n].misc & MISC_NODE_MSG);
		view_printf("%5u %6s  %s\n", n, bytes_column(r.bytes, r.link).c_str(),
		            marked ? "yes" : "no");
	}
}

static void list_all(void)
{
	std::string dir;
	std::vector<msg_file_t> user_files, node_files;
	list_or_exit(&dir, &user_files, &node_files);
	std::vector<bool> readable;
	std::vector<node_t> nodes = node_records(&readable);
	if (std::count(readable.begin() + 1, readable.end(), false))
		failed = 1;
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

/* A user named by number (one the index holds a record for) or by name,
 * as the door looks names up; 0 when there is none. */
static unsigned user_named(const char *who)
{
	if (!*who || strspn(who, "0123456789") != strlen(who))
		return usernumber(who);
	unsigned long n = strtoul(who, nullptr, 10);
	long bytes = flength(hostpath((std::string(data_dir) + "USER\\NAME.DAT").c_str()));
	long records = (bytes + name_len + 1) / (name_len + 2);   /* the last one may be cut short */
	return n >= 1 && n <= 0xffff && (long)n <= records ? (unsigned)n : 0;
}

static void show_user(const char *who)
{
	unsigned user = user_named(who);
	if (!user) {
		int number = *who && strspn(who, "0123456789") == strlen(who);
		view_error("%s%s is not in the user index", number ? "user " : "", shown_name(who).c_str());
		exit(1);
	}
	std::string dir;
	std::vector<msg_file_t> users, nodes;
	list_or_exit(&dir, &users, &nodes);
	auto is_his = [user](const msg_file_t &e) { return e.number == user; };
	auto f = std::find_if(users.begin(), users.end(), is_his);
	if (f != users.end() && f->link) {
		view_error("%s is a symbolic link: not followed", f->path.c_str());
		exit(1);
	}
	long len = 0;
	char *text = f == users.end() ? nullptr : read_text(*f, &len);
	if (f != users.end() && !text)
		exit(1);
	std::string name = shown_name(username((uint16_t)user));
	if (!text || !len)
		view_printf("Nothing is waiting for %s (user %u).\n", name.c_str(), user);
	else
		view_message(text, (size_t)len);
	free(text);
}

int main(int argc, char **argv)
{
	const char *dir = getenv("VELMNODE"), *show = nullptr;
	view_program = "quillet-pending";
	view_begin();                      /* the locale, for what its lines name */
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
			fputs(USAGE, stdout);
			return 0;
		}
		if (!strcmp(a, "--version")) {
			printf("quillet-pending %s\nPUMO door kit %s\n", QUILLET_VERSION, pumo_ver);
			return 0;
		}
		int n = !strcmp(a, "-n"), s = !strcmp(a, "--show");
		if ((n || s) && (i + 1 >= argc || (n && !*argv[i + 1])))
			usage_error(n ? "-n needs a directory" : "--show needs a user");
		if (n)
			dir = argv[++i];
		else if (s)
			show = argv[++i];
		else
			usage_error(std::string(a[0] == '-' ? "unknown option '" : "unexpected argument '")
			            + a + "'");
	}
	if (!dir || !*dir)
		usage_error("give the node directory with -n or in VELMNODE");
	if (setnodedir(dir) < 0) {
		view_error("the node directory %s is too long", dir);
		return 1;
	}
	check_drop_file();
	initview();
	view_session();
	if (show)
		show_user(show);
	else
		list_all();
	return failed;
}
