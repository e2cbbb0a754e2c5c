/* The built door against what an adversary can leave in the host tree or
 * do to it: a FIFO where a file should be, a symbolic link in place of the
 * message file, signals in the first moments of the run, and a caller who
 * types hundreds of keys ahead.  Each ends with a clear word and its usual
 * exit code, never hangs, writes nothing where it must not, leaves the
 * terminal as it found it and never spins. */
#include "doortest.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>

#include <random>

struct HostFileTest : DoorTest {};

/* the pty's settings as the program on it left them */
static bool cooked(const Pty &p)
{
	struct termios t;
	return tcgetattr(p.fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_oflag & OPOST);
}

TEST_F(HostFileTest, FifoInPlaceOfAFile)
{
	const struct { std::string path; std::vector<Step> steps; int code; std::string says; } rows[] = {
		{ message_file(), then_pause(answer("", "ugly uploader\r", "1")), 1,
		  message_file() + " is not a regular file\r\r\n\aError opening/creating " + message_file() },
		{ h.name_file, {}, 1,
		  h.name_file + " is not a regular file\r\r\n\r\r\n\aError opening " + h.name_file },
		{ h.node_dir + "xtrn.dat", {}, 1,
		  h.node_dir + "xtrn.dat is not a regular file\r\r\nCan't open " + h.node_dir + "xtrn.dat" },
		{ reasons, then_pause({ { USER_PROMPT, "ugly uploader\r" } }), 1,
		  reasons + " is not a regular file\r\r\nCannot open config file!" },
	};
	for (auto &r : rows) {
		bool was = file_exists(r.path);
		std::string keep = was ? read_file(r.path) : "";
		unlink(r.path.c_str());
		ASSERT_EQ(mkfifo(r.path.c_str(), 0600), 0);
		std::string screen;
		auto steps = r.steps;
		if (!steps.empty() && steps.back().send.empty())
			steps.pop_back();                  /* the menu never comes */
		EXPECT_EQ(run_door(*this, { reasons, "X" }, steps, &screen), r.code) << r.path;
		EXPECT_NE(screen.find(r.says), std::string::npos) << r.path << ": " << screen;
		unlink(r.path.c_str());
		if (was)
			write_file(r.path, keep);
	}
	EXPECT_FALSE(file_exists(message_file()));
}

TEST_F(HostFileTest, LinkedMessageFileIsNotWrittenThrough)
{
	std::string outside = make_temp_dir();
	for (bool dangling : { false, true }) {
		std::string target = outside + (dangling ? "nothing-here" : "mailbox");
		if (!dangling)
			write_file(target, "mine\n");
		ASSERT_EQ(symlink(target.c_str(), message_file().c_str()), 0);
		std::string screen;
		EXPECT_EQ(run_door(*this, { reasons, "X" }, then_pause(answer("", "ugly uploader\r", "1")), &screen), 1);
		EXPECT_NE(screen.find(message_file() + " is a symbolic link: not written through"),
		          std::string::npos) << screen;
		EXPECT_EQ(file_exists(target) ? read_file(target) : "", dangling ? "" : "mine\n");
		for (int n = 1; n <= 5; n++)
			EXPECT_EQ(misc(n), 0);
		unlink(message_file().c_str());
	}
	rm_rf(outside);
}

TEST_F(HostFileTest, LinkedIndexIsStillRead)
{
	std::string moved = h.root + "index.dat";
	ASSERT_EQ(rename(h.name_file.c_str(), moved.c_str()), 0);
	ASSERT_EQ(symlink(moved.c_str(), h.name_file.c_str()), 0);
	EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "1")), 1);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", REASONS[0], REASONS[1]));
}

/* The usual mistakes with permissions: a host file the door's user may
 * not read, or may not write where it must.  The system's reason comes on
 * the line before the usual message, naming the file.  As root the door is
 * run as nobody, whom the modes stop. */
