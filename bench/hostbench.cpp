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
 *   keys      the system calls a key at the line editor, counted with
 *             strace, beside the three a key needs
 *   eof       the bytes the door shows when its input is a pipe holding "Q"
 *             and its end at once, beside the same input held open 0.5 s
 *   eofexit   the end of the door's input to its exit, the input ending at
 *             once and at a prompt, beside the exec to the exit of noop
 *   stalled   SIGHUP to exit of a door flooding a caller who reads nothing,
 *             beside SIGHUP to exit of a door idle at a prompt, on its own
 *             pty and on streams it cannot reopen (another user's pty or
 *             pipe, no /proc); then the seconds from the last byte such a
 *             caller took to the door letting him go, beside the minute
 *   crowd     16, 64 and 96 doors delivering to one uploader at once while
 *             a host's poller empties his message file and two record
 *             flippers work (hostkit's crowd): notices lost and the time
 *             from the reason to the last exit, beside one door alone
 *   deliver   the system calls of a whole run with /D that delivers a
 *             notice on a small host, counted with strace, each with what
 *             it is for, beside the least the run needs; the list goes to
 *             the file --calls names
 *
 *   hostbench --door PATH --noop PATH --sleeper PATH [--rows FILE]
 *             [--notes FILE] [--calls FILE] [--keep] [--only NAMES]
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
	if (!have_strace(figure, "at most 30 beyond a program that only exits"))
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
	size_t beyond = door.size() - noop.size();
	row("| %s | %zu (%zu beyond the program that only exits) | a program that only exits: %zu "
	    "| %.1fx (+%zu) | at most 30 beyond it | %s |\n", figure, door.size(), beyond, noop.size(),
	    (double)door.size() / (double)noop.size(), beyond, verdict(beyond <= 30));
}

/* ---- keys ---- */

enum { KEYS = 40 };

/* The calls from the read of the first of the keys to the read of the
 * last: all that each key but the last brings about, up to the next. */
static std::vector<std::string> calls_between_keys(const std::vector<std::string> &log)
{
	std::vector<std::string> calls;
	size_t i = 0, keys = 0;
	while (i < log.size() && !(call_name(log[i]) == "write" && log[i].find("</dev/pts/") != std::string::npos))
		i++;                               /* the banner and the prompt */
	for (i++; i < log.size() && keys < KEYS; i++) {
		std::string c = call_name(log[i]);
		if (c.empty())
			continue;
		if (c == "read" && log[i].find("</dev/pts/") != std::string::npos && ++keys == KEYS)
			break;
		if (keys)
			calls.push_back(c);
	}
	return keys == KEYS ? calls : std::vector<std::string>{};
}

static void bench_keys(void)
{
	const char *figure = "System calls a key at the line editor";
	if (!have_strace(figure, "3"))
		return;
	printf("keys: %d keys at the file name prompt under strace, each echo read before the next\n", KEYS);
	std::string log = h.root + "keys.log";
	Pty p = start_on_pty(traced(log, door_argv("/D")), h.node_dir);
	if (!pty_wait_for(p, FILE_PROMPT, 10000))
		die("the door never showed the file name prompt under strace");
	pty_quiet(p, 50);
	for (int k = 0; k < KEYS; k++) {
		/* a letter, then a backspace that takes it out again */
		size_t had = p.output.size();
		send(p, std::string(1, k % 2 ? '\b' : (char)('a' + k / 2 % 26)));
		while (p.output.size() == had)
			if (!pty_read(p, 5000))
				die("no echo within 5 s");
		pty_quiet(p, 5);
	}
	pty_close(p);
	auto calls = calls_between_keys(lines_of(read_file(log)));
	if (calls.empty())
		die("the keys were not all found in the trace");
	double each = (double)calls.size() / (KEYS - 1);
	note("- A key at the line editor, %zu calls for %d keys: %s.\n", calls.size(), KEYS - 1,
	     call_breakdown(calls).c_str());
	row("| %s (%d keys at the file name prompt, a letter and a backspace by turns, each echoed before "
	    "the next) | %.2f (%zu calls for %d keys) | the sleep, the read, the write: 3 | %.2fx | 3 "
	    "| %s |\n", figure, KEYS, each, calls.size(), KEYS - 1, each / 3, verdict(each <= 3.0));
}

