/* How a run of the built door ends, whichever way: a signal that ends it
 * still puts the colours back, logs the run and gives the terminal back;
 * the log's own complaint reaches every kind of terminal; and a host that
 * starts the door with a standard descriptor closed neither hangs it nor
 * has a file of the door's take that descriptor's place. */
#include "doortest.h"

#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <sstream>

struct EndTest : DoorTest {
	std::string log_file(void) const { return h.data_dir + "quillet.log"; }
	/* the one line of the log, without its date and time */
	std::string logged(void) const
	{
		std::string all = read_file(log_file());
		if (std::count(all.begin(), all.end(), '\n') != 1 || all.size() < 21)
			return "not one line: " + all;
		return all.substr(20, all.size() - 21);
	}
	/* the drop file again, for a caller whose terminal is ansi (Y, M, N) */
	void caller_terminal(const std::string &ansi)
	{
		DropSpec d;
		d.ctrl_dir = h.ctrl_dir;
		d.data_dir = h.data_dir;
		d.sys_nodes = "5";
		d.ansi = ansi;
		write_file(h.node_dir + "xtrn.dat", drop_file(d));
	}
};

static const std::string AT_MENU = "node 1, Sysop Sam: uploader \"Ugly Uploader\", file \"X\", reason \"\": ";

TEST_F(EndTest, SignalAtTheMenuEndsTheRunWhole)
{
	const struct { int sig; int code; std::string result; } rows[] = {
		{ SIGTERM, 128 + SIGTERM, "ended by SIGTERM" },
		{ SIGUSR1, 128 + SIGUSR1, "ended by SIGUSR1" },
		{ SIGHUP, 0, "no notice: the caller hung up" },   /* the kit's own end */
	};
	for (auto &r : rows) {
		unlink(log_file().c_str());
		bool ok;
		Pty p = door_at_menu(*this, &ok);     /* the menu leaves black on grey */
		ASSERT_TRUE(ok);
		size_t at = p.output.size();
		kill(p.pid, r.sig);
		EXPECT_EQ(pty_wait_exit(p, 2000), r.code) << r.sig;
		EXPECT_EQ(p.output.substr(at), COLOURS_BACK) << r.sig;
		struct termios t;
		ASSERT_EQ(tcgetattr(p.fd, &t), 0);
		EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO)) << r.sig;
		pty_close(p);
		EXPECT_EQ(logged(), AT_MENU + r.result) << r.sig;
	}
}

/* The log's complaint is written at the end, before the last bytes go
 * out, for a caller with colour, without colour and without ANSI alike. */
TEST_F(EndTest, LogComplaintReachesEveryTerminal)
{
	const std::string told = "Could not write the log file " + h.root
	                         + "none/quillet.log: No such file or directory\r\n";
	for (const char *ansi : { "Y", "M", "N" }) {
		caller_terminal(ansi);
		std::string screen;
		std::vector<Step> steps = { { USER_PROMPT, "ugly uploader\r" }, { " Command:", "q" } };
		EXPECT_EQ(run_door(*this, { reasons, "X" }, steps, &screen,
		                   { "/usr/bin/env", "QUILLET_LOG=" + h.root + "none/quillet.log" }), 0);
		std::string tail = screen.substr(screen.size() > 200 ? screen.size() - 200 : 0);
		EXPECT_NE(tail.find(told), std::string::npos) << ansi << ": " << tail;
	}
}

/* What the door's descriptor fd is: the path its /proc link names. */
static std::string fd_target(pid_t pid, int fd)
{
	char link[64], target[PATH_MAX];
	snprintf(link, sizeof link, "/proc/%d/fd/%d", (int)pid, fd);
	ssize_t n = readlink(link, target, sizeof target - 1);
	return n < 0 ? "" : std::string(target, (size_t)n);
}