TEST_F(HostFileTest, FilesTheDoorMayNotOpenSayWhy)
{
	const std::string intrvelm = h.node_dir + "intrvelm.dat", denied = ": Permission denied";
	const auto to_menu = then_pause(answer("", "ugly uploader\r", "1"));
	const struct { std::string path; mode_t mode; std::vector<Step> steps; std::string says; } rows[] = {
		{ h.node_dir + "xtrn.dat", 0, {},
		  "\a" + h.node_dir + "xtrn.dat" + denied + "\r\nCan't open " + h.node_dir + "xtrn.dat\r\n" },
		{ intrvelm, 0, {}, "\a" + intrvelm + denied + "\r\nCan't open " + intrvelm + "\r\n" },
		{ h.node_file, 0444, {},
		  "\a" + h.node_file + denied + "\r\r\n\r\r\n\aError opening " + h.node_file + "\r\r\n" },
		{ h.name_file, 0, {},
		  "\a" + h.name_file + denied + "\r\n\r\r\n\aError opening " + h.name_file + "\r\r\n" },
		{ message_file(), 0444, to_menu, "\a" + message_file() + denied
		  + "\r\r\n\aError opening/creating " + message_file() + " for creat/append access\r\r\n" },
		{ h.msgs_dir, 0555, to_menu, "\a" + message_file() + denied
		  + "\r\r\n\aError opening/creating " + message_file() + " for creat/append access\r\r\n" },
		{ reasons, 0, then_pause({ to_menu[0] }), "\a" + reasons + denied + "\r\nCannot open config file!\r\n" },
	};
	std::vector<std::string> as_nobody;
	if (geteuid() == 0)
		as_nobody = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
	const std::string open_to_all = "chmod -R a+rwX '" + h.root + "'";
	for (auto &r : rows) {
		if (r.path == intrvelm)
			write_file(intrvelm, "1234\n");
		if (r.path == h.msgs_dir)
			unlink(message_file().c_str());    /* to be created */
		else
			write_file(message_file(), "");
		ASSERT_EQ(std::system(open_to_all.c_str()), 0);
		ASSERT_EQ(chmod(r.path.c_str(), r.mode), 0);
		std::string screen;
		EXPECT_EQ(run_door(*this, { reasons, "X" }, r.steps, &screen, as_nobody), 1) << r.path;
		EXPECT_NE(screen.find(r.says), std::string::npos) << r.path << ": " << screen;
		ASSERT_EQ(std::system(open_to_all.c_str()), 0);
		unlink(intrvelm.c_str());
		EXPECT_EQ(file_exists(message_file()) ? read_file(message_file()) : "", "") << r.path;
	}
	for (int n = 1; n <= 5; n++)
		EXPECT_EQ(misc(n), 0);
}

/* A hang-up or SIGTERM at any moment of the start: the terminal comes back
 * as it was every time. */
TEST_F(HostFileTest, SignalsInTheFirstMomentsGiveTheTerminalBack)
{
	std::mt19937 rng(12345);
	const int RUNS = 300, AT_ONCE = 15;
	int restored = 0;
	for (int done = 0; done < RUNS; done += AT_ONCE) {
		std::vector<Pty> ps;
		std::vector<int> sigs;
		for (int k = 0; k < AT_ONCE; k++) {
			ps.push_back(pty_spawn({ BIN, reasons, "X" }, door_env(h.node_dir)));
			sigs.push_back((done + k) % 2 ? SIGTERM : SIGHUP);
		}
		for (int k = 0; k < AT_ONCE; k++) {
			struct timespec at = { 0, (long)(rng() % 10000000) / AT_ONCE };
			nanosleep(&at, nullptr);
			kill(ps[k].pid, sigs[k]);
		}
		for (auto &p : ps) {
			pty_wait_exit(p, 5000);
			restored += cooked(p);
			pty_close(p);
		}
	}
	EXPECT_EQ(restored, RUNS);
}

/* Keys typed far beyond the key ring's room wait in the system's buffer:
 * the animation and the retries of a held message file sleep as they do
 * without them. */
TEST_F(HostFileTest, KeysTypedAheadNeverMakeItSpin)
{
	std::string ahead;
	for (int i = 0; i < 300; i++)
		ahead += "\x1b[A";
	ahead += std::string(256, 'x') + "\x1b";
	for (bool held : { false, true }) {
		unlink(message_file().c_str());
		write_file(message_file(), "");
		pid_t holder = held ? hold_file(message_file(), LOCK_EX, 0) : -1;
		Pty p = pty_spawn({ BIN, reasons, "X" }, door_env(h.node_dir));
		ASSERT_EQ(pty_answer(p, answer("", "ugly uploader\r", "1" + ahead)), 2u);
		EXPECT_EQ(pty_wait_exit(p, 8000), 1) << held;
		/* the animation's 0.9 s, and with the file held its 2 s of retries */
		EXPECT_LT(p.cpu_seconds, 0.05) << held;
		pty_close(p);
		if (holder > 0)
			reap(holder, true);
	}
}