/* ---- eof ---- */

struct PipeRun { std::string out; int code; double end_to_exit_ms; };

/* argv with its input a pipe that holds input, and its output a pipe read
 * to its end.  The input ends at once, before the program starts, or after
 * hold_ms, or as soon as the output shows release_on; the time is from its
 * end to the exit, found with waitpid. */
static PipeRun run_piped(const std::vector<std::string> &argv, const std::string &input,
                         int hold_ms, const std::string &release_on = "")
{
	int in[2], out[2];
	if (pipe(in) != 0 || pipe(out) != 0)
		die("pipe failed");
	if (write(in[1], input.data(), input.size()) != (ssize_t)input.size())
		die("cannot fill the input pipe");
	uint64_t ended = now_ns();
	if (!hold_ms)
		close(in[1]);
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
		for (auto s : argv)
			a.push_back(strdup(s.c_str()));
		a.push_back(nullptr);
		for (auto &s : env)
			e.push_back(strdup(s.c_str()));
		e.push_back(nullptr);
		execve(a[0], a.data(), e.data());
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	PipeRun r;
	uint64_t release = now_ns() + (uint64_t)hold_ms * 1000000ull, end = now_ns() + 10000000000ull;
	for (;;) {
		bool shown = !release_on.empty() && r.out.find(release_on) != std::string::npos;
		if (hold_ms && (now_ns() >= release || shown)) {
			ended = now_ns();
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
	r.end_to_exit_ms = (double)(now_ns() - ended) / 1e6;
	r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return r;
}

static void bench_eof(void)
{
	printf("eof: \"Q\" in a pipe that ends at once, and held open 0.5 s\n");
	PipeRun now = run_piped(door_argv("/D"), "Q", 0), held = run_piped(door_argv("/D"), "Q", 500);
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

/* ---- eofexit ---- */

enum { EOF_RUNS = 20 };

/* The end of the caller's input to the door's exit, beside the exec to the
 * exit of a program that only exits, runs taken in turn: the input holding
 * "Q" and its end at once (printf Q | quillet), and an input that ends at
 * the file name prompt. */
static void bench_eofexit(void)
{
	printf("eofexit: %d runs each of the input ending at once and at the prompt, and of noop\n",
	       EOF_RUNS);
	std::vector<uint64_t> at_once, at_prompt, noop;
	for (int i = 0; i < EOF_RUNS; i++) {
		at_once.push_back((uint64_t)(run_piped(door_argv("/D"), "Q", 0).end_to_exit_ms * 1e3));
		noop.push_back((uint64_t)(run_piped({ drv.noop }, "", 0).end_to_exit_ms * 1e3));
		PipeRun p = run_piped(door_argv("/D"), "", 10000, FILE_PROMPT);
		if (p.out.find(FILE_PROMPT) == std::string::npos)
			die("the door never showed the file name prompt on a pipe");
		at_prompt.push_back((uint64_t)(p.end_to_exit_ms * 1e3));
	}
	double n = percentile(noop, 0.5) / 1e3;
	const struct { const char *what; const std::vector<uint64_t> &runs; } rows_of[] = {
		{ "its input a pipe holding \"Q\" and its end at once (`printf Q \\| quillet`), exec to exit",
		  at_once },
		{ "its input a pipe that ends at the file name prompt, from the end to the exit", at_prompt },
	};
	for (auto &r : rows_of) {
		double d = percentile(r.runs, 0.5) / 1e3;
		row("| End of input to exit: the door with /D, %s, median of %d | %.2f ms | a program that only "
		    "exits, exec to exit: %.2f ms | %+.2f ms | within 2 ms of it | %s |\n",
		    r.what, EOF_RUNS, d, n, d - n, verdict(d - n <= 2.0));
	}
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

/* ---- deliver ---- */

/* A host like the demo's: four nodes, the operator on node 1 and the
 * uploader (user 7 of twelve, user 5 deleted) on line on node 2. */
static HostTree small;
static std::string small_reasons;
static const char SMALL_UPLOADER[] = "modem mouse";

static void make_small_tree(void)
{
	std::vector<std::string> users = { "Harbor Master", "Ada Byte", "Baud Rate", "Carrier Detect",
	                                    "", "Echo Plex", "Modem Mouse", "Null Modem", "Parity Bit",
	                                    "Ring Indicator", "Stop Bit", "Xon Xoff" };
	DropSpec d;
	d.user_name = users[0];
	small = make_door_host({ in_use(1), in_use(7), node_t{}, node_t{} }, users, d);
	small_reasons = reasons_path(small);
}

/* What each call of the run is for.  The rules are tried in turn, and the
 * first whose call (one of the names between bars) matches, whose text is
 * in the strace line, and that has not yet taken its most calls (0: no
 * limit) says why the call is made and whether the run needs it.  A call
 * no rule takes is counted as not needed and shown as one no rule
 * explains. */
struct CallRule { const char *calls, *text; int most, needed; const char *why; };
static const CallRule call_rules[] = {
	{ "execve", "", 1, 1, "the program starts" },
	{ "brk|arch_prctl|set_tid_address|set_robust_list|rseq|prlimit64|readlink|getrandom|mprotect",
	  "", 0, 1, "the C library's start, as in a program that only exits" },
	{ "poll", "", 1, 1, "which standard descriptors are open: one the host left closed is filled "
	  "before anything is opened" },
	{ "newfstatat", "(0</dev/pts", 1, 1, "what the caller's input is: a terminal, a pipe or a socket" },
	{ "openat", "/proc/self/fd/0", 1, 1, "the caller's terminal through a description of the "
	  "door's own that never blocks, the host's left as it is" },
	{ "newfstatat", "(1</dev/pts", 1, 1, "what the caller's output is: the same terminal, written "
	  "through the same description" },
	{ "ioctl", "TCGETS", 1, 1, "the terminal's settings, to put back at the end" },
	{ "rt_sigprocmask", "", 1, 1, "the session's signals, and SIGPIPE and SIGXFSZ, kept from acting "
	  "on the process" },
	{ "signalfd4", "", 1, 1, "the session's signals taken at the next wait from a descriptor" },
	{ "rt_sigaction", "SIGTSTP", 1, 1, "Ctrl-Z ignored once the terminal has its settings back: a "
	  "program that is only ending is not stopped" },
	{ "rt_sigaction", "", 7, 1, "a fault's handler, which gives the terminal back (one a signal)" },
	{ "ioctl", "TCSETS", 1, 1, "the terminal in raw mode" },
	{ "ioctl", "TCSETS", 1, 1, "the terminal's settings put back" },
	{ "openat|read|close", "xtrn.dat", 0, 1, "the drop file, opened, read whole and closed" },
	{ "newfstatat", "intrvelm.dat", 1, 1, "the host's newer modem status word, looked for in the "
	  "tree's case" },
	{ "newfstatat", "INTRVELM.DAT", 1, 1, "and in capitals: it may be in either" },
	{ "openat", "node.dab", 1, 1, "the node file, open for the whole run" },
	{ "newfstatat", ".dat>, \"\"", 0, 1, "only a regular file is read: a FIFO or a device would "
	  "hold the door" },
	{ "newfstatat", ".dab>, \"\"", 0, 1, "only a regular file is opened" },
	{ "newfstatat", "reasons.txt>", 0, 1, "only a regular file is read" },
	{ "openat|close", "name.dat", 0, 1, "the user index: at the start for its record width, later "
	  "for the uploader's number" },
	{ "flock", "name.dat", 0, 1, "the index's sharing lock (deny write), as the host's programs "
	  "take it" },
	{ "read", "name.dat>, \"\"", 0, 0, "the end of the index read again after a read that gave "
	  "less than it was asked for" },
	{ "read", "name.dat", 0, 1, "the first record, for the width; then the whole index, in one "
	  "read here" },
	{ "newfstatat", "data/\"", 1, 1, "the data directory, found as the kit finds it, for the "
	  "log's place" },
	{ "write", "</dev/pts", 0, 1, "a screen, an echo or the last bytes to the caller: one write "
	  "each" },
	{ "ppoll", "{tv_sec=0, tv_nsec", 0, 1, "a timed wait: the door's pauses between the dots it "
	  "shows while it delivers" },
	{ "ppoll", "", 0, 1, "a wait for a key, a limit or a signal" },
	{ "read", "</dev/pts", 0, 1, "the caller's keys" },
	{ "openat|read|close", "reasons.txt", 0, 1, "the reason list, opened, read whole and closed" },
	{ "openat", "0007.msg\", O_WRONLY|O_APPEND|O_NONBLOCK|O_NOFOLLOW|O_CLOEXEC)", 1, 1,
	  "the uploader's message file, tried whole in the tree's case" },
	{ "newfstatat", "msgs\"", 1, 1, "the message directory found in the tree's case, to look for "
	  "the file in the other case" },
	{ "openat", "0007.MSG", 1, 1, "the message file in capitals: one there in either case is "
	  "appended to" },
	{ "openat", "O_CREAT", 0, 1, "a file created for appending, never through a link" },
	{ "newfstatat", ".msg>", 0, 1, "only a regular file is written; then, once locked, the file "
	  "still there (one the host removed meanwhile is made again)" },
	{ "newfstatat", ".log>", 0, 1, "the same for the log" },
	{ "flock", "LOCK_EX", 0, 1, "the exclusive sharing lock, as the host's programs take the file" },
	{ "write", ".msg>", 1, 1, "the notice appended" },
	{ "fcntl", "F_RDLCK", 1, 1, "every node record locked for reading" },
	{ "pread64", ", 60, 0)", 1, 1, "and read at once: where the uploader is on line" },
	{ "fcntl", "l_len=60}", 1, 1, "and let go" },
	{ "fcntl", "F_WRLCK", 1, 1, "the uploader's node record locked for writing" },
	{ "pread64|pwrite64", ", 15, 15)", 2, 1, "read and written again with the mark that a "
	  "message waits" },
	{ "fcntl", "l_len=15}", 1, 1, "and let go" },
	{ "close", ".msg>", 1, 1, "the message file closed once the node is marked: its lock goes" },
	{ "read", "signalfd", 1, 1, "at the end, a signal that came after the last wait, which would "
	  "end the run as that signal" },
	{ "openat", "/etc/localtime", 1, 1, "the local time zone, for the log line's time" },
	{ "read", "zoneinfo", 1, 1, "and its rules read" },
	{ "newfstatat|lseek|read", "zoneinfo", 0, 0, "the C library looks at the zone file twice, "
	  "then seeks back and reads its second part again" },
	{ "close", "zoneinfo", 1, 1, "and closed" },
	{ "write", "quillet.log>", 1, 1, "the log line appended" },
	{ "close", "quillet.log>", 1, 1, "the log closed" },
	{ "exit_group", "", 1, 1, "the end" },
};

static bool rule_takes(const CallRule &r, const std::string &call, const std::string &line)
{
	std::string calls = std::string("|") + r.calls + "|";
	return calls.find("|" + call + "|") != std::string::npos && line.find(r.text) != std::string::npos;
}

/* the line as CALLS.md shows it: the tree's root as HOST/, the working
 * directory left out, bars escaped for the table, at most 110 characters */
static std::string shown_call(std::string line, const std::string &root)
{
	for (size_t at; (at = line.find(root)) != std::string::npos;)
		line.replace(at, root.size(), "HOST/");
	size_t cwd = line.find("AT_FDCWD<");
	if (cwd != std::string::npos)
		line.erase(cwd + 8, line.find('>', cwd) - cwd - 7);
	if (line.size() > 110)
		line = line.substr(0, 107) + "...";
	std::string out;
	for (char c : line)
		out += c == '|' ? std::string("\\|") : c == '`' ? std::string("'") : std::string(1, c);
	return out;
}

static std::string calls_path;             /* --calls: where the list goes */

/* The calls of the log classified by the rules, written as a table to
 * calls_path; gives how many the run needs. */
static size_t list_calls(const std::vector<std::string> &log, size_t *total)
{
	std::vector<int> taken(sizeof call_rules / sizeof *call_rules, 0);
	FILE *f = calls_path.empty() ? nullptr : fopen(calls_path.c_str(), "w");
	if (f)
		fprintf(f, "# The system calls of a whole delivering run\n\n"
		        "Written by `make bench` (bench/hostbench.cpp, stage deliver) from `strace -y` of the "
		        "door with `/D` on a host like the demo's: the operator on node 1 names a file, "
		        "gives Modem Mouse (user 7 of twelve, on line on node 2) as the uploader and picks "
		        "reason 1; the notice goes to his message file, node 2 is marked and the log line "
		        "is written.  Each call is shown with what it is for, and whether the run needs it: "
		        "the count of those it needs is the least the run can make.\n\n"
		        "| # | Call | Needed | What for |\n|---|---|---|---|\n");
	size_t needed = 0, n = 0;
	for (auto &line : log) {
		std::string call = call_name(line);
		if (call.empty())
			continue;
		const CallRule *rule = nullptr;
		for (size_t r = 0; r < taken.size() && !rule; r++)
			if ((!call_rules[r].most || taken[r] < call_rules[r].most)
			    && rule_takes(call_rules[r], call, line)) {
				taken[r]++;
				rule = &call_rules[r];
			}
		n++;
		needed += rule && rule->needed;
		if (f)
			fprintf(f, "| %zu | `%s` | %s | %s |\n", n, shown_call(line, small.root).c_str(),
			        !rule ? "**?**" : rule->needed ? "yes" : "**no**",
			        rule ? rule->why : "**no rule explains it**");
	}
	if (f) {
		fprintf(f, "\n%zu calls, of which the run needs %zu: %.2f times the least.\n", n, needed,
		        needed ? (double)n / (double)needed : 0.0);
		fclose(f);
	}
	*total = n;
	return needed;
}

static void bench_deliver(void)
{
	const char *figure = "System calls of a whole run with /D that delivers a notice";
	if (!have_strace(figure, "at most 1.5x the least"))
		return;
	make_small_tree();
	printf("deliver: a whole run with /D under strace, a notice delivered to user 7\n");
	std::string log = small.root + "deliver.log";
	Pty p = start_on_pty(traced(log, { drv.door, small_reasons, "/D" }), small.node_dir);
	if (pty_answer(p, answer("bigdemo.zip\r", std::string(SMALL_UPLOADER) + "\r", "1")) < 3)
		die("the door never showed the menu under strace");
	int code = pty_wait_exit(p, 10000);
	pty_close(p);
	if (code != 1 || read_file(small.msgs_dir + "0007.msg").empty())
		die("the delivering run did not deliver and end with code 1");
	size_t total, needed = list_calls(lines_of(read_file(log)), &total);
	if (!drv.keep)
		rm_rf(small.root);
	double ratio = needed ? (double)total / (double)needed : 0;
	row("| %s, on a host of 4 nodes and 12 users (the calls one by one: [CALLS.md](CALLS.md)) | %zu "
	    "| the least the run needs, call by call: %zu | %.2fx | at most 1.5x the least | %s |\n",
	    figure, total, needed, ratio, verdict(needed && ratio <= 1.5));
}

/* hostbench's own option */
static int own_option(const char *opt, const char *v)
{
	if (v && strcmp(opt, "--calls") == 0) {
		calls_path = v;
		return 2;
	}
	return 0;
}

/* ---- main ---- */

int main(int argc, char **argv)
{
	driver_start(argc, argv, own_option,
	             "[--calls FILE] [--only many,whos,calls,keys,eof,eofexit,stalled,crowd,deliver]");
	make_tree();
	driver_run({ { "many", bench_many }, { "whos", bench_whos }, { "calls", bench_calls },
	             { "keys", bench_keys }, { "eof", bench_eof }, { "eofexit", bench_eofexit },
	             { "stalled", bench_stalled },
	             { "crowd", bench_crowd },
	             { "deliver", bench_deliver } },
	           h.root);
	return 0;
}
