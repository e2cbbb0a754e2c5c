/* ptyrun.cpp - programs on a pseudo-terminal, or with their output on a
 * pipe. */
#include "ptyrun.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// Starts programs on a pseudo-terminal or on pipes, feeds them, gathers what they write and
// collects their exit. The bytes read pile up in the Pty's output, which the waiting functions
// search, and a status below 0 means the child is not yet reaped. The waiting calls keep reading,
// since a program blocked on a full buffer would never reach its exit. A caller spawns, sends and
// waits in turn, and closes last.
static long now_ms(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

/* In the child: the program in place of it, or exit 127 */
static void exec_program(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
	std::vector<char *> a, e;
	for (auto &s : argv)
		a.push_back(const_cast<char *>(s.c_str()));
	a.push_back(nullptr);
	for (auto &s : env)
		e.push_back(const_cast<char *>(s.c_str()));
	e.push_back(nullptr);
	// No PATH search is made, so the first argument must be a path to the program.
	execve(a[0], a.data(), e.data());
	_exit(127);
}

/* In the child: a mount namespace of its own with an empty /proc, or exit
 * 125 */
static void hide_proc(void)
{
	// Made private first, or the empty /proc could spread to the parent's mount namespace.
	if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
	    || mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
		_exit(125);
}

/* In the child, before the exec: the odd hosts' settings of how */
static void set_up_child(int how)
{
	if (how & PTY_NO_PROC)
		hide_proc();
	// Groups go before the user id, because after setuid the process may no longer change them.
	if ((how & PTY_AS_NOBODY) && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
		_exit(126);
	// Shifting the flag picks the descriptor: PTY_CLOSE_0 << 2 stands for closing 2.
	for (int fd = 0; fd < 3; fd++)
		if (how & (PTY_CLOSE_0 << fd))
			close(fd);
}

bool proc_can_be_hidden(void)
{
	pid_t pid = fork();
	if (pid == 0) {
		hide_proc();
		_exit(access("/proc/self", F_OK) == 0 ? 1 : 0);
	}
	int st;
	return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

Pty pty_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
              int how, int cols, int rows)
{
	Pty p;
	struct winsize ws = {};
	ws.ws_col = (unsigned short)cols;
	ws.ws_row = (unsigned short)rows;
	p.traced = (how & PTY_TRACED) != 0;
	p.pid = forkpty(&p.fd, nullptr, nullptr, &ws);
	if (p.pid == 0) {
		// Set before the exec, so the program finds the terminal raw from its first byte.
		if (how & PTY_RAW) {
			struct termios t;
			tcgetattr(0, &t);
			cfmakeraw(&t);
			tcsetattr(0, TCSANOW, &t);
		}
		set_up_child(how);
		if (how & PTY_TRACED)
			ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
		exec_program(argv, env);
	}
	return p;
}

Pty pipe_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int how)
{
	Pty p;
	int in[2], out[2];
	if (pipe(in) != 0)
		return p;
	if (pipe(out) != 0) {
		close(in[0]);
		close(in[1]);
		return p;
	}
	p.pid = fork();
	if (p.pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		// A copy of in[1] left open here would keep the program from ever seeing end of file on
		// its input.
		for (int fd : { in[0], in[1], out[0], out[1] })
			close(fd);
		set_up_child(how);
		exec_program(argv, env);
	}
	close(in[0]);
	close(out[1]);
	p.fd = out[0];
	p.in_fd = in[1];
	return p;
}

/* Writes the bytes while it keeps reading what the program writes, so that
 * a program echoing a long input never blocks on a full screen buffer. */
bool pty_send(Pty &p, const std::string &bytes)
{
	size_t off = 0;
	long end = now_ms() + 30000;
	// Non-blocking for the loop only, so a write larger than the terminal can take returns to
	// reading; the old flags are put back at the end.
	int flags = fcntl(p.fd, F_GETFL);
	fcntl(p.fd, F_SETFL, flags | O_NONBLOCK);
	while (off < bytes.size() && now_ms() < end) {
		struct pollfd pf = { p.fd, POLLIN | POLLOUT, 0 };
		if (poll(&pf, 1, 100) <= 0)
			continue;
		if (pf.revents & POLLIN) {
			char buf[4096];
			ssize_t r = read(p.fd, buf, sizeof buf);
			if (r > 0)
				p.output.append(buf, (size_t)r);
		}
		if (pf.revents & (POLLERR | POLLHUP))
			break;
		if (!(pf.revents & POLLOUT))
			continue;
		size_t chunk = bytes.size() - off < 512 ? bytes.size() - off : 512;
		ssize_t w = write(p.fd, bytes.data() + off, chunk);
		if (w < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		if (w <= 0)
			break;
		off += (size_t)w;
	}
	fcntl(p.fd, F_SETFL, flags);
	return off == bytes.size();
}

bool pty_read(Pty &p, int ms)
{
	struct pollfd pf = { p.fd, POLLIN, 0 };
	if (poll(&pf, 1, ms) <= 0)
		return false;
	char buf[4096];
	ssize_t r = read(p.fd, buf, sizeof buf);
	if (r <= 0)
		return false;
	p.output.append(buf, (size_t)r);
	return true;
}

bool pty_wait_for(Pty &p, const std::string &needle, int timeout_ms, size_t from)
{
	long end = now_ms() + timeout_ms;
	while (p.output.find(needle, from) == std::string::npos) {
		long left = end - now_ms();
		if (left <= 0)
			return false;
		// A traced child is left out, since waitpid here would also take the stops its tracer
		// waits for.
		if (!pty_read(p, (int)left) && p.status < 0 && !p.traced) {
			int st;
			if (waitpid(p.pid, &st, WNOHANG) == p.pid) {
				p.status = st;
				// Bytes may still be buffered after the exit, so they are read before the last
				// search.
				while (pty_read(p, 50))
					;
				return p.output.find(needle, from) != std::string::npos;
			}
		}
	}
	return true;
}

void pty_drain(Pty &p, int ms)
{
	long end = now_ms() + ms;
	while (now_ms() < end)
		pty_read(p, (int)(end - now_ms()));
}

void pty_quiet(Pty &p, int quiet_ms, int max_ms)
{
	long end = now_ms() + max_ms;
	// Stops at the first gap of quiet_ms without output, or once max_ms has passed.
	while (now_ms() < end && pty_read(p, quiet_ms))
		;
}

int pty_wait_exit(Pty &p, int timeout_ms)
{
	long end = now_ms() + timeout_ms;
	while (p.status < 0) {
		int st;
		struct rusage ru;
		// wait4 instead of waitpid, for the CPU time; a child already reaped in pty_wait_for skips
		// this loop and gets none set here.
		pid_t r = wait4(p.pid, &st, WNOHANG, &ru);
		if (r == p.pid) {
			p.status = st;
			p.cpu_seconds = (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
			              + (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
			break;
		}
		if (now_ms() >= end) {
			kill(p.pid, SIGKILL);
			waitpid(p.pid, &st, 0);
			p.status = st;
			return -1;
		}
		pty_read(p, 20);
	}
	while (pty_read(p, 50))
		;
	if (WIFEXITED(p.status))
		return WEXITSTATUS(p.status);
	// A death by signal follows the shell's way: signal 9 gives 137.
	return 128 + WTERMSIG(p.status);
}

void pty_close(Pty &p)
{
	if (p.status < 0 && p.pid > 0) {
		kill(p.pid, SIGKILL);
		int st;
		waitpid(p.pid, &st, 0);
		p.status = st;
	}
	for (int *fd : { &p.fd, &p.in_fd })
		if (*fd >= 0) {
			close(*fd);
			*fd = -1;
		}
}

int pipe_run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
             std::string *out, int timeout_ms)
{
	out->clear();
	int fds[2];
	// Close-on-exec drops the pipe's own descriptors in the program, while the dup2 copies on 1
	// and 2 stay open.
	if (pipe2(fds, O_CLOEXEC) < 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
		dup2(null, 0);
		dup2(fds[1], 1);
		dup2(fds[1], 2);
		exec_program(argv, env);
	}
	close(fds[1]);
	long end = now_ms() + timeout_ms;
	bool timed_out = pid < 0;
	for (;;) {
		long left = end - now_ms();
		struct pollfd pf = { fds[0], POLLIN, 0 };
		int ready = left > 0 ? poll(&pf, 1, (int)left) : 0;
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0) {
			timed_out = true;
			break;
		}
		char buf[4096];
		ssize_t r = read(fds[0], buf, sizeof buf);
		// End of file comes when the last holder of the write end closes it, which includes any
		// child the program left running.
		if (r <= 0)
			break;
		out->append(buf, (size_t)r);
	}
	close(fds[0]);
	if (pid < 0)
		return -1;
	// Killed before the wait below, which has no time limit of its own.
	if (timed_out)
		kill(pid, SIGKILL);
	int st;
	waitpid(pid, &st, 0);
	if (timed_out)
		return -1;
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::vector<std::string> door_env(const std::string &node_dir)
{
	// The program's whole environment: nothing of the test's own is passed on.
	return { "PATH=/usr/bin:/bin", "VELMNODE=" + node_dir };
}
