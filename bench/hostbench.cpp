/* hostbench.cpp - the built door on a host of 250 nodes in use, each figure
 * measured beside its reference in the same run, in these stages:
 *
 *   many      64 doors idle at the file name prompt at once, each on a node
 *             and a pty of its own, 5 s: their processor time and wake-ups
 *             together, beside 64 poll loops sleeping to one distant
 *             deadline (sleeper)
 *   whos      the system calls of who is on line (Ctrl-U at the menu) over
 *             the 250 nodes, counted with strace, a node, beside one read
 *             of the node file and one per name
 *   calls     the system calls from exec to the write of the first prompt,
 *             counted with strace, beside those of a program that only
 *             exits (noop)
 *   eof       the bytes the door shows when its input is a pipe holding "Q"
 *             and its end at once, beside the same input held open 0.5 s
 *   stalled   SIGHUP to exit of a door flooding a caller who reads nothing,
 *             beside SIGHUP to exit of a door idle at a prompt, on its own
 *             pty and on streams it cannot reopen (another user's pty or
 *             pipe, no /proc); then the seconds from the last byte such a
 *             caller took to the door letting him go, beside the minute
 *   crowd     16, 64 and 96 doors delivering to one uploader at once while
 *             a host's poller empties his message file and two record
 *             flippers work (hostkit's crowd): notices lost and the time
 *             from the reason to the last exit, beside one door alone
 *
 *   hostbench --door PATH --noop PATH --sleeper PATH [--rows FILE]
 *             [--notes FILE] [--keep] [--only NAMES]
 *
 * --only runs the stages it names ("eof,stalled"), all of them without it.
 * Rows of the results table go to the rows file, the system calls counted
 * by name to the notes file (both appended), a log of what was measured
 * to standard output.  Everything runs in a temporary host tree under /tmp
 * (hostkit's) that is removed at the end. */
#include "doorrun.h"
#include "crowd.h"
#include "benchkit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

enum { NODES = 250, MANY = 64, IDLE_MS = 5000, FLOOD_KEYS = 40, HANGUPS = 5 };
static const char CTRL_U[] = "\x15";

/* ---- the host tree ---- */

static HostTree h;
static std::string reasons;

static std::string caller(int n)
{
	char name[32];
	snprintf(name, sizeof name, "Caller %03d", n);
	return name;
}

static std::string node_path(int n)
{
	return h.root + "node" + std::to_string(n) + "/";
}

/* 250 nodes, user n on line on node n at the main menu, and a drop file
 * for each of the first MANY nodes: a system operator on a screen of 0
 * rows, so no list pauses for a key */
static void make_tree(void)
{
	std::vector<node_t> nodes;
	std::vector<std::string> users;
	for (int n = 1; n <= NODES; n++) {
		nodes.push_back(in_use((uint16_t)n));
		users.push_back(caller(n));
	}
	DropSpec d;
	d.rows = "0";
	d.user_name = caller(1);
	h = make_door_host(nodes, users, d);
	reasons = reasons_path(h);
	d.ctrl_dir = h.ctrl_dir;
	d.data_dir = h.data_dir;
	d.sys_nodes = std::to_string(NODES);
	for (int n = 2; n <= MANY; n++) {
		d.node_num = d.user_number = std::to_string(n);
		d.user_name = caller(n);
		if (!write_file(node_path(n) + "xtrn.dat", drop_file(d)))
			die("cannot write a drop file");
	}
}

static std::vector<std::string> door_argv(const char *arg2)
{
	return { drv.door, reasons, arg2 };
}

/* argv after strace writing its log to log: one process, descriptors with
 * their paths, other bytes than printable ASCII in hex */
static std::vector<std::string> traced(const std::string &log, const std::vector<std::string> &argv)
{
	std::vector<std::string> a = { drv.strace, "-qq", "-y", "-x", "-s", "8", "-o", log };
	a.insert(a.end(), argv.begin(), argv.end());
	return a;
}

static bool have_strace(const char *figure, const char *target)
{
	if (!drv.strace.empty())
		return true;
	row("| %s | not measured: strace is missing | | | %s | **not measured** |\n", figure, target);
	return false;
}

/* ---- many ---- */

