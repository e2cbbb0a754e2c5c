/* The caller's stream around the built door: what the door wrote still
 * reaches a caller whose input has ended (a pipe at its end, a half-closed
 * socket), and a caller who stops reading does not hold the door: a hang-up
 * or SIGTERM still ends it at once. */
#include "doortest.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>

struct StreamTest : DoorTest {};

static long ms_now(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static std::string read_to_end(int fd)
{
	std::string s;
	char buf[4096];
	for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;)
		s.append(buf, (size_t)r);
	return s;
}

/* The caller's ends of the door's stream: he writes on to_door and reads
 * from_door; the door has door_in and door_out. */
struct Stream { int to_door, from_door, door_in, door_out; };

static Stream pipes(void)
{
	int in[2], out[2];
	EXPECT_EQ(pipe(in), 0);
	EXPECT_EQ(pipe(out), 0);
	return { in[1], out[0], in[0], out[1] };
}

static Stream socket_pair(void)
{
	int sv[2];
	EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	return { sv[0], dup(sv[0]), sv[1], dup(sv[1]) };
}

TEST_F(StreamTest, InputThatEndsStillSeesTheOutput)
{
	for (const char *how : { "pipe", "socket" }) {
		Stream s = how[0] == 'p' ? pipes() : socket_pair();
		/* the caller types Q and his side of the input ends at once */
		ASSERT_EQ(write(s.to_door, "Q", 1), 1);
		if (how[0] == 'p')
			close(s.to_door);
		else
			shutdown(s.to_door, SHUT_WR);
		pid_t pid = start_streamed(*this, s.door_in, s.door_out);
		close(s.door_in);
		close(s.door_out);
		std::string screen = read_to_end(s.from_door);
		EXPECT_EQ(exit_code(pid), 0) << how;
		EXPECT_NE(screen.find("Quillet"), std::string::npos) << how;
		EXPECT_TRUE(ends_with(screen, FILE_PROMPT + "\x1b[1m\x1b[44m            \x1b[12DQ"))
			<< how << ": " << screen.substr(screen.size() > 120 ? screen.size() - 120 : 0);
		close(s.from_door);
		if (how[0] == 's')
			close(s.to_door);
	}
}

/* Waits for the program to end without reading a byte of what it writes. */
static int exit_within(pid_t pid, int ms)
{
	long end = ms_now() + ms;
	for (;;) {
		int st;
		if (waitpid(pid, &st, WNOHANG) == pid)
			return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
		if (ms_now() > end)
			return -1;
		struct timespec nap = { 0, 10000000 };
		nanosleep(&nap, nullptr);
	}
}

/* 250 nodes in use and no paging: every Ctrl-U writes some 15 KB, far more
 * than a terminal holds for a caller who has stopped reading. */
static std::vector<node_t> busy_nodes(void)
{
	std::vector<node_t> nodes(250, in_use(2));
	nodes[0] = in_use(1);
	return nodes;
}

/* The tree readable and writable by the user nobody, for a door run as
 * another user than the owner of its terminal or pipe. */
static void open_to_all(const std::string &dir)
{
	std::string cmd = "chmod -R a+rwX '" + dir + "'";
	ASSERT_EQ(std::system(cmd.c_str()), 0);
}

/* Every way a host may give the door its stream: a pty it reopens as its
 * own; a pty and a pipe of another user, which it cannot reopen; a pty
 * where /proc is not there to reopen it through.  The last three are
 * written as the host gave them, blocking, and must still never hold the
 * door. */
