/* bench_records.cpp - one node record changed by 16 processes at once, each
 * change a locked read and a write (getnodedat with its lock, putnodedat),
 * as putsmsg marks a node and getsmsg clears the mark, on the real
 * platform.  Beside it, in the same run, the least such a change takes:
 * the same 16 processes each taking the record's lock with F_OFD_SETLKW,
 * reading and writing its 15 bytes (pread, pwrite) and letting go.
 *
 * Every process opens the node file itself (a record lock belongs to one
 * open of the file) and they all start together.  Process k owns bit k of
 * the record's misc word and flips it at every change, so a locked read that
 * finds the bit otherwise than the process last wrote it is an update lost.
 *
 * The time a change is the wall time from the start to the last process's
 * end over all the changes made, the median of interleaved runs.  The
 * system calls a change are counted by strace -f -c over a crowd of the
 * same kind less those of one that makes no change (the processes' start,
 * their opens, their ends); the sleeps among them (nanosleep and
 * clock_nanosleep) and the yields tell whether a waiter polled.
 *
 *   bench_records [--rows FILE]
 *   bench_records --crowd kit|lock FILE CHANGES     a crowd, as strace runs it */
#include "benchkit.h"
#include "hosttree.h"
#include "pumo.h"

#include "platform/platform.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

enum { PROCS = 16, NODE = 2, RECORD = 15, CHANGES = 2000, TRACED_CHANGES = 200, RUNS = 5 };

/* ---- one process's changes ---- */

/* what a change found: 0, or 1 when the bit was not as last written */
static int flip(uint16_t *misc, uint16_t bit, bool *mine)
{
	int lost = ((*misc & bit) != 0) != *mine;
	*mine = !*mine;
	*misc = (uint16_t)(*mine ? *misc | bit : *misc & ~bit);
	return lost;
}

/* the kit's change: the locked read and the write; failures and lost
 * updates counted */
static int kit_changes(const char *file, int k, int changes)
{
	int denied, bad = 0;
	nodefile = (int16_t)plat_open(file, DOS_RDWR, SH_DENYNONE, &denied);
	if (nodefile < 0)
		return 1;
	bool mine = false;
	for (int j = 0; j < changes; j++) {
		node_t n;
		if (getnodedat(NODE, &n, 1) < 0) {
			bad++;
			continue;
		}
		uint16_t misc = n.misc;
		bad += flip(&misc, (uint16_t)(1u << k), &mine);
		n.misc = misc;
		putnodedat(NODE, n);
	}
	return bad;
}

static int ofd_lock(int fd, short type)
{
	struct flock fl = {};
	fl.l_type = type;
	fl.l_whence = SEEK_SET;
	fl.l_start = (NODE - 1) * RECORD;
	fl.l_len = RECORD;
	return fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &fl);
}

/* the least change: the lock waited for in the kernel, the record read
 * and written, the lock let go */
static int lock_changes(const char *file, int k, int changes)
{
	int fd = open(file, O_RDWR | O_CLOEXEC), bad = 0;
	if (fd < 0)
		return 1;
	bool mine = false;
	const off_t off = (NODE - 1) * RECORD;
	for (int j = 0; j < changes; j++) {
		unsigned char b[RECORD];
		if (ofd_lock(fd, F_WRLCK) < 0 || pread(fd, b, RECORD, off) != RECORD) {
			bad++;
			continue;
		}
		uint16_t misc = (uint16_t)(b[7] | b[8] << 8);
		bad += flip(&misc, (uint16_t)(1u << k), &mine);
		b[7] = (unsigned char)misc;
		b[8] = (unsigned char)(misc >> 8);
		bad += pwrite(fd, b, RECORD, off) != RECORD;
		ofd_lock(fd, F_UNLCK);
	}
	close(fd);
	return bad;
}

/* ---- a crowd ---- */

struct CrowdRun { double ns; int bad; };

/* PROCS processes making changes each, started together; the wall time
 * from the start to the last end, and their failures and lost updates */
static CrowdRun crowd(bool kit, const char *file, int changes)
{
	int go[2];
	if (pipe(go) != 0)
		die("pipe failed");
	pid_t kids[PROCS];
	for (int k = 0; k < PROCS; k++) {
		kids[k] = fork();
		if (kids[k] < 0)
			die("fork failed");
		if (kids[k] == 0) {
			close(go[1]);
			char c;
			if (read(go[0], &c, 1) != 0)       /* the start: every writer gone */
				_exit(1);
			int bad = kit ? kit_changes(file, k, changes) : lock_changes(file, k, changes);
			_exit(bad > 100 ? 100 : bad);
		}
	}
	close(go[0]);
	uint64_t t0 = now_ns();
	close(go[1]);
	CrowdRun r = { 0, 0 };
	for (pid_t kid : kids) {
		int st;
		waitpid(kid, &st, 0);
		r.bad += WIFEXITED(st) ? WEXITSTATUS(st) : 100;
	}
	r.ns = (double)(now_ns() - t0);
	return r;
}

/* ---- the system calls of a crowd, counted by strace ---- */

/* calls by name over every process of a traced crowd; its changes that
 * failed or were lost added to *bad */