static void bench_many(void)
{
	printf("many: %d doors at the file name prompt and %d poll loops, %d ms\n", MANY, MANY, IDLE_MS);
	std::vector<Pty> doors, sleepers;
	doors.reserve(MANY);
	sleepers.reserve(MANY);
	for (int n = 1; n <= MANY; n++)
		doors.push_back(start_on_pty(door_argv("/D"), node_path(n)));
	for (auto &d : doors)
		if (!pty_wait_for(d, FILE_PROMPT, 10000))
			die("a door never showed the file name prompt");
	for (int n = 1; n <= MANY; n++)
		sleepers.push_back(start_on_pty({ drv.sleeper }, h.node_dir));
	std::vector<Pty *> all;
	std::vector<pid_t> door_pids, sleeper_pids;
	for (auto &d : doors) {
		all.push_back(&d);
		door_pids.push_back(d.pid);
	}
	for (auto &s : sleepers) {
		all.push_back(&s);
		sleeper_pids.push_back(s.pid);
	}
	quiet_all(all, 300);
	auto l = loads_over({ door_pids, sleeper_pids }, all, IDLE_MS);
	for (Pty *p : all)
		pty_close(*p);
	row("| %d doors idle at the file name prompt at once, %d s (share of one core, wake-ups a "
	    "second, together) | %.3f%%, %.1f wake-ups/s | %d poll loops sleeping to one 180 s deadline: "
	    "%.3f%%, %.1f/s | %+.3f%% over them | under 0.1%% of one core together | %s |\n",
	    MANY, IDLE_MS / 1000, l[0].share, l[0].wakeups, MANY, l[1].share, l[1].wakeups,
	    l[0].share - l[1].share, verdict(l[0].share < 0.1));
}

/* ---- whos ---- */

/* The calls after the read that takes the Ctrl-U up to the next wait for a
 * key: a ppoll that is not a wait for the caller to take more output. */
static std::vector<std::string> calls_of_ctrl_u(const std::vector<std::string> &log)
{
	std::vector<std::string> calls;
	size_t i = 0;
	while (i < log.size() && !(call_name(log[i]) == "read" && log[i].find("</dev/pts/") != std::string::npos
	                           && log[i].find("\"\\x15\"") != std::string::npos))
		i++;
	for (i++; i < log.size(); i++) {
		std::string c = call_name(log[i]);
		if (c == "ppoll" && log[i].find("POLLOUT") == std::string::npos)
			return calls;
		if (!c.empty())
			calls.push_back(c);
	}
	return {};                             /* no Ctrl-U, or no wait after it */
}

static void bench_whos(void)
{
	const char *figure = "Who is on line (Ctrl-U at the menu), 250 nodes in use: system calls a node";
	if (!have_strace(figure, "at most 8 a node"))
		return;
	printf("whos: Ctrl-U at the menu under strace, %d nodes in use\n", NODES);
	std::string log = h.root + "whos.log";
	Pty p = start_on_pty(traced(log, door_argv("X")), h.node_dir);
	if (pty_answer(p, answer("", caller(2) + "\r", CTRL_U)) < 2)
		die("the door never showed the menu under strace");
	char last[16];
	snprintf(last, sizeof last, "Node %d: ", NODES);
	if (!pty_wait_for(p, last, 10000))
		die("the list of who is on line never reached the last node");
	pty_quiet(p, 200);
	send(p, "Q");
	int code = pty_wait_exit(p, 10000);
	pty_close(p);
	if (code != 0)
		die("the door did not end with code 0 after Q");
	auto calls = calls_of_ctrl_u(lines_of(read_file(log)));
	if (calls.empty())
		die("no calls found between the Ctrl-U and the next wait for a key");
	double per_node = (double)calls.size() / NODES, ref = (1.0 + NODES) / NODES;
	note("- Who is on line, %zu calls for %d nodes: %s.\n", calls.size(), NODES,
	     call_breakdown(calls).c_str());
	row("| %s | %.2f (%zu calls) | one pread of the node file and one per name: %.2f (%d calls) "
	    "| %.2fx | at most 8 a node | %s |\n",
	    figure, per_node, calls.size(), ref, 1 + NODES, per_node / ref, verdict(per_node <= 8));
}

/* ---- calls ---- */

/* The calls of a log up to the first write to the terminal (all of them
 * when there is none). */
static std::vector<std::string> calls_to_first_write(const std::vector<std::string> &log)
{
	std::vector<std::string> calls;
	for (auto &line : log) {
		std::string c = call_name(line);
		if (c.empty())
			continue;
		calls.push_back(c);
		if (c == "write" && line.find("</dev/pts/") != std::string::npos)
			break;
	}
	return calls;
}