TEST_F(EndTest, ClosedStandardDescriptors)
{
	/* no input: no caller, the line lost at the first key wait; no output:
	 * nobody to see the door, the same */
	for (int how : { PTY_CLOSE_0, PTY_CLOSE_1 }) {
		unlink(log_file().c_str());
		Pty p = pty_spawn({ BIN, reasons, "/D" }, door_env(h.node_dir), how);
		EXPECT_EQ(pty_wait_exit(p, 3000), 0) << how;
		if (how == PTY_CLOSE_0)
			EXPECT_NE(p.output.find(FILE_PROMPT), std::string::npos);
		else
			EXPECT_EQ(p.output, "");
		pty_close(p);
		EXPECT_EQ(logged(), "node 1, Sysop Sam: uploader \"\", file \"\", reason \"\": no notice: "
		                    "the caller hung up") << how;
	}
	/* no standard error: the door serves as ever, and what it opens never
	 * lands on fd 2 (the signal descriptor, the reason list file) */
	Pty p = pty_spawn({ BIN, reasons, "/D" }, door_env(h.node_dir), PTY_CLOSE_2);
	ASSERT_TRUE(pty_wait_for(p, FILE_PROMPT));
	EXPECT_EQ(fd_target(p.pid, 2), "/dev/null");
	EXPECT_EQ(pty_answer(p, { { FILE_PROMPT, "a.zip\r" }, { USER_PROMPT, "ugly uploader\r" },
	                          { MENU_END, "1" } }), 3u);
	EXPECT_EQ(pty_wait_exit(p, 3000), 1);
	pty_close(p);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "A.ZIP", REASONS[0], REASONS[1]));
}

/* The end's steps in their order, for every way a run ends: the door's
 * end hook (the log's complaint) first, then the colours back to normal,
 * then the last bytes out, then the terminal's settings. */
TEST_F(EndTest, EveryEndRunsTheSameStepsInOrder)
{
	const std::string bad_log = h.root + "none/quillet.log";
	const std::string told = "Could not write the log file " + bad_log + ": No such file or directory\r\n";
	const struct { const char *how; std::string key; int sig; int code; } rows[] = {
		{ "main returns", "1", 0, 1 },
		{ "exit", "q", 0, 0 },
		{ "hang-up", "", SIGHUP, 0 },
		{ "signal", "", SIGTERM, 128 + SIGTERM },
		{ "time up", "", 0, 0 },
	};
	for (auto &r : rows) {
		bool time_up = std::string(r.how) == "time up";
		DropSpec d;
		d.ctrl_dir = h.ctrl_dir;
		d.data_dir = h.data_dir;
		d.sys_nodes = "5";
		if (time_up) {
			d.level = "10";                /* a caller with a limit, and no time left */
			d.timeleft = "0";
		}
		write_file(h.node_dir + "xtrn.dat", drop_file(d));
		std::vector<std::string> env = door_env(h.node_dir);
		env.push_back("QUILLET_LOG=" + bad_log);
		Pty p = pty_spawn({ BIN, reasons, "X" }, env);
		if (!time_up) {
			ASSERT_EQ(pty_answer(p, { { USER_PROMPT, "ugly uploader\r" }, { MENU_END, r.key } }), 2u) << r.how;
			if (r.sig)
				kill(p.pid, r.sig);
		}
		EXPECT_EQ(pty_wait_exit(p, 5000), r.code) << r.how;
		EXPECT_TRUE(ends_with(p.output, told + COLOURS_BACK))
			<< r.how << ": " << p.output.substr(p.output.size() > 150 ? p.output.size() - 150 : 0);
		struct termios t;
		ASSERT_EQ(tcgetattr(p.fd, &t), 0);
		EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO)) << r.how;
		pty_close(p);
	}
}

/* A host that gives the door pipes ends it the same way: a signal runs the
 * end hooks (the log line) on a pipe as on a terminal. */
TEST_F(EndTest, SignalOnAPipeIsLoggedToo)
{
	for (int sig : { SIGTERM, SIGQUIT }) {
		unlink(log_file().c_str());
		Pty p = pipe_spawn({ BIN, reasons, "X" }, door_env(h.node_dir));
		ASSERT_TRUE(pty_wait_for(p, USER_PROMPT)) << sig;
		kill(p.pid, sig);
		EXPECT_EQ(pty_wait_exit(p, 2000), 128 + sig);
		pty_close(p);
		EXPECT_EQ(logged(), "node 1, Sysop Sam: uploader \"\", file \"X\", reason \"\": ended by "
		                    + std::string(sig == SIGTERM ? "SIGTERM" : "SIGQUIT"));
	}
}
