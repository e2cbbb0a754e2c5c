/* benchkit.cpp - what the programs that drive the built door share. */
#include "benchkit.h"
#include "hosttree.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>

// Drives door processes on ptys for the measuring programs: it reads the options, runs the chosen
// stages, samples processes through /proc and prints the results. driver_start comes first, since
// it fills drv and opens rows and notes; driver_run then runs the stages and closes both streams,
// so row and note belong between the two. Either stream may be null, and the text then goes to
// standard output alone. Load figures come from two samples of the same processes, with the ptys
// read in between.
FILE *rows, *notes;

uint64_t now_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void die(const char *what)
{
	fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
	exit(1);
}

std::string on_path(const char *name)
{
	const char *path = getenv("PATH");
	std::string all = path ? path : "/usr/bin:/bin";
	size_t at = 0;
	while (at <= all.size()) {
		size_t end = all.find(':', at);
		if (end == std::string::npos)
			end = all.size();
		std::string cand = all.substr(at, end - at) + "/" + name;
		if (access(cand.c_str(), X_OK) == 0)
			return cand;
		at = end + 1;
	}
	return "";
}

Pty start_on_pty(const std::vector<std::string> &argv, const std::string &node_dir, int how)
{
	Pty p = pty_spawn(argv, door_env(node_dir), how);
	if (p.pid < 0)
		die("forkpty failed");
	return p;
}

void send(Pty &p, const std::string &bytes)
{
	if (!pty_send(p, bytes))
		die("cannot write to the pty");
}

static FILE *open_appending(const char *path)
{
	// Append mode keeps the rows already in the file, so several runs can add to one report.
	FILE *f = path ? fopen(path, "a") : nullptr;
	if (path && !f)
		die("cannot open the rows or notes file");
	return f;
}

Driver drv;

void driver_start(int argc, char **argv, int (*own)(const char *opt, const char *value),
                  const char *usage)
{
	const char *rows_path = nullptr, *notes_path = nullptr;
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
		const char **path = a == "--door" ? &drv.door : a == "--noop" ? &drv.noop
		                  : a == "--sleeper" ? &drv.sleeper : a == "--rows" ? &rows_path
		                  : a == "--notes" ? &notes_path : nullptr;
		int took = 0;
		if (path && v) {
			*path = v;
			took = 2;
		} else if (a == "--only" && v) {
			drv.only = v;
			took = 2;
		} else if (a == "--keep") {
			drv.keep = true;
			took = 1;
		} else if (own) {
			// The program's own handler returns how many arguments it used, or 0 for an option it
			// does not know, which leads to the usage text.
			took = own(argv[i], v);
		}
		if (!took) {
			fprintf(stderr, "usage: %s --door PATH --noop PATH --sleeper PATH [--rows FILE] "
			        "[--notes FILE] [--keep]\n       %s\n", program_invocation_short_name, usage);
			exit(2);
		}
		// The loop adds one itself: a pair such as --door PATH has took 2, so i moves on by 1 here
		// and by 1 there.
		i += took - 1;
	}
	if (!drv.door || !drv.noop || !drv.sleeper)
		die("--door, --noop and --sleeper are needed");
	drv.strace = on_path("strace");
	rows = open_appending(rows_path);
	notes = open_appending(notes_path);
	// With SIGPIPE ignored, a write to a closed pipe returns an error to the caller instead of
	// ending the program.
	signal(SIGPIPE, SIG_IGN);
}

void driver_run(const std::vector<Stage> &stages, const std::string &root)
{
	// Commas around both sides make only whole names match: with --only idle,keys the list is
	// ",idle,keys,", which holds ",keys," but not ",key,".
	for (auto &stage : stages)
		if (drv.only.empty() || ("," + drv.only + ",").find(std::string(",") + stage.name + ",")
		                        != std::string::npos)
			stage.run();
	if (drv.keep)
		printf("host tree kept at %s\n", root.c_str());
	else
		rm_rf(root);
	for (FILE *f : { rows, notes })
		if (f)
			fclose(f);
}

/* The scheduler's own count where the kernel keeps it, else user + system
 * time in clock ticks. */
uint64_t cpu_ns(pid_t pid)
{
	char path[64];
	snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
	std::string s = read_file(path);
	unsigned long long on_cpu;
	if (!s.empty() && sscanf(s.c_str(), "%llu", &on_cpu) == 1)
		return on_cpu;
	snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
	s = read_file(path);
	// The command name stands in parentheses and may itself hold spaces or a ')', so fields are
	// counted from the last one.
	size_t close_paren = s.rfind(')');
	if (close_paren == std::string::npos)
		return 0;
	/* fields after the name: state is field 3, utime 14 and stime 15 */
	unsigned long long ut = 0, st = 0;
	// Skips the parenthesis and the space after it, to stand on field 3; eleven steps over spaces
	// then reach field 14.
	const char *q = s.c_str() + close_paren + 2;
	for (int field = 3; field < 14 && q; field++) {
		q = strchr(q, ' ');
		if (q)
			q++;
	}
	if (!q || sscanf(q, "%llu %llu", &ut, &st) != 2)
		return 0;
	// At 100 ticks a second, one tick counts as 10,000,000 ns.
	return (ut + st) * (1000000000ull / (unsigned long long)sysconf(_SC_CLK_TCK));
}

