/* hosttree.cpp - host trees and their files. */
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

#include <fstream>
#include <sstream>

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
	if (path.size() > 5 && path.rfind("/tmp/", 0) == 0) {
		std::string cmd = "rm -rf '" + path + "'";
		if (system(cmd.c_str()) != 0)
			fprintf(stderr, "could not remove %s\n", path.c_str());
	}
}

bool write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream f(path, std::ios::binary | std::ios::trunc);
	f.write(bytes.data(), (std::streamsize)bytes.size());
	f.close();
	return !f.fail();
}

std::string read_file(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

bool file_exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

bool make_dirs(const std::string &path)
{
	std::string cur;
	for (size_t i = 0; i < path.size(); i++) {
		cur += path[i];
		if (path[i] == '/' && cur.size() > 1)
			mkdir(cur.c_str(), 0777);
	}
	mkdir(path.c_str(), 0777);
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string longer_dir(const std::string &dir, size_t len)
{
	std::string d = dir;
	while (d.size() < len)
		d.insert(d.size() - 1, "n");
	make_dirs(d);
	return d;
}

std::vector<std::string> drop_lines(const DropSpec &d)
{
	std::vector<std::string> l = {
		d.user_name, d.sys_name, d.sys_op, d.sys_guru, d.ctrl_dir, d.data_dir,
		d.sys_nodes, d.node_num, d.timeleft, d.ansi, d.rows, d.cdt, d.level,
		d.line14, d.birth, d.sex, d.user_number, d.phone, d.com_port, d.com_irq,
		d.com_base, d.com_rate, d.mdm1, d.mdm2, d.mdm_init, d.mdm_spec, d.mdm_term,
		d.mdm_dial, d.mdm_offh, d.mdm_answ, d.msr, std::to_string(d.xtrns.size()),
	};
	l.insert(l.end(), d.xtrns.begin(), d.xtrns.end());
	for (auto &s : { d.flags1, d.flags2, d.exempt, d.rest, d.expire })
		l.push_back(s);
	if (!d.group_a)
		return l;
	for (auto &s : { d.address, d.location, d.zipcode })
		l.push_back(s);
	if (!d.group_b)
		return l;
	l.push_back(d.flags3);
	l.push_back(d.flags4);
	if (d.has_mswtyp)
		l.push_back(d.mswtyp);
	if (d.has_mswtyp && d.has_realname)
		l.push_back(d.realname);
	return l;
}

std::string join_lines(const std::vector<std::string> &lines, const char *eol)
{
	std::string s;
	for (auto &l : lines)
		s += l + eol;
	return s;
}

std::string drop_file(const DropSpec &d)
{
	return join_lines(drop_lines(d));
}

std::string node_bytes(const node_t &n)
{
	unsigned char b[15] = {
		n.status, n.errors, n.action,
		(unsigned char)n.useron, (unsigned char)(n.useron >> 8),
		(unsigned char)n.connection, (unsigned char)(n.connection >> 8),
		(unsigned char)n.misc, (unsigned char)(n.misc >> 8),
		(unsigned char)n.aux, (unsigned char)(n.aux >> 8),
		(unsigned char)n.extaux, (unsigned char)(n.extaux >> 8),
		(unsigned char)(n.extaux >> 16), (unsigned char)(n.extaux >> 24),
	};
	return std::string((const char *)b, 15);
}

node_t node_from(const std::string &s)
{
	const unsigned char *b = (const unsigned char *)s.data();
	node_t n = {};
	if (s.size() < 15)
		return n;
	n.status = b[0];
	n.errors = b[1];
	n.action = b[2];
	n.useron = (uint16_t)(b[3] | b[4] << 8);
	n.connection = (uint16_t)(b[5] | b[6] << 8);
	n.misc = (uint16_t)(b[7] | b[8] << 8);
	n.aux = (uint16_t)(b[9] | b[10] << 8);
	n.extaux = (uint32_t)b[11] | (uint32_t)b[12] << 8 | (uint32_t)b[13] << 16 | (uint32_t)b[14] << 24;
	return n;
}

bool write_nodes(const std::string &path, const std::vector<node_t> &nodes)
{
	std::string s;
	for (auto &n : nodes)
		s += node_bytes(n);
	return write_file(path, s);
}

node_t read_node(const std::string &path, int number)
{
	std::string all = read_file(path);
	size_t off = (size_t)(number - 1) * 15;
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

std::string name_index(const std::vector<std::string> &names, int width)
{
	std::string s;
	for (auto &n : names) {
		std::string field = n.substr(0, (size_t)width);
		field.resize((size_t)width, '\x03');
		s += field + "\r\n";
	}
	return s;
}

HostTree make_host(const std::vector<node_t> &nodes, const std::vector<std::string> &users,
                   bool upper, int name_width)
{
	HostTree h;
	h.root = make_temp_dir();
	auto nm = [upper](const char *lower) {
		std::string s = lower;
		if (upper)
			for (auto &c : s)
				c = (char)toupper((unsigned char)c);
		return s;
	};
	h.node_dir = h.root + nm("node1") + "/";
	h.ctrl_dir = h.root + nm("ctrl") + "/";
	h.data_dir = h.root + nm("data") + "/";
	h.msgs_dir = h.data_dir + nm("msgs") + "/";
	for (size_t i = 1; i <= nodes.size() || i == 1; i++)
		make_dirs(h.root + nm("node") + std::to_string(i));
	make_dirs(h.ctrl_dir);
	make_dirs(h.data_dir + nm("user"));
	make_dirs(h.msgs_dir);
	h.node_file = h.ctrl_dir + nm("node.dab");
	h.name_file = h.data_dir + nm("user") + "/" + nm("name.dat");
	write_nodes(h.node_file, nodes);
	write_file(h.name_file, name_index(users, name_width));
	return h;
}

/* Forks a child that runs take(path, arg) and, once that worked, tells the
 * parent and holds on; when it lets go after hold_ms, last(path) first. */
static pid_t holder(const std::string &path, int arg, int hold_ms, bool (*take)(int fd, int arg),
                    void (*last)(const char *path) = nullptr)
{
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
			if (last)
				last(path.c_str());
		} else
			for (;;)
				sleep(60);
		_exit(0);
	}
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
	close(fd);
	return ok;
}

bool file_lockable(const std::string &path)
{
	pid_t pid = fork();
	if (pid == 0) {
		int fd = open(path.c_str(), O_RDONLY);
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
