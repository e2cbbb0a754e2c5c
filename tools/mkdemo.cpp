/* mkdemo.cpp - lays out a small demo BBS host tree for trying the door.
 *
 *   mkdemo DIR           remove any old demo tree at DIR, lay out a new one
 *
 * What the door left in the tree is shown by quillet-pending, the system
 * operator's view of what waits (make demo runs it).
 *
 * The tree is what a host keeps, in lower case as a Linux host would:
 *   DIR/ctrl/node.dab       four node records
 *   DIR/data/user/name.dat  a dozen users (25-character names), one deleted
 *   DIR/data/msgs/          the users' short-message files (empty at first)
 *   DIR/node1/xtrn.dat      node 1: the system operator, running the door
 *   DIR/node2/xtrn.dat      node 2: an uploader on line at the main menu
 *   DIR/node3/, DIR/node4/  a node waiting for a call, a hidden user
 * The files are written by hostfiles' writers, the ones the tests' host
 * trees are made with; the report reads them back with the kit's own
 * getnodedat and username. */
#include "hostfiles.h"

#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

/* left in the tree's root, so that a later run knows it may remove the tree */
static const char MARKER[] = ".quillet-demo";

/* drop file lines 5 and 6 are cut at 40 characters unless they start with "." */
enum { DROP_DIR_MAX = 40, NAME_WIDTH = 25, NODES = 4 };

enum { SYSOP = 1, UPLOADER = 7, DELETED = 5, HIDDEN = 10 };

/* user n is users[n - 1]; an empty name is a deleted user */
static const char *const users[] = {
	"Harbor Master", "Kestrel Dune", "Pixel Wrangler", "Night Owl", "",
	"Copper Kettle", "Modem Mouse", "Blue Lantern", "Tin Whistle", "Static Fox",
	"Tape Deck", "Lunar Moth",
};

static const char SYS_NAME[] = "Lamplight Harbor BBS";
static const char SYS_GURU[] = "Old Salt";

/* the host's external programs; the door is number QUILLET_XTRN */
static const char *const xtrns[] = {
	"Harbor Trivia", "Lighthouse Chess", "Quillet Removal Notice", "Message in a Bottle",
};
enum { QUILLET_XTRN = 3 };

static void fail(const char *what, const std::string &path)
{
	fprintf(stderr, "mkdemo: %s %s: %s\n", what, path.c_str(), strerror(errno));
	exit(1);
}

/* the directory and those above it, as mkdir -p makes them */
static void make_dir(const std::string &path)
{
	if (!make_dirs(path))
		fail("cannot create", path);
}

static void write_bytes(const std::string &path, const std::string &bytes)
{
	if (!write_file(path, bytes))
		fail("cannot write", path);
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
	return remove(path);
}

/* An existing directory is removed only when it is empty or an earlier run
 * made it: a mistyped argument must not wipe somebody's files. */
static void remove_old_tree(const std::string &root)
{
	struct stat st;
	if (lstat(root.c_str(), &st) < 0)
		return;
	if (!S_ISDIR(st.st_mode)) {
		fprintf(stderr, "mkdemo: %s exists and is not a directory\n", root.c_str());
		exit(1);
	}
	int empty = 1;
	if (DIR *d = opendir(root.c_str())) {
		while (struct dirent *e = readdir(d))
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
				empty = 0;
		closedir(d);
	}
	if (!empty && lstat((root + "/" + MARKER).c_str(), &st) < 0) {
		fprintf(stderr, "mkdemo: %s is not a demo tree made by mkdemo; not removing it\n",
		        root.c_str());
		exit(1);
	}
	if (nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) < 0)
		fail("cannot remove", root);
}

/* A directory for drop file lines 5 and 6.  The host names it absolutely,
 * as the kit appends file names to it; a tree too deep for the line's 40
 * characters is named from the node directory instead ("../ctrl/"), which
 * the drop file allows for a line beginning with ".". */
static std::string drop_dir(const std::string &root, const char *name)
{
	static int told;
	std::string abs = root + name + "/";
	if (abs.size() <= DROP_DIR_MAX)
		return abs;
	if (!told++)
		fprintf(stderr, "mkdemo: %s is longer than the drop file's %d characters; the "
		        "drop files name ../ctrl/ and ../data/ from the node directory\n",
		        abs.c_str(), DROP_DIR_MAX);
	return std::string("../") + name + "/";
}

struct caller_t {
	const char *name, *realname, *birth, *phone, *sex;
	unsigned node, user, level, timeleft, com_port, com_irq, com_rate;
	const char *com_base, *flags1, *exempt, *expire, *address, *location, *zip;
};

/* What both nodes' drop files say of the system and the line; hostfiles
 * writes the lines in the order the kit reads them. */
