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

/* the longest a locked read has taken so far, in *slowest */
static void keep_slowest(uint64_t since, uint64_t *slowest)
{
	uint64_t took = now_ns() - since;
	if (took > *slowest)
		*slowest = took;
}

/* the kit's change: the locked read and the write; failures and lost
 * updates counted */
static int kit_changes(const char *file, int k, int changes, uint64_t *slowest)
{
	int denied, bad = 0;
	nodefile = (int16_t)plat_open(file, DOS_RDWR, SH_DENYNONE, &denied);
	if (nodefile < 0)
		return 1;
	bool mine = false;
	for (int j = 0; j < changes; j++) {
		node_t n;
		uint64_t t0 = now_ns();
		int got = getnodedat(NODE, &n, 1);
		keep_slowest(t0, slowest);
		if (got < 0) {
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
static int lock_changes(const char *file, int k, int changes, uint64_t *slowest)
{
	int fd = open(file, O_RDWR | O_CLOEXEC), bad = 0;
	if (fd < 0)
		return 1;
	bool mine = false;
	const off_t off = (NODE - 1) * RECORD;
	for (int j = 0; j < changes; j++) {
		unsigned char b[RECORD];
		uint64_t t0 = now_ns();
		bool got = ofd_lock(fd, F_WRLCK) == 0 && pread(fd, b, RECORD, off) == RECORD;
		keep_slowest(t0, slowest);
		if (!got) {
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

struct CrowdRun { double ns, slowest_ns; int bad; };

/* PROCS processes making changes each, started together; the wall time
 * from the start to the last end, the longest locked read of them all,
 * and their failures and lost updates */
static CrowdRun crowd(bool kit, const char *file, int changes)
{
	int go[2], slowest[2];
	if (pipe(go) != 0 || pipe(slowest) != 0)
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
			uint64_t took = 0;
			int bad = kit ? kit_changes(file, k, changes, &took) : lock_changes(file, k, changes, &took);
			if (write(slowest[1], &took, sizeof took) != (ssize_t)sizeof took)   /* small: atomic */
				bad++;
			_exit(bad > 100 ? 100 : bad);
		}
	}
	close(go[0]);
	close(slowest[1]);
	uint64_t t0 = now_ns();
	close(go[1]);
	CrowdRun r = { 0, 0, 0 };
	for (pid_t kid : kids) {
		int st;
		waitpid(kid, &st, 0);
		r.bad += WIFEXITED(st) ? WEXITSTATUS(st) : 100;
	}
	r.ns = (double)(now_ns() - t0);
	for (uint64_t took; read(slowest[0], &took, sizeof took) == (ssize_t)sizeof took;)
		r.slowest_ns = std::max(r.slowest_ns, (double)took);
	close(slowest[0]);
	return r;
}

/* ---- the system calls of a crowd, counted ---- */

/* A counter run around a crowd: its command, which writes to log, and
 * its reader, which gives the calls by name from that log ("total" for all
 * of them).  strace -f -c stops the processes at
 * every call, so they run many times slower than they do; perf stat
 * counts the kernel's own event for every call entered and leaves them at
 * full speed. */
struct Counter {
	const char *tool;
	std::string command, log;
	void (*read)(const std::string &log, std::map<std::string, long> *calls);
};

static void strace_counts(const std::string &log, std::map<std::string, long> *calls)
{
	for (const std::string &line : lines_of(read_file(log))) {
		char name[64];
		double pct, secs;
		long usecs, count;
		if (sscanf(line.c_str(), "%lf %lf %ld %ld", &pct, &secs, &usecs, &count) == 4
		    && sscanf(line.c_str() + line.find_last_of(' ') + 1, "%63s", name) == 1)
			(*calls)[name] = count;
	}
}

/* perf stat -x, lines: the count, its unit, the event */
static void perf_counts(const std::string &log, std::map<std::string, long> *calls)
{
	for (const std::string &line : lines_of(read_file(log))) {
		size_t unit = line.find(','), event = unit == std::string::npos ? unit : line.find(',', unit + 1);
		if (event == std::string::npos || line[0] < '0' || line[0] > '9')
			continue;
		long count = atol(line.c_str());
		std::string e = line.substr(event + 1, line.find(',', event + 1) - event - 1);
		if (e == "raw_syscalls:sys_enter")
			(*calls)["total"] = count;
		else if (e.rfind("syscalls:sys_enter_", 0) == 0)
			(*calls)[e.substr(19)] = count;
	}
}

static std::string self_path(void)
{
	char self[4096];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	if (n <= 0)
		die("cannot find this program");
	self[n] = 0;
	return self;
}

/* calls by name over every process of a counted crowd; its changes that
 * failed or were lost added to *bad */
static std::map<std::string, long> counted_calls(const Counter &counter, bool kit, const char *file,
                                                 int changes, int *bad)
{
	std::string cmd = counter.command + " '" + self_path() + "' --crowd " + (kit ? "kit" : "lock")
	                + " '" + file + "' " + std::to_string(changes);
	int st = system(cmd.c_str());
	if (st < 0 || !WIFEXITED(st) || WEXITSTATUS(st) > 100)
		die("the counted crowd failed");
	*bad += WEXITSTATUS(st);
	std::map<std::string, long> calls;
	counter.read(counter.log, &calls);
	return calls;
}

/* what a change costs in system calls: the calls of a crowd making
 * changes less those of one making none, a change, in all and by name; the
 * sleeps and yields of the crowd making changes */
struct Calls { double total, sleeps, yields; int bad; std::string most; };

static Calls calls_a_change(const Counter &counter, bool kit, const char *file, int changes)
{
	Calls c = { 0, 0, 0, 0, "" };
	std::map<std::string, long> busy = counted_calls(counter, kit, file, changes, &c.bad);
	std::map<std::string, long> idle = counted_calls(counter, kit, file, 0, &c.bad);
	const double all = (double)PROCS * changes;
	c.total = (double)(busy["total"] - idle["total"]) / all;
	c.sleeps = (double)(busy["nanosleep"] + busy["clock_nanosleep"]);
	c.yields = (double)busy["sched_yield"];
	std::vector<std::pair<double, std::string>> by_name;
	for (auto &e : busy) {
		double each = (double)(e.second - idle[e.first]) / all;
		if (e.first != "total" && each >= 0.005)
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

/* the row of a counter's figure, kit beside the least change */
static void calls_row(const char *what, const Counter &counter, int changes, const Calls &kit,
                      const Calls &lock)
{
	row("| %s, %d changes a process, counted by `%s`: system calls a change, and the sleeps "
	    "(nanosleep) and yields in all | %.2f%s%s%s; %.0f sleeps, %.0f yields; %d failed or lost "
	    "| the same processes with F_OFD_SETLKW, pread, pwrite and the unlock: %.2f | %.2fx "
	    "| no sleep, no yield, none failed | %s |\n",
	    what, changes, counter.tool, kit.total, kit.most.empty() ? "" : " (", kit.most.c_str(),
	    kit.most.empty() ? "" : ")", kit.sleeps, kit.yields, kit.bad, lock.total,
	    lock.total > 0 ? kit.total / lock.total : 0,
	    verdict(!kit.sleeps && !kit.yields && !kit.bad && !lock.bad));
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
	double kit_slowest = 0, lock_slowest = 0;
	int bad = 0;
	for (int run = 0; run < RUNS; run++) {
		for (bool kit : { run % 2 == 0, run % 2 != 0 }) {
			CrowdRun r = crowd(kit, file, CHANGES);
			(kit ? kit_ns : lock_ns).push_back(r.ns / ((double)PROCS * CHANGES));
			double &slowest = kit ? kit_slowest : lock_slowest;
			slowest = std::max(slowest, r.slowest_ns);
			bad += r.bad;
		}
	}
	bool unchanged = read_file(h.node_file) == before;   /* every bit flipped an even number of times */
	double tk = median(kit_ns), tl = median(lock_ns);
	const char *what = "Node record changed by 16 processes at once, each change `getnodedat` with its "
	                   "lock and `putnodedat`";
	row("| %s, %d changes a process: time a change, median of %d (the slowest locked read) "
	    "| %.2f µs (%s; %d failed or lost) | the same processes each taking the record's lock with "
	    "F_OFD_SETLKW, reading and writing its 15 bytes and letting go: %.2f µs (%s) | %.2fx "
	    "| within 2x | %s |\n", what, CHANGES, RUNS, tk / 1e3, ms_text(kit_slowest).c_str(), bad,
	    tl / 1e3, ms_text(lock_slowest).c_str(), tk / tl, verdict(!bad && unchanged && tk <= 2 * tl));
	std::string strace = on_path("strace"), perf = on_path("perf"), log = h.root + "calls.log";
	const struct { std::string path; Counter counter; int changes; } counters[] = {
		{ strace, { "strace -f -c", strace + " -f -c -o " + log, log, strace_counts }, TRACED_CHANGES },
		{ perf, { "perf stat", perf + " stat -x, -e raw_syscalls:sys_enter -e syscalls:sys_enter_nanosleep"
		                       " -e syscalls:sys_enter_clock_nanosleep -e syscalls:sys_enter_sched_yield"
		                       " -o " + log + " --", log, perf_counts }, CHANGES },
	};
	for (auto &c : counters) {
		if (c.path.empty()) {
			row("| %s: system calls a change, counted by `%s` | not measured: %s is missing | | | "
			    "no sleep, no yield, none failed | **not measured** |\n", what, c.counter.tool,
			    c.counter.tool);
			continue;
		}
		Calls kit = calls_a_change(c.counter, true, file, c.changes);
		Calls lock = calls_a_change(c.counter, false, file, c.changes);
		printf("%s: kit %.2f calls a change (%s), %.0f sleeps, %.0f yields; lock %.2f (%s)\n",
		       c.counter.tool, kit.total, kit.most.c_str(), kit.sleeps, kit.yields, lock.total,
		       lock.most.c_str());
		calls_row(what, c.counter, c.changes, kit, lock);
	}
	rm_rf(h.root);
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
