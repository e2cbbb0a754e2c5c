/* Faults around the built door: a full disk, a caller who hangs up, the
 * host's SIGTERM, and other programs holding the files it needs.  Nothing
 * may be lost or corrupted, and the caller's terminal comes back as it was. */
#include "doortest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>

#include <random>

struct FaultTest : DoorTest {};

/* the pty's settings as the program on it left them */
static bool cooked(const Pty &p)
{
	struct termios t;
	return tcgetattr(p.fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_oflag & OPOST);
}

TEST_F(FaultTest, DiskFullWhileTheNoticeIsAppended)
{
	std::string before(1000, 'o');
	write_file(message_file(), before);
	std::string screen;
	int code = run_door(*this, { reasons, "X" }, then_pause(answer("", "ugly uploader\r", "1")), &screen,
	                    { "/usr/bin/prlimit", "--fsize=1050", "--" });
	EXPECT_EQ(code, 1);
	EXPECT_NE(screen.find("Found!\aError writing "), std::string::npos) << screen;
	/* the words stay until the operator has read them: the pause follows */
	size_t said = screen.find(" bytes to " + message_file() + "\r\r\n");
	EXPECT_NE(said, std::string::npos) << screen;
	EXPECT_NE(screen.find(PAUSE_PROMPT, said), std::string::npos) << screen;
	EXPECT_EQ(read_file(message_file()), before);
	for (int n = 1; n <= 5; n++)
		EXPECT_EQ(misc(n), 0);
}

TEST_F(FaultTest, HangUpWhileWaiting)
{
	for (const char *how : { "close", "sighup" }) {
		bool ok;
		Pty p = door_at_menu(*this, &ok);
		ASSERT_TRUE(ok);
		if (how[0] == 'c') {
			close(p.fd);
			p.fd = -1;
		} else {
			kill(p.pid, SIGHUP);
		}
		EXPECT_EQ(pty_wait_exit(p, 1000), 0) << how;
		if (p.fd >= 0) {
			EXPECT_TRUE(cooked(p));
		}
		pty_close(p);
		EXPECT_FALSE(file_exists(message_file()));
	}
}

TEST_F(FaultTest, HangUpDuringTheAnimationStillDelivers)
{
	bool ok;
	Pty p = door_at_menu(*this, &ok);
	ASSERT_TRUE(ok);
	pty_send(p, "3");
	ASSERT_TRUE(pty_wait_for(p, "Searching"));
	close(p.fd);
	p.fd = -1;
	EXPECT_EQ(pty_wait_exit(p, 3000), 1);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", REASONS[4], REASONS[5]));
	EXPECT_EQ(misc(2), MISC_SHORT_MSG);
}

/* Every signal that ends the door gives the terminal back first, and the
 * door then ends by that signal, as the host expects. */
TEST_F(FaultTest, TerminationRestoresTheTerminal)
{
	for (int sig : { SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGRTMIN + 3 }) {
		Pty p = pty_spawn({ BIN, reasons, "/D" }, door_env(h.node_dir));
		ASSERT_TRUE(pty_wait_for(p, FILE_PROMPT));
		EXPECT_FALSE(cooked(p));              /* raw while the door runs */
		kill(p.pid, sig);
		EXPECT_EQ(pty_wait_exit(p, 1000), 128 + sig) << sig;
		EXPECT_TRUE(cooked(p)) << sig;
		pty_close(p);
	}
}

TEST_F(FaultTest, TerminationAtAnyMomentLeavesTheFilesWhole)
{
	std::mt19937 gen(7);
	for (int round = 0; round < 6; round++) {
		unlink(message_file().c_str());
		write_nodes(h.node_file, DoorTest::nodes());
		bool ok;
		Pty p = door_at_menu(*this, &ok);
		ASSERT_TRUE(ok);
		pty_send(p, "1");
		pty_drain(p, 700 + (int)(gen() % 400));     /* somewhere in the animation or after */
		kill(p.pid, SIGTERM);
		int code = pty_wait_exit(p, 2000);
		EXPECT_TRUE(code == 1 || code == 128 + SIGTERM) << code;
		EXPECT_TRUE(cooked(p));
		pty_close(p);
		std::string msg = file_exists(message_file()) ? read_file(message_file()) : "";
		EXPECT_TRUE(msg.empty() || msg == notice("Ugly Uploader", "X", REASONS[0], REASONS[1])) << msg;
		/* no record stays locked behind the door */
		EXPECT_TRUE(records_lockable(h.node_file, 1, 5, true));
	}
}

TEST_F(FaultTest, MessageFileHeldByAnotherProgram)
{
	write_file(message_file(), "earlier\r\n");
	pid_t holder = hold_file(message_file(), LOCK_EX, 1000);
	EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "1")), 1);
	reap(holder);
	EXPECT_EQ(read_file(message_file()), "earlier\r\n" + notice("Ugly Uploader", "X", REASONS[0], REASONS[1]));
	EXPECT_EQ(misc(2), MISC_SHORT_MSG);

	write_nodes(h.node_file, DoorTest::nodes());
	write_file(message_file(), "earlier\r\n");
	holder = hold_file(message_file(), LOCK_EX, 5000);
	std::string screen;
	EXPECT_EQ(run_door(*this, { reasons, "X" }, then_pause(answer("", "ugly uploader\r", "1")), &screen), 1);
	reap(holder);
	/* the retries' word is the reason: no second one */
	EXPECT_NE(screen.find("NOPEN: ACCESS DENIED\r\r\n\a\aError opening/creating " + message_file()
	                      + " for creat/append access"), std::string::npos) << screen;
	EXPECT_EQ(read_file(message_file()), "earlier\r\n");
	EXPECT_EQ(misc(2), 0);
}

TEST_F(FaultTest, UserIndexHeldByAnotherProgram)
{
	/* a second's hold is ridden out; its collision report makes the clear
	 * screen after it pause first */
	pid_t holder = hold_file(h.name_file, LOCK_EX, 1000);
	auto steps = answer("", "ugly uploader\r", "2");
	steps.insert(steps.begin(), { "NOPEN COLLISION - File: " + h.name_file + " Count: ", "" });
	steps.insert(steps.begin() + 1, { "[Hit a key] ", " " });
	EXPECT_EQ(run_door(*this, { reasons, "X" }, steps), 1);
	reap(holder);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", REASONS[2], REASONS[3]));

	holder = hold_file(h.name_file, LOCK_EX, 5000);
	std::string screen;
	EXPECT_EQ(run_door(*this, { reasons, "X" }, {}, &screen), 1);
	reap(holder);
	EXPECT_TRUE(ends_with(screen, "NOPEN: ACCESS DENIED\r\r\n\a\r\r\n\aError opening " + h.name_file + "\r\r\n"))
	    << screen;
}