long proc_field(pid_t pid, const char *field, const char *file)
{
	char path[64];
	snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, file);
	std::string s = read_file(path);
	std::string key = std::string(field) + ":";
	size_t at = s.find(key);
	// A search for voluntary_ctxt_switches also hits the tail of nonvoluntary_ctxt_switches; a hit
	// counts only at the start of a line.
	while (at != std::string::npos && at > 0 && s[at - 1] != '\n')
		at = s.find(key, at + 1);          /* a whole field name only */
	if (at == std::string::npos)
		return -1;
	return atol(s.c_str() + at + key.size());
}

/* One poll over every pty, reading what each sent; false when nothing came
 * within ms. */
static bool read_any(const std::vector<Pty *> &ptys, int ms)
{
	std::vector<struct pollfd> pf;
	for (Pty *p : ptys)
		pf.push_back({ p->fd, POLLIN, 0 });
	if (poll(pf.data(), pf.size(), ms) <= 0)
		return false;
	bool got = false;
	for (size_t i = 0; i < pf.size(); i++) {
		if (!(pf[i].revents & POLLIN))
			continue;
		char buf[4096];
		ssize_t r = read(pf[i].fd, buf, sizeof buf);
		if (r > 0) {
			ptys[i]->output.append(buf, (size_t)r);
			got = true;
		}
	}
	return got;
}

// Returns at the first wait of quiet_ms that brings no output. The limit is checked only between
// waits, so the last one may run past max_ms.
void quiet_all(const std::vector<Pty *> &ptys, int quiet_ms, int max_ms)
{
	uint64_t end = now_ns() + (uint64_t)max_ms * 1000000ull;
	while (now_ns() < end && read_any(ptys, quiet_ms))
		;
}

struct Sample { uint64_t cpu; long switches; };

// The result has the shape of groups, so [g][i] is the same process in both samples of loads_over.
static std::vector<std::vector<Sample>> sample(const std::vector<std::vector<pid_t>> &groups)
{
	std::vector<std::vector<Sample>> s;
	for (auto &g : groups) {
		s.emplace_back();
		for (pid_t pid : g)
			s.back().push_back({ cpu_ns(pid), proc_field(pid, "voluntary_ctxt_switches") });
	}
	return s;
}

std::vector<Load> loads_over(const std::vector<std::vector<pid_t>> &groups,
                             const std::vector<Pty *> &ptys, int ms)
{
	uint64_t t0 = now_ns();
	auto s0 = sample(groups);
	uint64_t end = t0 + (uint64_t)ms * 1000000ull;
	while (now_ns() < end)
		read_any(ptys, (int)((end - now_ns()) / 1000000ull) + 1);
	auto s1 = sample(groups);
	uint64_t t1 = now_ns();
	double window = (double)(t1 - t0);
	std::vector<Load> loads;
	for (size_t g = 0; g < groups.size(); g++) {
		Load l = { 0, 0 };
		for (size_t i = 0; i < groups[g].size(); i++) {
			// Percent of one processor, summed over the group: 20 ms of CPU time in a 2 s window
			// adds 1.
			l.share += (double)(s1[g][i].cpu - s0[g][i].cpu) / window * 100;
			l.wakeups += (double)(s1[g][i].switches - s0[g][i].switches) / (window / 1e9);
		}
		loads.push_back(l);
	}
	return loads;
}

// Picks the nearest rank without interpolating: five values and q 0.5 give 0.5 * 4 + 0.5 = 2.5, so
// index 2, the median. v must hold at least one value and q lie within 0 to 1; v is a copy, so
// sorting leaves the caller's order alone.
double percentile(std::vector<uint64_t> v, double q)
{
	std::sort(v.begin(), v.end());
	size_t at = (size_t)(q * (double)(v.size() - 1) + 0.5);
	return (double)v[at];
}

/* to standard output and to f */
static void tee(FILE *f, const char *fmt, va_list ap)
{
	// vprintf uses up ap, so the second print needs its own copy.
	va_list again;
	va_copy(again, ap);
	vprintf(fmt, ap);
	if (f) {
		vfprintf(f, fmt, again);
		fflush(f);
	}
	va_end(again);
}

void row(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	tee(rows, fmt, ap);
	va_end(ap);
}

void note(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	tee(notes, fmt, ap);
	va_end(ap);
}

const char *verdict(bool met)
{
	return met ? "met" : "**missed**";
}

std::string ms_text(double ns)
{
	char buf[32];
	snprintf(buf, sizeof buf, "%.1f ms", ns / 1e6);
	return buf;
}

// A final line feed adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		if (end == std::string::npos)
			end = text.size();
		lines.push_back(text.substr(at, end - at));
		at = end + 1;
	}
	return lines;
}

// Takes what stands before the first parenthesis of a strace line; signal (---) and exit (+++)
// lines are no calls and give an empty name.
std::string call_name(const std::string &line)
{
	size_t paren = line.find('(');
	if (paren == std::string::npos || line.compare(0, 3, "---") == 0
	    || line.compare(0, 3, "+++") == 0)
		return "";
	return line.substr(0, paren);
}

std::string call_breakdown(const std::vector<std::string> &calls)
{
	std::map<std::string, int> count;
	for (auto &c : calls)
		count[c]++;
	std::vector<std::pair<int, std::string>> by;
	// Negated counts make the ascending sort put the most frequent call first and equal counts in
	// name order: read, write, read becomes "read 2, write 1".
	for (auto &c : count)
		by.push_back({ -c.second, c.first });
	std::sort(by.begin(), by.end());
	std::string s;
	for (auto &b : by)
		s += (s.empty() ? "" : ", ") + b.second + " " + std::to_string(-b.first);
	return s;
}
