/* doorbench.cpp - the built door through pseudo-terminals, each figure
 * measured beside its reference in the same run, in these stages:
 *
 *   idle      processor time and wake-ups at a line-editor prompt and at
 *             the menu, 5 s each, beside a cat blocked in read and a poll
 *             loop sleeping to one distant deadline (sleeper), each on a
 *             pty of its own
 *   typing    key-to-echo latency over 200 keys sent one at a time at a
 *             line-editor prompt, beside a cat on a raw pty, key for key
 *   writes    write calls to the caller's terminal over a whole run
 *             (banner, prompts, menu, Q) counted with strace, against the
 *             bytes and against one write per screen and per key echo
 *   startup   exec to the first prompt, beside exec of a program that only
 *             exits (noop), runs taken in turn
 *   memory    peak resident memory of a whole run that looks up the last
 *             of 65,535 users and delivers the notice, beside noop's
 *
 *   doorbench --door PATH --noop PATH --sleeper PATH [--rows FILE] [--idle-seconds N]
 *             [--keys N] [--starts N] [--keep] [--only NAMES]
 *
 * --only runs the stages it names ("typing,writes"), all of them without
 * it.  Rows of the results table go to the rows file (appended), a log of
 * what was measured to standard output.  Everything runs in a temporary
 * host tree under /tmp (hostkit's) that is removed at the end. */
#include "doorrun.h"
#include "benchkit.h"
#include "benchusers.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <string>
#include <vector>

static const char UPLOADER[] = "zephyr quillfeather";   /* user 65,535, as typed */
static const char FILE_TYPED[] = "bigdemo.zip";

/* ---- settings ---- */

static std::string cat_bin;
static int idle_seconds = 5, key_count = 200, start_runs = 40;

/* ---- the host tree ---- */

static HostTree h;
static std::string reasons;

/* a system operator (level 99: no time limit) with ANSI colour on a
 * 24-line screen, the control and data directories named from the node
 * directory; user 1 on node 1, the last user on node 2 */
static void make_tree(void)
{
	DropSpec d;
	d.ctrl_dir = "../ctrl/";
	d.data_dir = "../data/";
	h = make_door_host({ in_use(1), in_use(BENCH_USERS), node_t{}, node_t{} }, bench_users(), d);
	reasons = reasons_path(h);
}

/* ---- programs on pseudo-terminals ---- */

/* argv on a pty of its own, with the environment a host gives the door */
static Pty start(const std::vector<std::string> &argv, int how = 0)
{
	return start_on_pty(argv, h.node_dir, how);
}

static std::vector<std::string> door_argv(const char *arg2)
{
	return { drv.door, reasons, arg2 };
}

/* ---- idle ---- */

/* The door, cat and the poll loop over the same window; gives their loads
 * in that order. */
static std::vector<Load> idle_window(Pty &door, Pty &cat, Pty &sleeper)
{
	pty_quiet(door, 200);
	quiet_all({ &cat, &sleeper }, 50);
	return loads_over({ { door.pid }, { cat.pid }, { sleeper.pid } }, { &door, &cat, &sleeper },
	                  idle_seconds * 1000);
}

static void idle_row(const char *where, const std::vector<Load> &l)
{
	const Load &d = l[0], &c = l[1], &s = l[2];
	row("| Idle at %s, %d s (share of one core, wake-ups a second) | %.3f%%, %.1f wake-ups/s "
	    "| cat blocked in read: %.3f%%, %.1f/s; a poll loop sleeping to one 180 s deadline: "
	    "%.3f%%, %.1f/s | %+.1f wake-ups/s, %+.3f%% over the poll loop "
	    "| at most 1 wake-up a second | %s |\n",
	    where, idle_seconds, d.share, d.wakeups, c.share, c.wakeups, s.share, s.wakeups,
	    d.wakeups - s.wakeups, d.share - s.share, verdict(d.wakeups <= 1.0));
}

