/* layout.cpp - the host tree a door runs on, laid out with hostfiles'
 * writers (the ones the tests' host trees are made with), in lower case as
 * a Linux host keeps it:
 *   ROOT/.pumo-host          the marker: pumo-host made the tree
 *   ROOT/ctrl/node.dab       a record for each node
 *   ROOT/data/user/name.dat  the sample's dozen users (user 5 deleted) and
 *                            whoever else the command line names
 *   ROOT/data/msgs/          the users' message files, empty at first
 *   ROOT/nodeN/xtrn.dat      the drop file of the door's node, in a
 *                            directory for each node (door32.sys,
 *                            door.sys or dorinfoN.def for --drop)
 * That and the message files are all --fresh removes (fresh.cpp).
 * The sample is the demo BBS's: Lamplight Harbor BBS, its system operator
 * Harbor Master on node 1, Modem Mouse (user 7) at the main menu on node
 * 2, node 3 waiting for a call and Static Fox hidden on node 4.
 *
 * A tree at --tree that pumo-host made, or any host tree of that layout,
 * is used again as it stands: only the door's node gets its drop file and
 * its record. */
#include "pumohost.h"
#include "waiting.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char HOST_MARKER[] = ".pumo-host", DROP_FILE[] = "xtrn.dat";

/* drop file lines 5 and 6 are cut at 40 characters unless they start with
 * "."; VELMNODE holds 126 characters and its slash */
enum { DROP_DIR_MAX = 40, NODE_DIR_MAX = 127, NAME_WIDTH = 25 };

/* user n is users[n - 1]; an empty name is a deleted user */
static const char *const users[] = {
	"Harbor Master", "Kestrel Dune", "Pixel Wrangler", "Night Owl", "",
	"Copper Kettle", "Modem Mouse", "Blue Lantern", "Tin Whistle", "Static Fox",
	"Tape Deck", "Lunar Moth",
};

static const char SYS_NAME[] = "Lamplight Harbor BBS";
static const char SYS_OP[] = "Harbor Master";
static const char SYS_GURU[] = "Old Salt";

/* the host's external programs; the door is number DOOR_XTRN */
enum { DOOR_XTRN = 3 };

/* what a caller's drop file says of him beyond his name and node */
struct caller_t {
	const char *name, *realname, *birth, *phone, *sex;
	long level, timeleft;
	unsigned com_port, com_irq, com_rate;
	const char *com_base, *flags1, *exempt, *expire, *address, *location, *zip;
};

static const caller_t callers[] = {
	{ "Harbor Master", "Wren Tallowmere", "07/04/77", "555-0100", "F", 99, 5400, 0, 0, 0,
	  "0", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0",
	  "1 Lantern Quay", "Port Lamplight", "00001" },
	{ "Modem Mouse", "Milo Fenwick", "11/23/92", "555-0177", "M", 20, 2700, 1, 4, 33600,
	  "3F8", "A", "", "7FFFFFFF", "12 Cable Row", "Port Lamplight", "00002" },
};
/* anybody else */
static const caller_t a_caller = {
	"", "", "01/01/80", "555-0199", "M", 20, 3600, 0, 0, 0,
	"0", "A", "", "7FFFFFFF", "", "Port Lamplight", "00003",
};

static const online_t sample[] = {
	{ 1, "Harbor Master", NODE_IN_USE, ACTION_SYSOP_ACTIVITIES, 0 },
	{ 2, "Modem Mouse", NODE_IN_USE, ACTION_MAIN_MENU, 33600 },
	{ 4, "Static Fox", NODE_IN_USE_HIDDEN, ACTION_READING_MESSAGES, 28800 },
};

static bool fail(const char *what, const std::string &path, int error = errno)
{
	host_error("%s %s: %s", what, path.c_str(), strerror(error));
	return false;
}

