/* hosttree.cpp - temporary host trees, their files read back, and other
 * programs holding them. */
#include "hosttree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>

// Builds throwaway host trees under /tmp, reads their files back, and plays the other program that
// holds a lock on them. The holding functions share one forking helper and differ in the lock
// taken and the last act before letting go. The caller gets the child's pid and must reap it, with
// a kill first when the hold has no end.
std::string make_temp_dir(void)
{
	char tmpl[] = "/tmp/quillet-test-XXXXXX";
	char *d = mkdtemp(tmpl);
	if (!d)
		abort();
	return std::string(d) + "/";
}

void rm_rf(const std::string &path)
{
	// Removes only what lies beneath /tmp/: an empty root, or /tmp/ itself at 5 characters, is
	// left alone.
	if (path.size() > 5 && path.rfind("/tmp/", 0) == 0) {
		std::string cmd = "rm -rf '" + path + "'";
		if (system(cmd.c_str()) != 0)
			fprintf(stderr, "could not remove %s\n", path.c_str());
	}
}

bool file_exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> dir_names(const std::string &dir)
{
	std::vector<std::string> names;
	if (DIR *d = opendir(dir.c_str())) {
		while (struct dirent *e = readdir(d))
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
				names.push_back(e->d_name);
		closedir(d);
	}
	std::sort(names.begin(), names.end());
	return names;
}

std::string tree_snapshot(const std::string &root)
{
	std::string all;
	for (const std::string &name : dir_names(root)) {
		std::string path = root + name;
		struct stat st;
		if (lstat(path.c_str(), &st) != 0)
			continue;
		all += path + " " + std::to_string(st.st_mode);
		if (S_ISREG(st.st_mode))
			all += "=" + read_file(path);
		all += "\n";
		if (S_ISDIR(st.st_mode))
			all += tree_snapshot(path + "/");
	}
	return all;
}

std::string longer_dir(const std::string &dir, size_t len)
{
	std::string d = dir;
	while (d.size() < len)
		d.insert(d.size() - 1, "n");
	make_dirs(d);
	return d;
}

node_t node_from(const std::string &s)
{
	return node_of_bytes(s);
}

node_t read_node(const std::string &path, int number)
{
	std::string all = read_file(path);
	size_t off = (size_t)(number - 1) * 15;
	// Numbers start at 1: record 3 is bytes 30 to 44, so the file needs 45 bytes. A shorter file
	// gives an all-zero record.
	return off + 15 <= all.size() ? node_from(all.substr(off, 15)) : node_t{};
}

node_t in_use(uint16_t user, uint8_t action, uint16_t misc)
{
	node_t n = {};
	n.status = NODE_IN_USE;
	n.action = action;
	n.useron = user;
	n.connection = 0;
	n.misc = misc;
	return n;
}

HostTree make_host(const std::vector<node_t> &nodes, const std::vector<std::string> &users,
                   bool upper, int name_width)
{
	HostTree h = host_tree(make_temp_dir(), upper);
	make_host_dirs(h, (int)nodes.size());
	write_nodes(h.node_file, nodes);
	write_file(h.name_file, name_index(users, name_width));
	return h;
}

/* Forks a child that runs take(path, arg) and, once that worked, tells the
 * parent and holds on; when it lets go after hold_ms, last(path) first. */
static pid_t holder(const std::string &path, int arg, int hold_ms, bool (*take)(int fd, int arg),
                    void (*last)(const char *path) = nullptr)
{
	// The pipe carries one byte from child to parent once the lock is held, so the caller never
	// runs ahead of the lock.
	int ready[2];
	if (pipe(ready) != 0)
		abort();
	pid_t pid = fork();
	if (pid == 0) {
		int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
		char c = 1;
		if (fd < 0 || !take(fd, arg) || write(ready[1], &c, 1) != 1)
			_exit(1);
		if (hold_ms) {
			usleep((useconds_t)hold_ms * 1000);
			// Runs with the descriptor still open, so the lock is held while the path changes; the
			// exit below then lets it go.
			if (last)
				last(path.c_str());
		} else
			for (;;)
				sleep(60);
		_exit(0);
	}
	// Without this the parent would keep a write end open, and the read below would never end if
	// the child failed before writing.
	close(ready[1]);
	char c;
	if (read(ready[0], &c, 1) != 1)
		fprintf(stderr, "the holder could not lock %s\n", path.c_str());
	close(ready[0]);
	return pid;
}

static bool take_flock(int fd, int lock)
{
	return flock(fd, lock) == 0;
}

static bool take_record(int fd, int number)
{
	struct flock fl = {};
	fl.l_type = F_WRLCK;
	fl.l_whence = SEEK_SET;
	fl.l_start = (number - 1) * 15;
	fl.l_len = 15;
	// Tied to the open file description and not waiting: a record already locked elsewhere makes
	// the child give up at once.
	return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

pid_t hold_file(const std::string &path, int lock, int hold_ms)
{
	return holder(path, lock, hold_ms, take_flock);
}

static void remove_it(const char *path)
{
	unlink(path);
}

static void fifo_for_it(const char *path)
{
	unlink(path);
	mkfifo(path, 0666);
}

pid_t hold_then_remove(const std::string &path, int lock, int hold_ms, bool fifo)
{
	return holder(path, lock, hold_ms, take_flock, fifo ? fifo_for_it : remove_it);
}

pid_t hold_record(const std::string &path, int number, int hold_ms)
{
	return holder(path, number, hold_ms, take_record);
}

int reap(pid_t pid, bool kill_first)
{
	if (kill_first)
		kill(pid, SIGKILL);
	int st = 0;
	waitpid(pid, &st, 0);
	return st;
}

bool records_lockable(const std::string &path, int first, int count, bool exclusive)
{
	int fd = open(path.c_str(), O_RDWR);
	if (fd < 0)
		return false;
	struct flock fl = {};
	fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
	fl.l_whence = SEEK_SET;
	fl.l_start = (first - 1) * 15;
	fl.l_len = count * 15;
	bool ok = fcntl(fd, F_OFD_SETLK, &fl) == 0;
	// Closing the only descriptor of this description also drops the lock just taken.
	close(fd);
	return ok;
}

bool file_lockable(const std::string &path)
{
	pid_t pid = fork();
	if (pid == 0) {
		int fd = open(path.c_str(), O_RDONLY);
		// The child opens the file afresh, so a flock held by this process counts as a conflict;
		// its exit takes the trial lock away.
		_exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
	}
	int st = reap(pid);
	return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

int open_fds(void)
{
	int n = 0;
	if (DIR *d = opendir("/proc/self/fd")) {
		while (struct dirent *e = readdir(d))
			n += e->d_name[0] != '.';
		closedir(d);
	}
	return n - 1;                        /* not the directory being read */
}

std::vector<int> run_at_once(int n, int (*child)(int k))
{
	fflush(nullptr);
	std::vector<pid_t> kids;
	for (int k = 0; k < n; k++) {
		pid_t pid = fork();
		if (pid == 0)
			_exit(child(k));
		kids.push_back(pid);
	}
	std::vector<int> codes;
	for (pid_t pid : kids) {
		int st = reap(pid);
		codes.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : -1);
	}
	return codes;
}