static void bench_idle(void)
{
	printf("idle: %d s at the file name prompt, %d s at the menu\n", idle_seconds, idle_seconds);
	Pty door = start(door_argv("/D"));
	Pty cat = start({ cat_bin }, PTY_RAW);
	Pty sleeper = start({ drv.sleeper });
	if (!pty_wait_for(door, FILE_PROMPT, 5000))
		die("the door never showed the file name prompt");
	auto prompt = idle_window(door, cat, sleeper);
	send(door, std::string(FILE_TYPED) + "\r");
	if (!pty_wait_for(door, USER_PROMPT, 5000))
		die("the door never asked for the uploader");
	send(door, std::string(UPLOADER) + "\r");
	if (!pty_wait_for(door, MENU_END, 5000))
		die("the door never showed the menu");
	auto menu = idle_window(door, cat, sleeper);
	send(door, "Q");
	pty_wait_exit(door, 5000);
	pty_close(door);
	pty_close(cat);
	pty_close(sleeper);
	idle_row("a line-editor prompt", prompt);
	idle_row("the menu", menu);
}

/* ---- typing ---- */

/* Sends one key and gives the nanoseconds until the first byte of its echo;
 * then reads the rest of the echo so that none of it is taken for the next
 * key's. */
static uint64_t key_to_echo(Pty &p, char key)
{
	size_t had = p.output.size();
	uint64_t t0 = now_ns();
	send(p, std::string(1, key));
	while (p.output.size() == had)
		if (!pty_read(p, 2000))
			die("no echo within 2 s");
	uint64_t t1 = now_ns();
	pty_quiet(p, 3);
	return t1 - t0;
}

static void bench_typing(void)
{
	printf("typing: %d keys at the uploader prompt, each beside the same key to cat\n", key_count);
	Pty door = start(door_argv("X"));
	Pty cat = start({ cat_bin }, PTY_RAW);
	if (!pty_wait_for(door, USER_PROMPT, 5000))
		die("the door never asked for the uploader");
	pty_quiet(door, 100);
	pty_quiet(cat, 50);
	std::vector<uint64_t> d, c;
	for (int i = 0; i < key_count; i++) {
		/* a letter, then a backspace that takes it out again, so that the
		 * 30-character field never fills */
		char key = i % 2 ? '\b' : (char)('a' + (i / 2) % 26);
		if (i % 4 < 2) {
			d.push_back(key_to_echo(door, key));
			c.push_back(key_to_echo(cat, key));
		} else {
			c.push_back(key_to_echo(cat, key));
			d.push_back(key_to_echo(door, key));
		}
	}
	send(door, "\x03");    /* ends the entry; the door then waits at "Hit a key" */
	pty_close(door);
	pty_close(cat);
	double d50 = percentile(d, 0.5) / 1e3, d99 = percentile(d, 0.99) / 1e3;
	double c50 = percentile(c, 0.5) / 1e3, c99 = percentile(c, 0.99) / 1e3;
	row("| Key to echo at a line-editor prompt, %d keys, p50 | %.1f µs | cat on a raw pty: %.1f µs "
	    "| %.2fx | within 1.2x | %s |\n", key_count, d50, c50, d50 / c50,
	    verdict(d50 / c50 <= 1.2));
	row("| Key to echo at a line-editor prompt, %d keys, p99 | %.1f µs | cat on a raw pty: %.1f µs "
	    "| %.2fx | below 1 ms | %s |\n", key_count, d99, c99, d99 / c99, verdict(d99 < 1000));
}

/* ---- writes ---- */

/* Types text one key at a time, each key's echo read before the next. */
static void type_slowly(Pty &p, const char *text)
{
	for (const char *k = text; *k; k++) {
		size_t had = p.output.size();
		send(p, std::string(1, *k));
		while (p.output.size() == had)
			if (!pty_read(p, 5000))
				die("no echo within 5 s");
		pty_quiet(p, 30);
	}
}

struct WriteCount { long calls, bytes; };

