/* crowd.cpp - many doors, or many quillet-notify commands, delivering at
 * once, with a host's poller and two record flippers beside them. */
#include "crowd.h"
#include "doorrun.h"
#include "notice.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <vector>

enum { UPLOADER_NO = 3, POLLED = 2, FLIPPED = 4, RECORD = 15 };

static double seconds_now(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* the notice door k leaves: its file spec is F and its number */
static std::string spec_of(int k)
{
	char s[16];
	snprintf(s, sizeof s, "F%03d", k);
	return s;
}

static std::string notice_of(int k)
{
	char text[512];
	snprintf(text, sizeof text, NOTICE_FORMAT, "Ugly Uploader", spec_of(k).c_str(),
	         REASONS[0].c_str(), REASONS[1].c_str());
	return text;
}

/* a node record locked, changed by fn, written and let go, as a host does */
static void change_record(int fd, int number, uint16_t (*fn)(uint16_t misc, int k), int k)
{
	struct flock fl = {};
	fl.l_type = F_WRLCK;
	fl.l_whence = SEEK_SET;
	fl.l_start = (number - 1) * RECORD;
	fl.l_len = RECORD;
	if (fcntl(fd, F_OFD_SETLKW, &fl) < 0)
		return;
	unsigned char b[RECORD];
	if (pread(fd, b, RECORD, fl.l_start) == RECORD) {
		uint16_t misc = fn((uint16_t)(b[7] | b[8] << 8), k);
		b[7] = (unsigned char)misc;
		b[8] = (unsigned char)(misc >> 8);
		ssize_t w = pwrite(fd, b, RECORD, fl.l_start);
		(void)w;
	}
	fl.l_type = F_UNLCK;
	fcntl(fd, F_OFD_SETLK, &fl);
}

static uint16_t misc_of(int fd, int number)
{
	unsigned char b[RECORD] = { 0 };
	return pread(fd, b, RECORD, (number - 1) * RECORD) == RECORD ? (uint16_t)(b[7] | b[8] << 8) : 0;
}

static uint16_t clear_mark(uint16_t misc, int) { return (uint16_t)(misc & ~MISC_SHORT_MSG); }
static uint16_t flip_bit(uint16_t misc, int k) { return (uint16_t)(misc ^ (0x1000 << k)); }

/* The helpers stop when the pipe's one writer, the runner, closes it. */
static int stop[2] = { -1, -1 };

static bool told_to_stop(void)
{
	struct pollfd p = { stop[0], POLLIN, 0 };
	return poll(&p, 1, 0) > 0;
}

static pid_t helper(void)
{
	pid_t pid = fork();
	if (pid == 0)
		close(stop[1]);
	return pid;
}

/* The host on the uploader's first node: when the node is marked, the
 * file held alone, the mark cleared, the text read and the file emptied. */
static void poll_node(const HostTree &h, const std::string &shown)
{
	int nodes = open(h.node_file.c_str(), O_RDWR);
	std::string msg = h.msgs_dir + "0003.msg";
	if (!(misc_of(nodes, POLLED) & MISC_SHORT_MSG)) {
		close(nodes);
		return;
	}
	int fd = open(msg.c_str(), O_RDWR);
	if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
		change_record(nodes, POLLED, clear_mark, 0);
		std::string text = read_file(msg);
		int out = open(shown.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
		ssize_t w = write(out, text.data(), text.size());
		(void)w;
		close(out);
		if (ftruncate(fd, 0) < 0)
			_exit(3);
	}
	if (fd >= 0)
		close(fd);
	close(nodes);
}

static pid_t start_poller(const HostTree &h, const std::string &shown)
{
	pid_t pid = helper();
	if (pid == 0) {
		for (bool last = false; !last;) {
			last = told_to_stop();
			poll_node(h, shown);
			struct timespec nap = { 0, 200000 };   /* a busy host */
			nanosleep(&nap, nullptr);
		}
		_exit(0);
	}
	return pid;
}

static pid_t start_flipper(const HostTree &h, int k)
{
	pid_t pid = helper();
	if (pid == 0) {
		int nodes = open(h.node_file.c_str(), O_RDWR);
		while (!told_to_stop()) {
			change_record(nodes, FLIPPED, flip_bit, k);
			sched_yield();
		}
		_exit(0);
	}
	return pid;
}

/* Walks the texts shown and left, notice by notice. */
static void count_notices(const std::string &all, int doors, std::vector<int> &found, int *torn)
{
	size_t at = 0;
	while (at < all.size()) {
		size_t name = all.find("F", all.find("Your file(s) ", at));
		int k = name == std::string::npos ? -1 : atoi(all.c_str() + name + 1);
		std::string whole = k >= 0 && k < doors ? notice_of(k) : "";
		if (whole.empty() || all.compare(at, whole.size(), whole) != 0) {
			(*torn)++;
			return;
		}
		found[k]++;
		at += whole.size();
	}
}

/* The host a crowd works on, with its poller and its record flippers. */
struct CrowdHost {
	HostTree h;
	std::string shown, reasons;
	std::vector<pid_t> helpers;
};

static bool crowd_start(CrowdHost *c)
{
	node_t uploader = in_use(UPLOADER_NO);
	c->h = make_door_host({ in_use(1), uploader, uploader, in_use(5) },
	                      { "Sysop Sam", "Alice Adams", "Ugly Uploader", "", "Eve" });
	c->shown = c->h.root + "shown";
	c->reasons = reasons_path(c->h);
	if (pipe2(stop, O_CLOEXEC) < 0)          /* no program of the crowd holds it open */
		return false;
	c->helpers = { start_poller(c->h, c->shown), start_flipper(c->h, 0), start_flipper(c->h, 1) };
	return true;
}

/* The helpers stopped, and what the crowd left counted: every notice
 * shown or left, the mark, the log's lines. */
static void crowd_finish(CrowdHost *c, CrowdResult *r)
{
	const HostTree &h = c->h;
	close(stop[1]);
	for (pid_t pid : c->helpers)
		waitpid(pid, nullptr, 0);
	close(stop[0]);
	std::string left = file_exists(h.msgs_dir + "0003.msg") ? read_file(h.msgs_dir + "0003.msg") : "";
	r->mark_follows_file = ((read_node(h.node_file, POLLED).misc & MISC_SHORT_MSG) != 0) == !left.empty();
	std::vector<int> found((size_t)r->doors, 0);
	count_notices((file_exists(c->shown) ? read_file(c->shown) : "") + left, r->doors, found, &r->misplaced);
	for (int n : found) {
		r->shown_once += n == 1;
		r->misplaced += n > 1;
	}
	std::string log = file_exists(h.data_dir + "quillet.log") ? read_file(h.data_dir + "quillet.log") : "";
	for (char ch : log)
		r->log_lines += ch == '\n';
	rm_rf(h.root);
}

CrowdResult crowd_run(const std::string &door_bin, int doors)
{
	CrowdResult r = {};
	r.doors = doors;
	CrowdHost c;
	if (!crowd_start(&c))
		return r;
	std::vector<Pty> ps;
	for (int k = 0; k < doors; k++)
		ps.push_back(pty_spawn({ door_bin, c.reasons, spec_of(k) }, door_env(c.h.node_dir)));
	for (auto &p : ps)
		pty_answer(p, { { USER_PROMPT, "ugly uploader\r" }, { MENU_END, "" } }, 10000);
	double t0 = seconds_now();
	for (auto &p : ps)
		pty_send(p, "1");
	for (auto &p : ps) {
		int code = pty_wait_exit(p, 20000);
		bool failed = p.output.find("Error opening/creating") != std::string::npos
		           || p.output.find("Error writing") != std::string::npos;
		r.lost += failed;
		r.delivered += !failed && p.output.find("Found!") != std::string::npos;
		r.bad_exits += code != 1;
		r.log_failures += p.output.find("Could not write the log file") != std::string::npos;
		pty_close(p);
	}
	r.seconds = seconds_now() - t0;
	crowd_finish(&c, &r);
	return r;
}

CrowdResult crowd_notify(const std::string &notify_bin, int commands)
{
	CrowdResult r = {};
	r.doors = commands;
	CrowdHost c;
	if (!crowd_start(&c))
		return r;
	/* held while they start, so that they all wait for it and go together */
	std::string msg = c.h.msgs_dir + "0003.msg";
	write_file(msg, "");
	pid_t holder = hold_file(msg, LOCK_EX, 500);
	std::vector<Pty> ps;
	for (int k = 0; k < commands; k++)
		ps.push_back(pty_spawn({ notify_bin, "--user", "ugly uploader", "--file", spec_of(k),
		                         "--reason", "1", c.reasons }, door_env(c.h.node_dir)));
	double t0 = seconds_now();
	for (auto &p : ps) {
		int code = pty_wait_exit(p, 20000);
		r.delivered += code == 0 && p.output.empty();
		r.lost += code == 3;
		r.bad_exits += code != 0;
		r.log_failures += p.output.find("could not write the log file") != std::string::npos;
		pty_close(p);
	}
	r.seconds = seconds_now() - t0;
	reap(holder);
	crowd_finish(&c, &r);
	return r;
}
