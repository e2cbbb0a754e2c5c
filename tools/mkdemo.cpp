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
 * The node records are written and read back with the kit's own putnodedat
 * and getnodedat, so the demo uses exactly the layout the door does. */
#include "pumo.h"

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
enum { DROP_DIR_MAX = 40, NAME_WIDTH = 25, ETX = 0x03 };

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

static void make_dir(const std::string &path)
{
	if (mkdir(path.c_str(), 0777) < 0 && errno != EEXIST)
		fail("cannot create", path);
}

/* the directories above the tree, as mkdir -p makes them */
static void make_parents(const std::string &path)
{
	for (size_t i = 1; i < path.size(); i++)
		if (path[i] == '/' && path[i - 1] != '/')
			make_dir(path.substr(0, i));
}

static void write_bytes(const std::string &path, const std::string &bytes)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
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

/* The user name index: the name, ETX up to the field's end, CR LF. */
static std::string name_index(void)
{
	std::string s;
	for (const char *name : users) {
		std::string field(name);
		field.resize(NAME_WIDTH, (char)ETX);
		s += field + "\r\n";
	}
	return s;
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

/* The drop file, line by line in the order the kit reads it. */
static std::string drop_file(const std::string &root, const caller_t &c)
{
	std::vector<std::string> l = {
		c.name, SYS_NAME, users[SYSOP - 1], SYS_GURU,
		drop_dir(root, "ctrl"), drop_dir(root, "data"),
		"4",                                   /* nodes on the system */
		std::to_string(c.node), std::to_string(c.timeleft),
		"Y",                                   /* ANSI and colour */
		"24",                                  /* screen rows */
		"0",                                   /* credits, not read by the kit */
		std::to_string(c.level),
		"",                                    /* line 14 is not read */
		c.birth, c.sex, std::to_string(c.user), c.phone,
		std::to_string(c.com_port), std::to_string(c.com_irq), c.com_base,
		std::to_string(c.com_rate),
		"Y", "N",                              /* two modem options */
		"ATZ", "", "", "ATDT", "ATH1", "ATA",  /* modem strings */
		"0",                                   /* modem status address: none here */
		std::to_string(sizeof xtrns / sizeof *xtrns),
	};
	l.insert(l.end(), xtrns, xtrns + sizeof xtrns / sizeof *xtrns);
	const std::string tail[] = {
		c.flags1, "", c.exempt, "", c.expire,  /* flag sets, exemptions, restrictions */
		c.address, c.location, c.zip,
		"", "",                                /* flag sets 3 and 4 */
		"0",                                   /* time-slice release: sleeping does it */
		c.realname,
	};
	l.insert(l.end(), tail, tail + sizeof tail / sizeof *tail);
	std::string s;
	for (auto &line : l)
		s += line + "\r\n";                    /* a DOS host writes CR LF */
	return s;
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
	FILE *f = fopen(path.c_str(), "w+b");
	if (!f)
		fail("cannot create", path);
	nodefile = (int16_t)fileno(f);
	const node_t nodes[] = {
		/* the system operator at the local keyboard, running the door */
		node(NODE_IN_USE, ACTION_EXTERNAL_PROGRAM, SYSOP, 0, QUILLET_XTRN),
		/* the uploader, on line at the main menu */
		node(NODE_IN_USE, ACTION_MAIN_MENU, UPLOADER, 33600, 0),
		node(NODE_WAITING_FOR_CALL, ACTION_MAIN_MENU, 0, 0, 0),
		/* only system operators see this one */
		node(NODE_IN_USE_HIDDEN, ACTION_READING_MESSAGES, HIDDEN, 28800, 0),
	};
	for (unsigned i = 0; i < sizeof nodes / sizeof *nodes; i++)
		putnodedat((uint8_t)(i + 1), nodes[i]);
	if (fclose(f) != 0)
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
	make_parents(dir);
	make_dir(dir);
	std::string root = absolute(dir);
	write_bytes(root + MARKER, "made by mkdemo; mkdemo removes this tree on its next run\n");
	for (const char *sub : { "ctrl", "data", "data/user", "data/msgs", "node1", "node2",
	                         "node3", "node4" })
		make_dir(root + sub);
	write_node_file(root + "ctrl/node.dab");
	write_bytes(root + "data/user/name.dat", name_index());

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
	write_bytes(root + "node1/xtrn.dat", drop_file(root, sysop));
	write_bytes(root + "node2/xtrn.dat", drop_file(root, uploader));
	printf("Demo BBS laid out in %s: 4 nodes, %u users, %s on node 2.\n", dir.c_str(),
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
