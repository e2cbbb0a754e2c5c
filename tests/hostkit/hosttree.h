/* hosttree.h - builds small BBS host trees for the tests, the fuzz targets,
 * the benchmarks and the demo: directories, the drop file, the node file,
 * the user name index and message files, and other programs holding them.
 * The one writer of each host file's layout on this side of the kit. */
#ifndef QUILLET_HOSTKIT_HOSTTREE_H
#define QUILLET_HOSTKIT_HOSTTREE_H

#include "pumo.h"

#include <string>
#include <vector>

std::string make_temp_dir(void);
void rm_rf(const std::string &path);
/* false when the file could not be written whole */
bool write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
/* as mkdir -p; false when path is not a directory afterwards */
bool make_dirs(const std::string &path);
/* dir (ending in a slash) again under a name of at least len characters,
 * made: "node1/" becomes "node1nnnn/" */
std::string longer_dir(const std::string &dir, size_t len);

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

/* node records */
std::string node_bytes(const node_t &n);
node_t node_from(const std::string &bytes15);
bool write_nodes(const std::string &path, const std::vector<node_t> &nodes);
node_t read_node(const std::string &path, int number);
node_t in_use(uint16_t user, uint8_t action = ACTION_MAIN_MENU, uint16_t misc = 0);

/* A user name index; an empty name is a deleted user. */
std::string name_index(const std::vector<std::string> &names, int width = 25);

/* Another program holding a file: a child process opens path itself, takes
 * the lock and returns once it is held.  hold_file takes a whole-file flock
 * (LOCK_SH or LOCK_EX), hold_record a write lock on one node record.  The
 * child lets go after hold_ms, or holds until killed when hold_ms is 0. */
pid_t hold_file(const std::string &path, int lock, int hold_ms);
/* hold_file, but the child unlinks the file before it lets go (after
 * hold_ms), and makes a FIFO in its place when fifo is set: a file that
 * goes while the kit waits for it */
pid_t hold_then_remove(const std::string &path, int lock, int hold_ms, bool fifo);
pid_t hold_record(const std::string &path, int number, int hold_ms);
/* Whether another program could lock node records first..first+count-1
 * now (a fresh open file description, so locks of this process count too);
 * the lock is let go at once. */
bool records_lockable(const std::string &path, int first, int count, bool exclusive);
/* Whether another program could take the whole file exclusively now. */
bool file_lockable(const std::string &path);
/* Files open in this process: a session must leave none behind. */
int open_fds(void);
/* Waits for a child, killing it first when asked; gives its wait status. */
int reap(pid_t pid, bool kill_first = false);

/* A whole host tree: root/node1..nodeN, root/ctrl/node.dab,
 * root/data/user/name.dat, root/data/msgs/.  Upper-case names when upper. */
struct HostTree {
	std::string root, node_dir, ctrl_dir, data_dir;
	std::string node_file, name_file, msgs_dir;
};
HostTree make_host(const std::vector<node_t> &nodes, const std::vector<std::string> &users,
                   bool upper = false, int name_width = 25);

#endif