TEST_F(StreamTest, CallerWhoStopsReadingStillHangsUp)
{
	const struct { const char *setup; int how; bool pipe; } setups[] = {
		{ "own pty", 0, false },
		{ "pty of another user", PTY_AS_NOBODY, false },
		{ "pipe of another user", PTY_AS_NOBODY, true },
		{ "pty, no /proc", PTY_NO_PROC, false },
	};
	for (auto &s : setups) {
		if ((s.how & PTY_AS_NOBODY) && geteuid() != 0) {
			printf("skipped %s: only root can run the door as another user\n", s.setup);
			continue;
		}
#ifdef __SANITIZE_ADDRESS__
		if (s.how & PTY_NO_PROC) {
			printf("skipped %s: the sanitizers' runtime needs /proc\n", s.setup);
			continue;
		}
#endif
		if ((s.how & PTY_NO_PROC) && !proc_can_be_hidden()) {
			printf("skipped %s: no mount namespace can be made here\n", s.setup);
			continue;
		}
		for (int sig : { SIGHUP, SIGTERM }) {
			HostTree busy = make_host(busy_nodes(), { "Sysop Sam", "Alice Adams" });
			DropSpec d;
			d.ctrl_dir = busy.ctrl_dir;
			d.data_dir = busy.data_dir;
			d.sys_nodes = "250";
			d.rows = "0";
			write_file(busy.node_dir + "xtrn.dat", join_lines(drop_lines(d)));
			open_to_all(busy.root);
			open_to_all(h.root);
			const std::string &door = s.how & PTY_AS_NOBODY ? runnable_by_all(BIN) : BIN;
			std::vector<std::string> argv = { door, reasons, "X" };
			Pty p = s.pipe ? pipe_spawn(argv, door_env(busy.node_dir), s.how)
			               : pty_spawn(argv, door_env(busy.node_dir), s.how);
			std::string flood(40, '\x15');
			if (s.pipe) {
				ASSERT_EQ(write(p.in_fd, flood.data(), flood.size()), (ssize_t)flood.size());
			} else {
				ASSERT_TRUE(pty_wait_for(p, USER_PROMPT)) << s.setup;
				ASSERT_EQ(write(p.fd, flood.data(), flood.size()), (ssize_t)flood.size());
			}
			/* the door fills the stream and waits for it to take more */
			struct timespec settle = { 0, 500000000 };
			nanosleep(&settle, nullptr);
			ASSERT_EQ(waitpid(p.pid, nullptr, WNOHANG), 0) << s.setup;
			kill(p.pid, sig);
			int code = exit_within(p.pid, 1000);
			EXPECT_EQ(code, sig == SIGHUP ? 0 : 128 + SIGTERM) << s.setup << ", signal " << sig;
			if (code < 0)
				kill(p.pid, SIGKILL);
			p.pid = -1;
			if (!s.pipe) {
				struct termios t;
				ASSERT_EQ(tcgetattr(p.fd, &t), 0);
				EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO)) << s.setup;  /* given back */
			}
			pty_close(p);
			rm_rf(busy.root);
		}
	}
}

/* Bytes from the door until want has come, or a second of nothing more */
static bool read_until(int fd, const std::string &want, std::string *got)
{
	for (;;) {
		if (got->find(want) != std::string::npos)
			return true;
		struct pollfd p = { fd, POLLIN, 0 };
		char buf[4096];
		ssize_t r;
		if (poll(&p, 1, 1000) <= 0 || (r = read(fd, buf, sizeof buf)) <= 0)
			return false;
		got->append(buf, (size_t)r);
	}
}

/* A caller on a socket, whose standard error goes to the host's records:
 * an unreadable reason list file is said there and to him, and the door
 * waits at the pause until he has read it. */
TEST_F(StreamTest, CallerOnASocketReadsWhyTheReasonsCannotBeRead)
{
	const std::string missing = h.root + "none.txt", err = h.root + "door.err";
	const std::string words = "\a" + missing + ": No such file or directory\r\nCannot open config file!\r\n";
	/* the kit's CR LF goes out as CR CR LF */
	const std::string shown = "\a" + missing + ": No such file or directory\r\r\nCannot open config file!\r\r\n";
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	std::vector<std::string> env = door_env(h.node_dir);
	pid_t pid = fork();
	if (pid == 0) {
		int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (e < 0 || dup2(sv[1], 0) < 0 || dup2(sv[1], 1) < 0 || dup2(e, 2) < 0)
			_exit(126);
		std::vector<char *> v;
		for (auto &s : env)
			v.push_back(const_cast<char *>(s.c_str()));
		v.push_back(nullptr);
		char *argv[] = { const_cast<char *>(BIN.c_str()), const_cast<char *>(missing.c_str()),
		                 const_cast<char *>("X"), nullptr };
		execve(argv[0], argv, v.data());
		_exit(127);
	}
	close(sv[1]);
	std::string got;
	ASSERT_TRUE(read_until(sv[0], USER_PROMPT, &got)) << got;
	ASSERT_EQ(write(sv[0], "ugly uploader\r", 14), 14);
	EXPECT_TRUE(read_until(sv[0], shown, &got)) << got;
	EXPECT_TRUE(read_until(sv[0], PAUSE_PROMPT, &got)) << got;
	ASSERT_EQ(write(sv[0], "k", 1), 1);
	EXPECT_EQ(exit_code(pid), 1);
	close(sv[0]);
	EXPECT_EQ(read_file(err), words);
}