static void bench_calls(void)
{
	const char *figure = "Start-up: system calls from exec to the write of the first prompt";
	if (!have_strace(figure, "about half of 108: at most 54"))
		return;
	printf("calls: the door to its first prompt and noop to its exit, under strace\n");
	std::string log = h.root + "start.log", noop_log = h.root + "noop.log";
	Pty p = start_on_pty(traced(log, door_argv("/D")), h.node_dir);
	if (!pty_wait_for(p, FILE_PROMPT, 10000))
		die("the door never showed the file name prompt under strace");
	send(p, "\r");                         /* an empty name: Aborted!, then a key */
	if (!pty_wait_for(p, "Aborted!", 5000))
		die("the door did not take the empty file name");
	pty_quiet(p, 50);
	send(p, " ");
	int code = pty_wait_exit(p, 10000);
	pty_close(p);
	Pty q = start_on_pty(traced(noop_log, { drv.noop }), h.node_dir);
	int noop_code = pty_wait_exit(q, 10000);
	pty_close(q);
	if (code != 1 || noop_code != 0)
		die("the traced runs did not end as they should");
	auto door = calls_to_first_write(lines_of(read_file(log)));
	auto noop = calls_to_first_write(lines_of(read_file(noop_log)));
	note("- Start-up, %zu calls: %s.\n", door.size(), call_breakdown(door).c_str());
	note("- The program that only exits, %zu calls: %s.\n", noop.size(), call_breakdown(noop).c_str());
	row("| %s | %zu | a program that only exits: %zu | %.1fx (+%zu) | about half of 108: at most 54 "
	    "| %s |\n", figure, door.size(), noop.size(), (double)door.size() / (double)noop.size(),
	    door.size() - noop.size(), verdict(door.size() <= 54));
}

/* ---- eof ---- */

struct PipeRun { std::string out; int code; };

/* The door with its input a pipe that holds input, and its output a pipe;
 * the input ends at once, or after hold_ms. */
static PipeRun run_piped(const std::string &input, int hold_ms)
{
	int in[2], out[2];
	if (pipe(in) != 0 || pipe(out) != 0)
		die("pipe failed");
	if (write(in[1], input.data(), input.size()) != (ssize_t)input.size())
		die("cannot fill the input pipe");
	if (!hold_ms)
		close(in[1]);
	auto argv = door_argv("/D");
	auto env = door_env(h.node_dir);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 2);
		for (int fd = 3; fd < 64; fd++)
			close(fd);
		std::vector<char *> a, e;
		for (auto &s : argv)
			a.push_back(&s[0]);
		a.push_back(nullptr);
		for (auto &s : env)
			e.push_back(&s[0]);
		e.push_back(nullptr);
		execve(a[0], a.data(), e.data());
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	PipeRun r;
	uint64_t release = now_ns() + (uint64_t)hold_ms * 1000000ull, end = now_ns() + 10000000000ull;
	for (;;) {
		if (hold_ms && now_ns() >= release) {
			close(in[1]);
			hold_ms = 0;
		}
		if (now_ns() >= end) {
			kill(pid, SIGKILL);
			break;
		}
		struct pollfd pf = { out[0], POLLIN, 0 };
		if (poll(&pf, 1, 10) <= 0)
			continue;
		char buf[4096];
		ssize_t got = read(out[0], buf, sizeof buf);
		if (got <= 0)
			break;
		r.out.append(buf, (size_t)got);
	}
	if (hold_ms)
		close(in[1]);
	close(out[0]);
	int st;
	waitpid(pid, &st, 0);
	r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return r;
}

static void bench_eof(void)
{
	printf("eof: \"Q\" in a pipe that ends at once, and held open 0.5 s\n");
	PipeRun now = run_piped("Q", 0), held = run_piped("Q", 500);
	size_t differ = 0;
	while (differ < now.out.size() && differ < held.out.size() && now.out[differ] == held.out[differ])
		differ++;
	bool same = now.out == held.out;
	std::string how = same ? "the same bytes" : "differ from byte " + std::to_string(differ);
	row("| End of input: the bytes the door shows when its input is a pipe holding \"Q\" and its end "
	    "at once | %zu bytes, exit %d | the input held open 0.5 s first: %zu bytes, exit %d | %s "
	    "| nothing lost: the same bytes | %s |\n",
	    now.out.size(), now.code, held.out.size(), held.code, how.c_str(), verdict(same));
}

/* ---- stalled ---- */

/* Milliseconds from a SIGHUP to the door's exit, reading nothing meanwhile;
 * -1 when it has not ended within 15 s (it is then killed). */