/* write(2) calls to the caller's terminal in an strace -y log, whatever
 * descriptor of it the door writes through:
 * "write(5</dev/pts/3>, ""..., 249) = 249" */
static WriteCount count_writes(const std::string &log)
{
	WriteCount w = { 0, 0 };
	for (auto &line : lines_of(log)) {
		size_t eq = line.rfind(" = ");        /* strace pads before it */
		if (call_name(line) != "write" || line.find("</dev/pts/") == std::string::npos
		    || eq == std::string::npos)
			continue;
		long n = atol(line.c_str() + eq + 3);
		w.calls++;
		printf(" %ld", n);
		if (n > 0)
			w.bytes += n;
	}
	return w;
}

static void bench_writes(void)
{
	if (drv.strace.empty()) {
		row("| Output: write calls for a whole run | not measured: strace is missing | | | "
		    "one per screen and per key echo | **not measured** |\n");
		return;
	}
	printf("writes: a whole run under strace, keys typed one at a time\n");
	std::string log = h.root + "strace.log";
	std::vector<std::string> argv = { drv.strace, "-qq", "-y", "-s", "0", "-e", "trace=write",
	                                  "-o", log };
	auto door = door_argv("/D");
	argv.insert(argv.end(), door.begin(), door.end());
	Pty p = start(argv);
	if (!pty_wait_for(p, FILE_PROMPT, 10000))
		die("the door never showed the file name prompt under strace");
	pty_quiet(p, 100);
	type_slowly(p, FILE_TYPED);
	type_slowly(p, "\r");
	if (!pty_wait_for(p, USER_PROMPT, 5000))
		die("the door never asked for the uploader under strace");
	type_slowly(p, UPLOADER);
	type_slowly(p, "\r");
	if (!pty_wait_for(p, MENU_END, 5000))
		die("the door never showed the menu under strace");
	send(p, "Q");
	int code = pty_wait_exit(p, 10000);
	pty_close(p);
	if (code != 0)
		die("the door did not end with code 0 after Q");
	printf("write sizes:");
	WriteCount w = count_writes(read_file(log));
	printf("\n");
	/* the first screen (banner and file name prompt), one screen or echo
	 * for every key but the Q, and at the end the colours put back for the
	 * operator's shell (the menu leaves grey on black) */
	long keys = (long)(strlen(FILE_TYPED) + 1 + strlen(UPLOADER) + 1);
	long ideal = 1 + keys + 1;
	row("| Output: write calls to the caller's terminal for a whole run (banner, prompts, %ld keys, menu, Q) "
	    "| %ld writes for %ld bytes (%.0f bytes a write) | one per screen, per key echo and the parting reset: %ld "
	    "| %.2fx | one per screen and per key echo | %s |\n",
	    keys, w.calls, w.bytes, w.calls ? (double)w.bytes / (double)w.calls : 0.0, ideal,
	    (double)w.calls / (double)ideal, verdict(w.calls > 0 && w.calls <= ideal));
}

/* ---- start-up ---- */

static void bench_startup(void)
{
	printf("start-up: %d runs of the door to its first prompt and of noop to its exit, in turn\n",
	       start_runs);
	std::vector<uint64_t> d, n;
	for (int i = 0; i < start_runs; i++) {
		uint64_t t0 = now_ns();
		Pty p = start(door_argv("/D"));
		if (!pty_wait_for(p, FILE_PROMPT, 5000))
			die("the door never showed the file name prompt");
		d.push_back(now_ns() - t0);
		pty_close(p);

		t0 = now_ns();
		Pty q = start({ drv.noop });
		int st;
		waitpid(q.pid, &st, 0);
		n.push_back(now_ns() - t0);
		q.status = st;
		pty_close(q);
	}
	double dm = percentile(d, 0.5) / 1e6, nm = percentile(n, 0.5) / 1e6;
	row("| Start-up: exec to the first prompt, median of %d | %.2f ms | exec of a program that only exits: "
	    "%.2f ms | %.2fx (+%.2f ms) | within 3 ms of it | %s |\n",
	    start_runs, dm, nm, dm / nm, dm - nm, verdict(dm - nm < 3.0));
}