static bool same_name(const std::string &a, const std::string &b)
{
	return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::vector<online_t> sample_online(const host_opts_t &o)
{
	std::vector<online_t> on;
	for (auto &s : sample)
		if (s.node != o.node && s.node <= o.nodes && !same_name(s.name, o.user))
			on.push_back(s);
	return on;
}

/* user n of names is at [n - 1]: the number of name, added when missing */
static unsigned user_of(std::vector<std::string> *names, const std::string &name)
{
	for (size_t i = 0; i < names->size(); i++)
		if (same_name((*names)[i], name))
			return (unsigned)i + 1;
	names->push_back(name);
	return (unsigned)names->size();
}

/* A directory for drop file lines 5 and 6.  The host names it absolutely,
 * as the kit appends file names to it; a tree too deep for the line's 40
 * characters is named from the node directory instead ("../ctrl/"). */
static std::string drop_dir(const std::string &root, const char *name)
{
	std::string abs = root + name + "/";
	return abs.size() <= DROP_DIR_MAX ? abs : std::string("../") + name + "/";
}

static const caller_t &caller_named(const std::string &name)
{
	for (auto &c : callers)
		if (same_name(c.name, name))
			return c;
	return a_caller;
}

/* the drop file of the door's node, for user number `user` of a host of
 * `nodes` nodes */
static std::string drop_of(const host_opts_t &o, const std::string &root, unsigned user,
                           unsigned nodes)
{
	const caller_t &c = caller_named(o.user);
	std::string program = o.program;
	if (program.empty())
		program = o.door[0].substr(o.door[0].rfind('/') + 1);
	DropSpec d;
	d.user_name = o.user;
	d.sys_name = SYS_NAME;
	d.sys_op = SYS_OP;
	d.sys_guru = SYS_GURU;
	d.ctrl_dir = drop_dir(root, "ctrl");
	d.data_dir = drop_dir(root, "data");
	d.sys_nodes = std::to_string(nodes);
	d.node_num = std::to_string(o.node);
	d.timeleft = std::to_string(o.time >= 0 ? o.time : c.timeleft);
	d.ansi = o.ansi;
	d.rows = std::to_string(o.rows >= 0 ? o.rows : 24);
	d.cdt = "0";
	d.level = std::to_string(o.level >= 0 ? o.level : c.level);
	d.birth = c.birth;
	d.sex = c.sex;
	d.user_number = std::to_string(user);
	d.phone = c.phone;
	d.com_port = std::to_string(c.com_port);
	d.com_irq = std::to_string(c.com_irq);
	d.com_base = c.com_base;
	d.com_rate = std::to_string(c.com_rate);
	d.mdm_dial = "ATDT";
	d.mdm_offh = "ATH1";
	d.mdm_answ = "ATA";
	d.xtrns = { "Harbor Trivia", "Lighthouse Chess", program, "Message in a Bottle" };
	d.flags1 = c.flags1;
	d.exempt = c.exempt;
	d.expire = c.expire;
	d.address = c.address;
	d.location = c.location;
	d.zipcode = c.zip;
	d.realname = c.realname;
	return drop_file(d);
}

static node_t record(uint8_t status, uint8_t action, unsigned user, uint16_t connection,
                     uint16_t aux)
{
	node_t n = {};
	n.status = status;
	n.action = action;
	n.useron = (uint16_t)user;
	n.connection = connection;
	n.aux = aux;
	return n;
}

static bool write_or_fail(const std::string &path, const std::string &bytes)
{
	return write_file(path, bytes) || fail("cannot write", path);
}

std::string drop_name(int kind, unsigned node)
{
	static const struct { int kind; const char *name; } names[] = {
		{ DROP_DOOR32, "door32.sys" }, { DROP_DOORSYS, "door.sys" },
	};
	for (auto &n : names)
		if (n.kind == kind)
			return n.name;
	if (kind != DROP_DORINFO)
		return DROP_FILE;
	if (node < 1 || node > 35)
		return "";
	return std::string("dorinfo") + "0123456789abcdefghijklmnopqrstuvwxyz"[node] + ".def";
}

/* The caller as the hosts of the other drop files give him; they know no
 * ANSI without colour, and give minutes where they give no seconds. */
static CallerSpec caller_spec(const host_opts_t &o, unsigned user)
{
	const caller_t &c = caller_named(o.user);
	long seconds = o.time >= 0 ? o.time : c.timeleft;
	CallerSpec s;
	s.alias = o.user;
	s.realname = *c.realname ? c.realname : o.user;
	s.number = std::to_string(user);
	s.level = std::to_string(o.level >= 0 ? o.level : c.level);
	s.seconds = std::to_string(seconds);
	s.minutes = std::to_string(seconds / 60);
	s.rows = std::to_string(o.rows >= 0 ? o.rows : 24);
	s.node = std::to_string(o.node);
	s.sys_name = SYS_NAME;
	s.sysop = SYS_OP;
	s.location = c.location;
	s.phone = c.phone;
	s.birth = c.birth;
	s.rate = std::to_string(c.com_rate);
	s.ansi = o.ansi != "N";
	s.comm = o.socket ? "2" : "0";
	s.handle = std::to_string(o.socket ? (int)DOOR_SOCKET_FD : 0);
	return s;
}

/* The drop file of the door's node, of the kind --drop asks for, written
 * in dir: its path in *path, or false (said) when it could not be. */
static bool write_drop(const host_opts_t &o, const std::string &root, const std::string &dir,
                       unsigned user, unsigned nodes, std::string *path)
{
	static const struct {
		int kind;
		std::vector<std::string> (*lines)(const CallerSpec &);
	} kinds[] = {
		{ DROP_DOOR32, door32_lines }, { DROP_DOORSYS, doorsys_lines },
		{ DROP_DORINFO, dorinfo_lines },
	};
	*path = dir + drop_name(o.drop, o.node);
	std::string bytes = drop_of(o, root, user, nodes);
	for (auto &k : kinds)
		if (k.kind == o.drop)
			bytes = join_lines(k.lines(caller_spec(o, user)));
	return write_or_fail(*path, bytes);
}

/* The nodes the command line names, within the host's. */
static bool nodes_fit(const host_opts_t &o)
{
	std::string why;
	std::vector<bool> taken(o.nodes + 1u, false);
	if (o.node > o.nodes)
		why = "node " + std::to_string(o.node) + " is not one of the host's "
		      + std::to_string(o.nodes) + " nodes (--nodes)";
	else
		taken[o.node] = true;
	for (size_t i = 0; i < o.online.size() && why.empty(); i++) {
		unsigned n = o.online[i].node;
		if (n > o.nodes)
			why = "--online names node " + std::to_string(n) + " of a host of "
			      + std::to_string(o.nodes) + " nodes";
		else if (taken[n])
			why = "--online names node " + std::to_string(n) + ", which is taken";
		taken[n <= o.nodes ? n : 0] = true;
	}
	if (!why.empty())
		host_error("%s", why.c_str());
	return why.empty();
}

/* A new tree at root: the sample's users and whoever the command line
 * names, the door's node in use by the user, the others on line. */
static bool lay_out(const host_opts_t &o, const HostTree &t, std::string *drop_path)
{
	if (!nodes_fit(o))
		return false;
	std::vector<std::string> names(std::begin(users), std::end(users));
	unsigned user = user_of(&names, o.user);
	std::vector<node_t> nodes(o.nodes, record(NODE_WAITING_FOR_CALL, ACTION_MAIN_MENU, 0, 0, 0));
	nodes[o.node - 1] = record(NODE_IN_USE, ACTION_EXTERNAL_PROGRAM, user, 0, DOOR_XTRN);
	for (auto &on : o.online_given ? o.online : sample_online(o))
		nodes[on.node - 1] = record(on.status, on.action, user_of(&names, on.name),
		                            on.connection, 0);
	std::string failed = make_host_dirs(t, (int)o.nodes);
	if (!failed.empty())
		return fail("cannot create", failed);
	static const char marker_text[] =
		"made by pumo-host; pumo-host --fresh may remove what it laid out here\n";
	return write_or_fail(t.root + HOST_MARKER, marker_text)
	    && (write_nodes(t.node_file, nodes) || fail("cannot write", t.node_file))
	    && write_or_fail(t.name_file, name_index(names, NAME_WIDTH))
	    && write_drop(o, t.root, host_node_dir(t, (int)o.node), user, o.nodes, drop_path);
}

/* The door's node record in a tree other doors may be running on: in use
 * by the user, running the door, its marks kept; changed under the node
 * file's record lock, as the kit changes a record. */
static bool take_node(const std::string &path, unsigned node, unsigned user)
{
	int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
	struct flock l = {};
	l.l_type = F_WRLCK;
	l.l_whence = SEEK_SET;
	l.l_start = (off_t)(node - 1) * 15;
	l.l_len = 15;
	char b[15];
	bool ok = fd >= 0 && fcntl(fd, F_OFD_SETLKW, &l) == 0 && pread(fd, b, 15, l.l_start) == 15;
	if (ok) {
		node_t n = node_of_bytes(std::string(b, 15));
		node_t mine = record(NODE_IN_USE, ACTION_EXTERNAL_PROGRAM, user, 0, DOOR_XTRN);
		mine.misc = n.misc;
		mine.extaux = n.extaux;
		ok = pwrite(fd, node_bytes(mine).data(), 15, l.l_start) == 15;
	}
	int error = errno;
	if (fd >= 0)
		close(fd);
	std::string what = "cannot write the record of node " + std::to_string(node) + " in";
	return ok || fail(what.c_str(), path, error);
}

/* A user that the index of a tree used again does not hold, added as its
 * next user with one append of a whole record in the index's own width:
 * a door reading the index meanwhile finds it as it was or with him.  His
 * number is that of the record where the append put it. */
static bool add_user(const std::string &path, const std::string &index, const std::string &name,
                     unsigned *user)
{
	int width = index.empty() ? (int)NAME_WIDTH : index_width(index);
	std::string bytes = name_index({ name }, width);
	if (index.size() % bytes.size()) {
		host_error("%s ends within a record: %s is not added", path.c_str(), name.c_str());
		return false;
	}
	int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
	bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
	off_t end = ok ? lseek(fd, 0, SEEK_CUR) : -1;
	int error = errno;
	if (fd >= 0)
		close(fd);
	*user = (unsigned)(end / (off_t)bytes.size());
	return end > 0 || fail(("cannot add " + name + " to").c_str(), path, error);
}

/* A tree used again: its nodes and users as they are, the node file
 * holding the records the caller counted, the user added when new. */
static bool use_again(const host_opts_t &o, const HostTree &t, unsigned nodes,
                      std::string *drop_path)
{
	if (o.nodes_given || o.online_given) {
		host_error("%s holds a host tree already: --nodes, --online and "
		           "--alone lay out a new one (--fresh)", t.root.c_str());
		return false;
	}
	if (o.node > nodes) {
		host_error("%s holds %u node records: there is no node %u",
		           t.node_file.c_str(), nodes, o.node);
		return false;
	}
	std::string index = read_file(t.name_file);
	std::vector<std::string> names = index_names(index);
	size_t known = names.size();
	unsigned user = user_of(&names, o.user);
	if (user > known && !add_user(t.name_file, index, o.user, &user))
		return false;
	std::string dir = host_node_dir(t, (int)o.node);
	return (make_dirs(dir) || fail("cannot create", dir))
	    && take_node(t.node_file, o.node, user)
	    && write_drop(o, t.root, dir, user, nodes, drop_path);
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
	return remove(path);
}

/* a temporary tree, which only this run knows of, goes whole */
static bool remove_tree(const std::string &root)
{
	return nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0
	    || fail("cannot remove", root);
}

/* dir made and named absolutely, ending in a slash */
static bool absolute_dir(const std::string &dir, std::string *root)
{
	char real[PATH_MAX];
	if (!make_dirs(dir))
		return fail("cannot create", dir);
	if (!realpath(dir.c_str(), real))
		return fail("cannot find", dir);
	*root = real;
	if (root->back() != '/')
		*root += "/";
	return true;
}

static bool temporary_root(std::string *root)
{
	const char *tmp = getenv("TMPDIR");
	std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pumo-host.XXXXXX";
	std::vector<char> buf(pattern.begin(), pattern.end());
	buf.push_back(0);
	if (!mkdtemp(buf.data()))
		return fail("cannot create a directory like", pattern);
	return absolute_dir(buf.data(), root);
}

/* The tree at root, laid out or taken as it is. */
static bool set_up_tree(const host_opts_t &o, const std::string &root, host_t *h)
{
	h->tree = host_tree(root);
	h->node_dir = host_node_dir(h->tree, (int)o.node);
	if (h->node_dir.size() > NODE_DIR_MAX) {
		host_error("the node directory %s is longer than VELMNODE's %d characters",
		           h->node_dir.c_str(), NODE_DIR_MAX - 1);
		return false;
	}
	struct stat st;
	if (stat(h->tree.node_file.c_str(), &st) == 0)
		return use_again(o, h->tree, (unsigned)(st.st_size / 15), &h->drop_path);
	if (!is_empty_dir(root) && lstat((root + HOST_MARKER).c_str(), &st) < 0) {
		host_error("%s is neither empty nor a host tree", root.c_str());
		return false;
	}
	return lay_out(o, h->tree, &h->drop_path);
}

/* Hosts given one tree at once (two terminals started together) take
 * turns at setting it up, by a lock on its root directory: the first lays
 * it out, the next finds it laid out and uses it.  -1 when the lock cannot
 * be had; set-up then goes on without it, as it would for one host. */
static int hold_tree(const std::string &root)
{
	int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0 && flock(fd, LOCK_EX) < 0) {
		close(fd);
		fd = -1;
	}
	return fd;
}

bool set_up_host(const host_opts_t &o, host_t *h)
{
	std::string root;
	h->temporary = o.tree.empty();
	h->keep = !h->temporary || o.keep;
	if (h->temporary ? !temporary_root(&root)
	                 : (o.fresh && !clear_for_fresh(o.tree)) || !absolute_dir(o.tree, &root))
		return false;
	int held = h->temporary ? -1 : hold_tree(root);
	bool set_up = set_up_tree(o, root, h);
	if (held >= 0)
		close(held);
	if (set_up)
		return true;
	if (h->temporary)
		remove_tree(root);          /* a tree nobody will see */
	return false;
}

void take_down_host(const host_t &h)
{
	if (h.keep)
		view_printf("The host tree is kept in %s.\n", h.tree.root.c_str());
	else if (remove_tree(h.tree.root))
		view_printf("The host tree in %s is removed (--keep keeps it).\n", h.tree.root.c_str());
}