static DropSpec system_drop(const std::string &root)
{
	DropSpec d;
	d.sys_name = SYS_NAME;
	d.sys_op = users[SYSOP - 1];
	d.sys_guru = SYS_GURU;
	d.ctrl_dir = drop_dir(root, "ctrl");
	d.data_dir = drop_dir(root, "data");
	d.sys_nodes = std::to_string(NODES);
	d.ansi = "Y";                          /* ANSI and colour */
	d.rows = "24";
	d.cdt = "0";                           /* credits, not read by the kit */
	d.line14 = "";                         /* line 14 is not read */
	d.mdm1 = "Y";                          /* two modem options and the modem strings */
	d.mdm2 = "N";
	d.mdm_init = "ATZ";
	d.mdm_spec = d.mdm_term = "";
	d.mdm_dial = "ATDT";
	d.mdm_offh = "ATH1";
	d.mdm_answ = "ATA";
	d.msr = "0";                           /* modem status address: none here */
	d.xtrns.assign(xtrns, xtrns + sizeof xtrns / sizeof *xtrns);
	d.flags2 = d.rest = d.flags3 = d.flags4 = "";
	d.mswtyp = "0";                        /* time-slice release: sleeping does it */
	return d;
}

/* A caller's drop file. */
static std::string drop_of(const std::string &root, const caller_t &c)
{
	DropSpec d = system_drop(root);
	d.user_name = c.name;
	d.node_num = std::to_string(c.node);
	d.timeleft = std::to_string(c.timeleft);
	d.level = std::to_string(c.level);
	d.birth = c.birth;
	d.sex = c.sex;
	d.user_number = std::to_string(c.user);
	d.phone = c.phone;
	d.com_port = std::to_string(c.com_port);
	d.com_irq = std::to_string(c.com_irq);
	d.com_base = c.com_base;
	d.com_rate = std::to_string(c.com_rate);
	d.flags1 = c.flags1;
	d.exempt = c.exempt;
	d.expire = c.expire;
	d.address = c.address;
	d.location = c.location;
	d.zipcode = c.zip;
	d.realname = c.realname;
	return drop_file(d);
}

static node_t node(uint8_t status, uint8_t action, uint16_t useron, uint16_t connection,
                   uint16_t aux)
{
	node_t n = {};
	n.status = status;
	n.action = action;
	n.useron = useron;
	n.connection = connection;
	n.aux = aux;
	return n;
}

static void write_node_file(const std::string &path)
{
	const std::vector<node_t> nodes = {
		/* the system operator at the local keyboard, running the door */
		node(NODE_IN_USE, ACTION_EXTERNAL_PROGRAM, SYSOP, 0, QUILLET_XTRN),
		/* the uploader, on line at the main menu */
		node(NODE_IN_USE, ACTION_MAIN_MENU, UPLOADER, 33600, 0),
		node(NODE_WAITING_FOR_CALL, ACTION_MAIN_MENU, 0, 0, 0),
		/* only system operators see this one */
		node(NODE_IN_USE_HIDDEN, ACTION_READING_MESSAGES, HIDDEN, 28800, 0),
	};
	if (!write_nodes(path, nodes))
		fail("cannot write", path);
}

static std::string absolute(const std::string &dir)
{
	char real[PATH_MAX];
	if (!realpath(dir.c_str(), real))
		fail("cannot find", dir);
	std::string s = real;
	if (s.empty() || s.back() != '/')
		s += "/";
	return s;
}

static void make_tree(const std::string &dir)
{
	remove_old_tree(dir);
	make_dir(dir);
	std::string root = absolute(dir);
	write_bytes(root + MARKER, "made by mkdemo; mkdemo removes this tree on its next run\n");
	HostTree h = host_tree(root);
	std::string failed = make_host_dirs(h, NODES);
	if (!failed.empty())
		fail("cannot create", failed);
	write_node_file(h.node_file);
	write_bytes(h.name_file,
	            name_index(std::vector<std::string>(std::begin(users), std::end(users)), NAME_WIDTH));

	const caller_t sysop = {
		users[SYSOP - 1], "Wren Tallowmere", "07/04/77", "555-0100", "F",
		1, SYSOP, 99, 5400, 0, 0, 0,
		"0", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0",
		"1 Lantern Quay", "Port Lamplight", "00001",
	};
	const caller_t uploader = {
		users[UPLOADER - 1], "Milo Fenwick", "11/23/92", "555-0177", "M",
		2, UPLOADER, 20, 2700, 1, 4, 33600,
		"3F8", "A", "", "7FFFFFFF",
		"12 Cable Row", "Port Lamplight", "00002",
	};
	write_bytes(host_node_dir(h, sysop.node) + "xtrn.dat", drop_of(root, sysop));
	write_bytes(host_node_dir(h, uploader.node) + "xtrn.dat", drop_of(root, uploader));
	printf("Demo BBS laid out in %s: %d nodes, %u users, %s on node 2.\n", dir.c_str(), NODES,
	       (unsigned)(sizeof users / sizeof *users), users[UPLOADER - 1]);
}

int main(int argc, char **argv)
{
	if (argc == 2 && argv[1][0] != '-') {
		make_tree(argv[1]);
		return 0;
	}
	fprintf(stderr, "usage: mkdemo DIR\n");
	return 2;
}