static double hangup_ms(Pty &p)
{
	uint64_t t0 = now_ns();
	kill(p.pid, SIGHUP);
	for (;;) {
		int st;
		if (waitpid(p.pid, &st, WNOHANG) == p.pid) {
			p.status = st;
			return (double)(now_ns() - t0) / 1e6;
		}
		if (now_ns() - t0 > 15000000000ull)
			return -1;                 /* pty_close kills it */
		usleep(200);
	}
}

/* The ways a host may give the door its stream: a pty the door reopens as
 * its own, and three it cannot (another user's pty or pipe, no /proc),
 * which it writes as the host gave them, its writes cut short. */
struct Setup { const char *name; int how; bool pipe; };
static const Setup setups[] = {
	{ "its own pty", 0, false },
	{ "a pty of another user", PTY_AS_NOBODY, false },
	{ "a pipe of another user", PTY_AS_NOBODY, true },
	{ "a pty, no /proc", PTY_NO_PROC, false },
};

static const char *cannot_run(const Setup &s)
{
	if ((s.how & PTY_AS_NOBODY) && geteuid() != 0)
		return "not measured: only root can run the door as another user";
	if ((s.how & PTY_NO_PROC) && !proc_can_be_hidden())
		return "not measured: no mount namespace can be made here";
	return nullptr;
}

static Pty start_setup(const Setup &s)
{
	if (s.pipe)
		return pipe_spawn(door_argv("X"), door_env(h.node_dir), s.how);
	return start_on_pty(door_argv("X"), h.node_dir, s.how);
}

/* The door at the uploader prompt (on a pipe, nothing is read: a moment
 * for it to get there) */
static void to_prompt(Pty &p, const Setup &s)
{
	if (s.pipe)
		usleep(300000);
	else if (!pty_wait_for(p, USER_PROMPT, 5000))
		die("the door never asked for the uploader");
	else
		pty_quiet(p, 50);
}

/* A door that has written the flood's first bytes and then nothing more
 * for 1.5 s: the caller's stream takes no more (a write the door cuts
 * short tells what it moved a second after it began).  Gives the bytes it wrote
 * (the write count of /proc/PID/io, files included) and in *last when it
 * last wrote. */
static long flood_until_stalled(Pty &p, const Setup &s, uint64_t *last)
{
	std::string keys(FLOOD_KEYS, CTRL_U[0]);
	if (write(s.pipe ? p.in_fd : p.fd, keys.data(), keys.size()) != (ssize_t)keys.size())
		die("cannot send the Ctrl-U keys");
	long wrote = -1;
	for (int stable = 0; stable < 150;) {
		usleep(10000);
		long now = proc_field(p.pid, "wchar", "io");
		if (now != wrote)
			*last = now_ns();
		stable = now == wrote ? stable + 1 : 0;
		wrote = now;
	}
	return wrote;
}

/* SIGHUP to exit, HANGUPS times, of a door flooding a caller who reads
 * nothing (stalled) and of one idle at the prompt */
static void hangups(const Setup &s, std::vector<uint64_t> *stalled, std::vector<uint64_t> *idle,
                    long *wrote, bool *all_ended)
{
	for (int i = 0; i < HANGUPS; i++) {
		for (int flood = 1; flood >= 0; flood--) {
			Pty p = start_setup(s);
			to_prompt(p, s);
			uint64_t last;
			if (flood)
				*wrote = flood_until_stalled(p, s, &last);
			if (p.status >= 0 || waitpid(p.pid, nullptr, WNOHANG) != 0)
				die("the door ended before the hang-up");
			double ms = hangup_ms(p);
			*all_ended = *all_ended && ms >= 0;
			(flood ? stalled : idle)->push_back((uint64_t)((ms < 0 ? 15000 : ms) * 1e6));
			pty_close(p);
		}
	}
}

static void bench_hangups(const Setup &s)
{
	if (const char *why = cannot_run(s)) {
		row("| A caller who stops reading, on %s: SIGHUP to exit | %s | | | within 1 s | **not "
		    "measured** |\n", s.name, why);
		return;
	}
	std::vector<uint64_t> stalled, idle;
	long wrote = 0;
	bool all_ended = true;
	hangups(s, &stalled, &idle, &wrote, &all_ended);
	double s50 = percentile(stalled, 0.5), s_max = percentile(stalled, 1.0);
	double i50 = percentile(idle, 0.5);
	row("| A caller who stops reading, on %s (%d Ctrl-U lists of %d nodes sent): SIGHUP to exit, "
	    "median of %d | %s (slowest %s%s; stalled after %ld KB) | SIGHUP to exit at an idle prompt: "
	    "%s | %+.1f ms | within 1 s (every run) | %s |\n",
	    s.name, FLOOD_KEYS, NODES, HANGUPS, ms_text(s50).c_str(), ms_text(s_max).c_str(),
	    all_ended ? "" : ", killed after 15 s", wrote / 1024, ms_text(i50).c_str(),
	    (s50 - i50) / 1e6, verdict(all_ended && s_max < 1e9));
}