/* ---- peak memory ---- */

/* Runs argv traced, feeding it through drive once it has started; stops it
 * at its exit to read the high-water mark of its resident memory (VmHWM,
 * in kB).  Taken at the exit stop, the mark covers the whole run, and none
 * of it is the forked copy of this program that came before the exec. */
static long peak_kb(const std::vector<std::string> &argv, void (*drive)(Pty &), int *code)
{
	Pty p = start(argv, PTY_TRACED);
	int st;
	if (waitpid(p.pid, &st, 0) != p.pid || !WIFSTOPPED(st))
		die("the traced program did not stop at its exec");
	ptrace(PTRACE_SETOPTIONS, p.pid, nullptr, (void *)(long)PTRACE_O_TRACEEXIT);
	ptrace(PTRACE_CONT, p.pid, nullptr, nullptr);
	if (drive)
		drive(p);
	long kb = -1;
	uint64_t end = now_ns() + 20000000000ull;
	while (now_ns() < end) {
		pid_t r = waitpid(p.pid, &st, WNOHANG);
		if (r == p.pid && WIFSTOPPED(st)) {
			if ((st >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
				kb = proc_field(p.pid, "VmHWM");
				ptrace(PTRACE_DETACH, p.pid, nullptr, nullptr);
				break;
			}
			/* a signal on its way to the program: hand it on */
			ptrace(PTRACE_CONT, p.pid, nullptr, (void *)(long)WSTOPSIG(st));
			continue;
		}
		if (r == p.pid) {
			p.status = st;
			break;
		}
		pty_read(p, 10);
	}
	p.traced = false;
	*code = pty_wait_exit(p, 10000);
	pty_close(p);
	return kb;
}

static void deliver_to_last_user(Pty &p)
{
	if (pty_answer(p, answer("", std::string(UPLOADER) + "\r", "1")) < 2)
		die("the door never showed the menu");
	if (!pty_wait_for(p, "Found!", 5000))
		die("the door did not find user 65,535");
}

static void bench_memory(void)
{
	printf("memory: a whole run that delivers a notice to user 65,535, beside noop\n");
	int code;
	long door = peak_kb(door_argv("X"), deliver_to_last_user, &code);
	if (code != 1)
		die("the delivering run did not end with code 1");
	long msg_len = (long)read_file(h.msgs_dir + "65535.msg").size();
	if (msg_len <= 0)
		die("no notice in the message file of user 65,535");
	long noop = peak_kb({ drv.noop }, nullptr, &code);
	row("| Peak resident memory, a whole run delivering to user 65,535 | %.2f MiB (%ld kB) "
	    "| a program that only exits: %.2f MiB | %.2fx | below 4 MiB | %s |\n",
	    (double)door / 1024, door, (double)noop / 1024, noop > 0 ? (double)door / (double)noop : 0.0,
	    verdict(door > 0 && door < 4096));
}

/* ---- main ---- */

/* doorbench's own options */
static int own_option(const char *opt, const char *v)
{
	static const struct { const char *name; int *value; } own[] = {
		{ "--idle-seconds", &idle_seconds }, { "--keys", &key_count }, { "--starts", &start_runs },
	};
	for (auto &o : own)
		if (v && strcmp(opt, o.name) == 0) {
			*o.value = atoi(v);
			return 2;
		}
	return 0;
}

int main(int argc, char **argv)
{
	driver_start(argc, argv, own_option,
	             "[--idle-seconds N] [--keys N] [--starts N] [--only idle,typing,writes,startup,memory]");
	cat_bin = on_path("cat");
	if (cat_bin.empty())
		die("cat is not on PATH");
	make_tree();
	driver_run({ { "idle", bench_idle }, { "typing", bench_typing }, { "writes", bench_writes },
	             { "startup", bench_startup }, { "memory", bench_memory } }, h.root);
	return 0;
}
