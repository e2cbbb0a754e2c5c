/* hostfiles.h - writes the files a multi-node BBS host keeps for its doors,
 * each in the layout the kit reads: the drop file (XTRN.DAT) from its
 * fields, the node file's 15-byte records, the user name index, and the
 * directories of a host tree (a node directory for each node, ctrl/ with
 * the node file, data/user/ with the name index, data/msgs/).  The one
 * writer of each layout outside the kit: the demo's generator, pumo-host
 * and the tests' host trees all build on it, and read files back whole
 * with it. */
#ifndef QUILLET_HOSTFILES_H
#define QUILLET_HOSTFILES_H

#include "pumo.h"

#include <string>
#include <vector>

/* false when the file could not be written whole */
bool write_file(const std::string &path, const std::string &bytes);
/* the file's bytes, all of them; "" when it cannot be read */
std::string read_file(const std::string &path);
/* as mkdir -p; false when path is not a directory afterwards */
bool make_dirs(const std::string &path);

/* The drop file's fields, in its line order; defaults describe a system
 * operator with ANSI colour on a 24-line screen. */
struct DropSpec {
	std::string user_name = "Sysop Sam", sys_name = "Test BBS", sys_op = "Sysop Sam",
	            sys_guru = "The Guru", ctrl_dir, data_dir;
	std::string sys_nodes = "4", node_num = "1", timeleft = "3600", ansi = "Y",
	            rows = "24", cdt = "1000", level = "99", line14 = "", birth = "01/01/70",
	            sex = "M", user_number = "1", phone = "555-123-4567", com_port = "0",
	            com_irq = "4", com_base = "3F8", com_rate = "38400", mdm1 = "Y", mdm2 = "N",
	            mdm_init = "ATZ", mdm_spec = "", mdm_term = "", mdm_dial = "ATDT",
	            mdm_offh = "ATH1", mdm_answ = "ATA", msr = "0";
	std::vector<std::string> xtrns;
	std::string flags1 = "ABC", flags2 = "", exempt = "", rest = "", expire = "7FFFFFFF";
	bool group_a = true, group_b = true, has_mswtyp = true, has_realname = true;
	std::string address = "1 Main St", location = "Springfield", zipcode = "12345",
	            flags3 = "", flags4 = "", mswtyp = "0", realname = "Samuel Sysop";
};
std::vector<std::string> drop_lines(const DropSpec &d);
std::string join_lines(const std::vector<std::string> &lines, const char *eol = "\r\n");
/* the drop file's bytes, CR LF after every line as a DOS host writes it */
std::string drop_file(const DropSpec &d);

/* The caller as the hosts that write the other drop files give him:
 * DOOR32.SYS, DOOR.SYS (its 52 lines) and DORINFOx.DEF, each written from
 * this one description with sample values on the lines that tell nothing
 * the kit keeps.  Numbers are text, as the lines are, so that a test may
 * give any; the time is given in both the units the files use. */
struct CallerSpec {
	std::string alias = "Sysop Sam", realname = "Samuel Sysop", number = "1", level = "99",
	            minutes = "60", seconds = "3600", rows = "24", node = "1",
	            sys_name = "Test BBS", sysop = "Sysop Sam", location = "Springfield",
	            phone = "555-123-4567", birth = "01/01/70", rate = "38400";
	bool ansi = true;
	std::string comm = "0", handle = "0";   /* DOOR32.SYS's lines 1 and 2 */
	std::string port = "0";                 /* COMn of the others; 0 is local */
};
std::vector<std::string> door32_lines(const CallerSpec &c);
std::vector<std::string> doorsys_lines(const CallerSpec &c);
std::vector<std::string> dorinfo_lines(const CallerSpec &c);

/* a node record's 15 bytes, the record they hold (zero when fewer), and a
 * node file of records 1, 2, ... */
std::string node_bytes(const node_t &n);
node_t node_of_bytes(const std::string &bytes15);
bool write_nodes(const std::string &path, const std::vector<node_t> &nodes);

/* A user name index, user n on line n, each name cut or padded with ^C to
 * width; an empty name is a deleted user. */
std::string name_index(const std::vector<std::string> &names, int width = 25);
/* The width of an index's names: 25 when a CR follows the first 25 bytes,
 * else 30, as the kit reads it. */
int index_width(const std::string &bytes);
/* The names of an index's bytes, user n at [n - 1], in its width. */
std::vector<std::string> index_names(const std::string &bytes);

/* Where the parts of a host tree at root (ending in a slash) are:
 * root/node1..nodeN, root/ctrl/node.dab, root/data/user/name.dat,
 * root/data/msgs/; every name in capitals when upper, as a tree brought
 * over from DOS has them.  node_dir is node 1's; directories end in a
 * slash. */
struct HostTree {
	std::string root, node_dir, ctrl_dir, data_dir;
	std::string node_file, name_file, msgs_dir;
	bool upper = false;
};
HostTree host_tree(const std::string &root, bool upper = false);
/* the directory of node n of the tree, ending in a slash */
std::string host_node_dir(const HostTree &h, int n);
/* Makes the tree's directories, with node directories 1 to nodes (1 at
 * least): "" when all are there, else the one that could not be made. */
std::string make_host_dirs(const HostTree &h, int nodes);

#endif