/* Every setup's door flooding a caller who then never reads, all at once:
 * the seconds from the last byte the stream took to the door's exit,
 * beside the minute a caller may take nothing */
static void bench_letgo(void)
{
	std::vector<const Setup *> run;
	std::vector<Pty> doors;
	std::vector<uint64_t> last;
	for (auto &s : setups) {
		if (const char *why = cannot_run(s)) {
			row("| A caller who stops reading, on %s: from the last byte taken to the exit | %s | | "
			    "| 60 s | **not measured** |\n", s.name, why);
			continue;
		}
		run.push_back(&s);
		doors.push_back(start_setup(s));
	}
	for (size_t i = 0; i < run.size(); i++)
		to_prompt(doors[i], *run[i]);
	for (size_t i = 0; i < run.size(); i++) {
		uint64_t at = 0;
		flood_until_stalled(doors[i], *run[i], &at);
		last.push_back(at);
	}
	std::vector<double> gone(run.size(), -1);
	std::vector<int> codes(run.size(), -1);
	uint64_t give_up = now_ns() + 75000000000ull;
	for (size_t left = run.size(); left && now_ns() < give_up; usleep(10000))
		for (size_t i = 0; i < run.size(); i++) {
			int st;
			if (gone[i] >= 0 || waitpid(doors[i].pid, &st, WNOHANG) != doors[i].pid)
				continue;
			doors[i].status = st;
			codes[i] = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
			gone[i] = (double)(now_ns() - last[i]) / 1e9;
			left--;
		}
	for (size_t i = 0; i < run.size(); i++) {
		bool met = gone[i] >= 59.5 && gone[i] <= 61.5 && codes[i] == 0;
		row("| A caller who stops reading, on %s: from the last byte the stream took to the exit "
		    "| %s | a minute without progress: 60 s | %.3fx | 60 s, exit 0 | %s |\n",
		    run[i]->name, gone[i] < 0 ? "not let go in 75 s" : (std::to_string(gone[i]).substr(0, 5)
		    + " s, exit " + std::to_string(codes[i])).c_str(), gone[i] < 0 ? 0.0 : gone[i] / 60.0,
		    verdict(met));
		pty_close(doors[i]);
	}
}

static void bench_stalled(void)
{
	printf("stalled: SIGHUP to exit, %d times flooding a caller who reads nothing and idle, on "
	       "each way the stream may come; then each let go after a minute\n", HANGUPS);
	if (geteuid() == 0 && system(("chmod -R a+rwX '" + h.root + "'").c_str()) != 0)
		die("cannot open the tree to another user");
	for (auto &s : setups)
		bench_hangups(s);
	bench_letgo();
}

/* ---- crowd ---- */

static void bench_crowd(void)
{
	printf("crowd: 16, 64 and 96 doors delivering at once, beside one door alone\n");
	CrowdResult alone = crowd_run(drv.door, 1);
	for (int doors : { 16, 64, 96 }) {
		CrowdResult r = crowd_run(drv.door, doors);
		bool whole = r.lost == 0 && r.shown_once == doors && r.misplaced == 0 && r.mark_follows_file;
		row("| %d doors delivering to one uploader at once (a host's poller, two record flippers) "
		    "| %d of %d lost, %d shown once; %.2f s from the reason to the last exit "
		    "| one door alone: %.2f s | %.2fx | none lost, every notice whole once | %s |\n",
		    doors, r.lost, doors, r.shown_once, r.seconds, alone.seconds,
		    alone.seconds > 0 ? r.seconds / alone.seconds : 0.0, verdict(whole));
	}
}

/* ---- main ---- */

int main(int argc, char **argv)
{
	driver_start(argc, argv, nullptr, "[--only many,whos,calls,eof,stalled,crowd]");
	make_tree();
	driver_run({ { "many", bench_many }, { "whos", bench_whos }, { "calls", bench_calls },
	             { "eof", bench_eof }, { "stalled", bench_stalled }, { "crowd", bench_crowd } },
	           h.root);
	return 0;
}
