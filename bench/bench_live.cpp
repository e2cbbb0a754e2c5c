/* bench_live.cpp - live node messages (nodesync_live), a door of the kit's
 * waiting for a key at a prompt with them on, on a pty:
 *   - its wake-ups a second while nothing happens, beside a poll loop
 *     sleeping to one distant deadline (sleeper), over the same 5 s; and
 *     while another node's record is written ten times a second;
 *   - the time from a node message written for its node (the file, then
 *     the mark in its record, as putnmsg leaves them) to the message's
 *     first byte on the door's pty, beside the time from a key typed to
 *     its echo by cat on a raw pty, the least a byte on a pty can take.
 *
 *   bench_live --sleeper PATH [--rows FILE]
 *   bench_live --door              the door itself, as the bench runs it */
#include "benchkit.h"
#include "doorrun.h"

#include "pumo.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { IDLE_MS = 5000, PAGES = 20, WRITES_A_SECOND = 10 };

/* ---- the door ---- */

static int door(void)
{
	const char *node = getenv("VELMNODE");
	if (!node || setnodedir(node) < 0)
		return 99;
	initdata();
	nodesync_live(1);
	for (;;) {
		bputs("\r\nWaiting: ");
		if (getkey(0) == 'q')
			return 0;
	}
}

/* ---- the bench ---- */

static HostTree h;

static void send_page(int k)
{
	write_file(h.msgs_dir + "n001.msg", "page " + std::to_string(k) + "\r\n");
	write_nodes(h.node_file, { in_use(1, ACTION_MAIN_MENU, MISC_NODE_MSG), in_use(2) });
}

/* the loads of the door and the poll loop over IDLE_MS, another node's
 * record written `writes` times a second meanwhile */
static std::vector<Load> idle(Pty &door_pty, Pty &sleeper, int writes)
{
	if (!writes)
		return loads_over({ { door_pty.pid }, { sleeper.pid } }, { &door_pty, &sleeper }, IDLE_MS);
	pid_t writer = fork();
	if (writer == 0) {
		for (uint16_t a = 0;; a++) {
			node_t other = in_use(2, ACTION_READING_MAIL);
			other.aux = a;
			write_nodes(h.node_file, { in_use(1), other });
			usleep(1000000 / writes);
		}
	}
	auto l = loads_over({ { door_pty.pid }, { sleeper.pid } }, { &door_pty, &sleeper }, IDLE_MS);
	reap(writer, true);
	return l;
}

/* the time to the page's first byte on the door's pty, PAGES times */
static std::vector<uint64_t> page_times(Pty &door_pty)
{
	std::vector<uint64_t> took;
	for (int k = 0; k < PAGES; k++) {
		pty_quiet(door_pty, 20);
		size_t from = door_pty.output.size();
		uint64_t t0 = now_ns();
		send_page(k);
		std::string want = "page " + std::to_string(k);
		while (door_pty.output.find(want, from) == std::string::npos)
			if (!pty_read(door_pty, 2000))
				die("a page never reached the door's screen");
		took.push_back(now_ns() - t0);
	}
	return took;
}

/* a key to its echo by cat on a raw pty, PAGES times */
static std::vector<uint64_t> echo_times(void)
{
	Pty cat = pty_spawn({ "/bin/cat" }, { "PATH=/usr/bin:/bin" }, PTY_RAW);
	std::vector<uint64_t> took;
	for (int k = 0; k < PAGES; k++) {
		pty_quiet(cat, 20);
		size_t had = cat.output.size();
		uint64_t t0 = now_ns();
		send(cat, "x");
		while (cat.output.size() == had)
			if (!pty_read(cat, 2000))
				die("cat never echoed");
		took.push_back(now_ns() - t0);
	}
	pty_close(cat);
	return took;
}

static void measure(const char *self, const char *sleeper_bin)
{
	h = make_door_host({ in_use(1), in_use(2) }, { "Sysop Sam", "Modem Mouse" });
	Pty door_pty = start_on_pty({ self, "--door" }, h.node_dir);
	Pty sleeper = start_on_pty({ sleeper_bin }, h.node_dir);
	if (!pty_wait_for(door_pty, "Waiting: ", 10000))
		die("the door never showed its prompt");
	quiet_all({ &door_pty, &sleeper }, 300);
	auto still = idle(door_pty, sleeper, 0);
	auto busy = idle(door_pty, sleeper, WRITES_A_SECOND);
	auto pages = page_times(door_pty);
	send(door_pty, "q");
	pty_close(door_pty);
	pty_close(sleeper);
	auto echoes = echo_times();
	rm_rf(h.root);
	row("| Live node messages on, a door at a prompt for %d s: its wake-ups a second | %.1f/s | a "
	    "poll loop sleeping to one 180 s deadline: %.1f/s | %+.1f/s | none while nothing is written "
	    "| %s |\n", IDLE_MS / 1000, still[0].wakeups, still[1].wakeups,
	    still[0].wakeups - still[1].wakeups, verdict(still[0].wakeups < 0.5));
	row("| The same door while another node's record is written %d times a second | %.1f "
	    "wake-ups/s | the writes: %d/s | %.2f a write | one wake-up and one read of its record a "
	    "write | %s |\n", WRITES_A_SECOND, busy[0].wakeups, WRITES_A_SECOND,
	    busy[0].wakeups / WRITES_A_SECOND, verdict(busy[0].wakeups <= WRITES_A_SECOND * 1.5));
	double page = percentile(pages, 0.5), echo = percentile(echoes, 0.5);
	row("| A node message written for the waiting door's node, to its first byte on the door's "
	    "screen (median of %d) | %s | a key typed to its echo by cat on a raw pty: %s | %.1fx | "
	    "within a few milliseconds | %s |\n", PAGES, ms_text(page).c_str(), ms_text(echo).c_str(),
	    echo > 0 ? page / echo : 0, verdict(page < 5e6));
}

int main(int argc, char **argv)
{
	if (argc == 2 && !strcmp(argv[1], "--door"))
		return door();
	const char *sleeper = nullptr;
	for (int i = 1; i + 1 < argc; i += 2) {
		if (!strcmp(argv[i], "--sleeper"))
			sleeper = argv[i + 1];
		else if (!strcmp(argv[i], "--rows") && !(rows = fopen(argv[i + 1], "a")))
			die("cannot open the rows file");
	}
	if (!sleeper) {
		fprintf(stderr, "usage: bench_live --sleeper PATH [--rows FILE]\n");
		return 2;
	}
	measure(argv[0], sleeper);
	if (rows)
		fclose(rows);
	return 0;
}