static std::map<std::string, long> traced_calls(const std::string &strace, const std::string &log,
                                                bool kit, const char *file, int changes, int *bad)
{
	char self[4096];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	if (n <= 0)
		die("cannot find this program");
	self[n] = 0;
	std::string cmd = strace + " -f -c -o '" + log + "' '" + self + "' --crowd " + (kit ? "kit" : "lock")
	                + " '" + file + "' " + std::to_string(changes);
	int st = system(cmd.c_str());
	if (st < 0 || !WIFEXITED(st) || WEXITSTATUS(st) > 100)
		die("the traced crowd failed");
	*bad += WEXITSTATUS(st);
	std::map<std::string, long> calls;
	for (const std::string &line : lines_of(read_file(log))) {
		char name[64];
		double pct, secs;
		long usecs, count;
		if (sscanf(line.c_str(), "%lf %lf %ld %ld", &pct, &secs, &usecs, &count) == 4
		    && sscanf(line.c_str() + line.find_last_of(' ') + 1, "%63s", name) == 1)
			calls[name] = count;
	}
	return calls;
}

/* what a change costs in system calls: the calls of a crowd making
 * changes less those of one making none, by name, a change */
struct Calls { double total, sleeps, yields; int bad; std::string most; };

static Calls calls_a_change(const std::string &strace, const std::string &log, bool kit, const char *file)
{
	Calls c = { 0, 0, 0, 0, "" };
	std::map<std::string, long> busy = traced_calls(strace, log, kit, file, TRACED_CHANGES, &c.bad);
	std::map<std::string, long> idle = traced_calls(strace, log, kit, file, 0, &c.bad);
	const double changes = (double)PROCS * TRACED_CHANGES;
	std::vector<std::pair<double, std::string>> by_name;
	for (auto &e : busy) {
		if (e.first == "total")
			continue;
		double each = (double)(e.second - idle[e.first]) / changes;
		c.total += each;
		if (e.first == "nanosleep" || e.first == "clock_nanosleep")
			c.sleeps += (double)e.second;
		if (e.first == "sched_yield")
			c.yields += (double)e.second;
		if (each >= 0.005)
			by_name.push_back({ each, e.first });
	}
	std::sort(by_name.rbegin(), by_name.rend());
	for (auto &e : by_name) {
		char part[96];
		snprintf(part, sizeof part, "%s%s %.2f", c.most.empty() ? "" : ", ", e.second.c_str(), e.first);
		c.most += part;
	}
	return c;
}

/* ---- the figures ---- */

static double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

static void measure(void)
{
	HostTree h = make_host({ in_use(1), in_use(7), in_use(3), in_use(4) }, { "Sysop" });
	const std::string before = read_file(h.node_file);
	const char *file = h.node_file.c_str();
	std::vector<double> kit_ns, lock_ns;
	int bad = 0;
	for (int run = 0; run < RUNS; run++) {
		for (bool kit : { run % 2 == 0, run % 2 != 0 }) {
			CrowdRun r = crowd(kit, file, CHANGES);
			(kit ? kit_ns : lock_ns).push_back(r.ns / ((double)PROCS * CHANGES));
			bad += r.bad;
		}
	}
	bool unchanged = read_file(h.node_file) == before;   /* every bit flipped an even number of times */
	std::string strace = on_path("strace");
	if (strace.empty())
		die("strace is missing");
	std::string log = h.root + "strace.log";
	Calls kit = calls_a_change(strace, log, true, file), lock = calls_a_change(strace, log, false, file);
	rm_rf(h.root);
	double tk = median(kit_ns), tl = median(lock_ns);
	printf("kit: %.2f us, %.2f calls a change (%s), %.0f sleeps, %.0f yields\n", tk / 1e3, kit.total,
	       kit.most.c_str(), kit.sleeps, kit.yields);
	printf("lock: %.2f us, %.2f calls a change (%s)\n", tl / 1e3, lock.total, lock.most.c_str());
	const char *what = "Node record changed by 16 processes at once, each change `getnodedat` with its "
	                   "lock and `putnodedat`";
	row("| %s, %d changes a process: time a change, median of %d | %.2f µs (%d failed or lost) "
	    "| the same processes each taking the record's lock with F_OFD_SETLKW, reading and writing "
	    "its 15 bytes and letting go: %.2f µs | %.2fx | within 2x | %s |\n",
	    what, CHANGES, RUNS, tk / 1e3, bad, tl / 1e3, tk / tl, verdict(!bad && unchanged && tk <= 2 * tl));
	row("| %s, %d changes a process under `strace -f -c`: system calls a change, and sleeps "
	    "(nanosleep) and yields in all | %.2f (%s); %.0f sleeps, %.0f yields; %d failed or lost "
	    "| the same processes with F_OFD_SETLKW, pread, pwrite and the unlock: %.2f (%s) | %.2fx "
	    "| no sleep, no yield, none failed | %s |\n",
	    what, TRACED_CHANGES, kit.total, kit.most.c_str(), kit.sleeps, kit.yields, kit.bad, lock.total,
	    lock.most.c_str(), lock.total > 0 ? kit.total / lock.total : 0,
	    verdict(!kit.sleeps && !kit.yields && !kit.bad && !lock.bad));
}

int main(int argc, char **argv)
{
	if (argc == 5 && strcmp(argv[1], "--crowd") == 0)
		return std::min(crowd(strcmp(argv[2], "kit") == 0, argv[3], atoi(argv[4])).bad, 100);
	if (argc == 3 && strcmp(argv[1], "--rows") == 0) {
		rows = fopen(argv[2], "a");
		if (!rows)
			die("cannot open the rows file");
	} else if (argc != 1) {
		fprintf(stderr, "usage: bench_records [--rows FILE]\n");
		return 2;
	}
	measure();
	if (rows)
		fclose(rows);
	return 0;
}
