/* hosttree.h - small BBS host trees for the tests, the fuzz targets and the
 * benchmarks: temporary trees laid out with hostfiles' writers (the one
 * writer of each host file's layout outside the kit), the files read back,
 * and other programs holding them. */
#ifndef QUILLET_HOSTKIT_HOSTTREE_H
#define QUILLET_HOSTKIT_HOSTTREE_H

#include "hostfiles.h"

#include <string>
#include <vector>

std::string make_temp_dir(void);
void rm_rf(const std::string &path);
bool file_exists(const std::string &path);
/* the names in dir but . and .., sorted; none when it cannot be read */
std::vector<std::string> dir_names(const std::string &dir);
/* every name below root (ending in a slash) with its mode, and a file's
 * bytes: the same string before and after when nothing there changed */
std::string tree_snapshot(const std::string &root);
/* dir (ending in a slash) again under a name of at least len characters,
 * made: "node1/" becomes "node1nnnn/" */
std::string longer_dir(const std::string &dir, size_t len);

/* node records read back, and one of a node in use */
node_t node_from(const std::string &bytes15);
node_t read_node(const std::string &path, int number);
node_t in_use(uint16_t user, uint8_t action = ACTION_MAIN_MENU, uint16_t misc = 0);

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
/* n child processes at once, child k running child(k) and ending with what
 * it gives; their exit codes, -1 for one a signal ended */
std::vector<int> run_at_once(int n, int (*child)(int k));

/* A whole host tree (hostfiles' host_tree) in a temporary directory of its
 * own, with node directories for the nodes, the node file of nodes and the
 * name index of users.  Upper-case names when upper. */
HostTree make_host(const std::vector<node_t> &nodes, const std::vector<std::string> &users,
                   bool upper = false, int name_width = 25);

#endif
