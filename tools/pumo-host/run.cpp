/* run.cpp - the door on the user's terminal, as a host runs it on a
 * caller's line: with VELMNODE naming its node, and with the path of the
 * drop file as its first argument when --drop chose one, as the hosts of
 * every kind name it (no VELMNODE then but for XTRN.DAT's).
 *
 * On a UTF-8 terminal the door runs on a pseudo-terminal of pumo-host's own:
 * its output is copied to the user's terminal with code page 437 turned
 * into UTF-8, and the user's keys to the door the other way (charset.cpp).
 * The user's terminal is raw meanwhile, so every key reaches the door as a
 * caller's would (Ctrl-C included), and it gets its settings back however
 * the run ends: the door's end, a signal to pumo-host (passed on to the
 * door, whose end is then waited for), an exit, or a fault.  A change of
 * the window's size is passed on.
 *
 * With --socket the caller's line is a TCP connection on the loopback,
 * the door's end handed to it as descriptor DOOR_SOCKET_FD, which its
 * DOOR32.SYS names; pumo-host copies between its own end and the user's
 * terminal in the same way, speaking telnet to the door (telnet.cpp).
 * The door's standard input is then /dev/null, and its standard output and
 * error are pumo-host's, where a host's log would have them.
 *
 * Anywhere else (a terminal in another code page, --raw, input or output
 * that is no terminal) the door gets pumo-host's own standard descriptors
 * and its bytes go through unchanged; the terminal's settings are put back
 * after it all the same, for a door that was killed before it could.  A
 * signal sent to pumo-host goes on to the door in either way. */
#include "pumohost.h"
#include "waiting.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* the user's terminal as it was, put back while saved_fd is not -1 */
static struct termios saved;
static int saved_fd = -1;
static volatile sig_atomic_t door_pid, got_child, got_winch;
/* the door's bytes and the user's keys translated between code page 437
 * and UTF-8; and carried in telnet, on the socket of --socket */
static bool translating, on_telnet;

/* the signals passed on to the door, and those of a fault of our own */
static const int passed_on[] = { SIGTERM, SIGHUP, SIGINT, SIGQUIT };
static const int faults[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

static void put_terminal_back(void)
{
	if (saved_fd >= 0)
		tcsetattr(saved_fd, TCSANOW, &saved);
}

/* A signal sent to pumo-host goes on to the door.  One that the terminal
 * itself sent (the kernel's: Ctrl-C or Ctrl-\ on a terminal in its usual
 * mode) went to the door too, which shares it, and is not sent twice. */
static void on_pass_on(int sig, siginfo_t *info, void *)
{
	if (door_pid > 0 && info->si_code != SI_KERNEL)
		kill((pid_t)door_pid, sig);
}

static void on_child(int) { got_child = 1; }
static void on_winch(int) { got_winch = 1; }

static void on_fault(int sig)
{
	put_terminal_back();
	signal(sig, SIG_DFL);
	raise(sig);
}

static void handle(int sig, void (*fn)(int))
{
	struct sigaction sa = {};
	sa.sa_handler = fn;
	sigemptyset(&sa.sa_mask);
	sigaction(sig, &sa, nullptr);
}

/* How the run handles signals: the pass-on ones go to the door, in either
 * mode, as pumo-host(1) says; on_pass_on knows those the terminal sent. */
static void set_signals(void)
{
	for (int sig : passed_on) {
		struct sigaction sa = {};
		sa.sa_sigaction = on_pass_on;
		sa.sa_flags = SA_SIGINFO;
		sigemptyset(&sa.sa_mask);
		sigaction(sig, &sa, nullptr);
	}
	for (int sig : faults)
		handle(sig, on_fault);
	handle(SIGCHLD, on_child);
	handle(SIGWINCH, on_winch);
}

static void clear_signals(void)
{
	for (int sig : passed_on)
		handle(sig, SIG_DFL);
	for (int sig : { SIGCHLD, SIGWINCH })
		handle(sig, SIG_DFL);
}

int terminal_rows(void)
{
	struct winsize ws;
	for (int fd : { 1, 0 })
		if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row)
			return ws.ws_row;
	return 0;
}

/* In the child: the door in place of it, with the host's VELMNODE and the
 * signals as a new program has them; errno when it could not start. */
static int exec_door(const host_opts_t &o, const host_t &h)
{
	if (o.drop == DROP_NONE || o.drop == DROP_XTRN)
		setenv("VELMNODE", h.node_dir.c_str(), 1);
	else
		unsetenv("VELMNODE");          /* such a host has none */
	/* the door's line is this host's pseudo-terminal, which takes code
	 * page 437 (pumo-host shows it in UTF-8 itself), never telnet */
	unsetenv("PUMO_CHARSET");
	unsetenv("PUMO_TELNET");
	for (int sig : passed_on)
		signal(sig, SIG_DFL);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	std::vector<char *> argv;
	for (auto &a : o.door) {
		argv.push_back(const_cast<char *>(a.c_str()));
		if (argv.size() == 1 && o.drop != DROP_NONE)
			argv.push_back(const_cast<char *>(h.drop_path.c_str()));
	}
	argv.push_back(nullptr);
	execvp(argv[0], argv.data());
	return errno;
}

/* In the child: the caller's socket as DOOR_SOCKET_FD, kept across the
 * exec, and nothing to read on standard input; told is moved out of the
 * way first when it has that number. */
static void hand_socket(int socket_fd, int *told)
{
	if (*told == DOOR_SOCKET_FD)
		*told = fcntl(*told, F_DUPFD_CLOEXEC, DOOR_SOCKET_FD + 1);
	if (socket_fd == DOOR_SOCKET_FD)
		fcntl(socket_fd, F_SETFD, 0);
	else
		dup2(socket_fd, DOOR_SOCKET_FD);
	int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
	dup2(null, 0);
}

/* Starts the door, on a new pseudo-terminal of the user's terminal's
 * settings and size when master is given, with the caller's socket when
 * socket_fd is not -1: its process, or -1 with the reason said and the
 * exit code for pumo-host in *code. */
static pid_t start_door(const host_opts_t &o, const host_t &h, int *master, int socket_fd,
                        int *code)
{
	int told[2];
	if (pipe2(told, O_CLOEXEC) < 0) {
		perror("pumo-host: pipe");
		*code = 125;
		return -1;
	}
	struct winsize ws = {};
	ioctl(0, TIOCGWINSZ, &ws);
	pid_t pid = master ? forkpty(master, nullptr, &saved, &ws) : fork();
	int error = errno, got = -1;
	if (pid == 0) {
		if (socket_fd >= 0)
			hand_socket(socket_fd, &told[1]);
		error = exec_door(o, h);
		if (write(told[1], &error, sizeof error) < 0)
			_exit(126);             /* the parent cannot tell why */
		_exit(127);
	}
	close(told[1]);
	if (pid > 0)
		while ((got = (int)read(told[0], &error, sizeof error)) < 0 && errno == EINTR)
			;
	close(told[0]);
	if (pid > 0 && got != (int)sizeof error)
		return pid;                     /* the door is running */
	if (pid > 0)
		waitpid(pid, nullptr, 0);
	host_error("%s: %s", o.door[0].c_str(), strerror(error));
	*code = pid < 0 ? 125 : error == ENOENT ? 127 : 126;
	return -1;
}

static long now_ms(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static void write_all(int fd, const std::string &bytes)
{
	size_t done = 0;
	while (done < bytes.size()) {
		ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
		if (w > 0) {
			done += (size_t)w;
			continue;
		}
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0 && errno == EAGAIN) {
			struct pollfd p = { fd, POLLOUT, 0 };
			poll(&p, 1, -1);
			continue;
		}
		return;                         /* the user's terminal is gone */
	}
}

/* One read of the door's output, shown on the user's terminal, the
 * answers its telnet commands call for added to to_door: false at its end
 * (every holder of the pseudo-terminal or the socket has closed it). */
static bool show_output(int master, std::string *to_door)
{
	char buf[4096];
	ssize_t n = read(master, buf, sizeof buf);
	if (n < 0 && (errno == EINTR || errno == EAGAIN))
		return true;
	if (n <= 0)
		return false;
	std::string data(buf, (size_t)n), out;
	if (on_telnet) {
		data.clear();
		telnet_from_door(buf, (size_t)n, &data, to_door);
	}
	if (translating)
		door_to_terminal(data.data(), data.size(), &out);
	write_all(1, translating ? out : data);
	return true;
}

/* The user's keys, as the door's line carries them. */
static void keys_to_door(const char *buf, size_t n, std::string *to_door)
{
	std::string keys(buf, n);
	if (translating) {
		keys.clear();
		terminal_to_door(buf, n, &keys);
	}
	if (on_telnet)
		telnet_to_door(keys, to_door);
	else
		*to_door += keys;
}

/* What the door wrote before it ended, to the end of the pseudo-terminal;
 * a process of its own that holds the terminal on is given a moment. */
static void show_the_rest(int master)
{
	std::string answers;                /* no more keys go */
	long until = now_ms() + 1000;
	for (;;) {
		struct pollfd p = { master, POLLIN, 0 };
		long left = until - now_ms();
		if (left <= 0 || poll(&p, 1, left < 100 ? (int)left : 100) <= 0
		    || !show_output(master, &answers))
			return;
	}
}

/* Copies between the user's terminal and the door's until the door ends:
 * its wait status. */
static int copy_until_end(int master, pid_t pid, const sigset_t *waiting)
{
	std::string to_door;
	bool keys_open = true, door_open = true;
	int status = -1;
	while (status < 0) {
		if (got_winch) {
			got_winch = 0;
			struct winsize ws;
			if (!on_telnet && ioctl(0, TIOCGWINSZ, &ws) == 0)
				ioctl(master, TIOCSWINSZ, &ws);
		}
		if (got_child || !door_open) {
			got_child = 0;
			int st;
			if (waitpid(pid, &st, door_open ? WNOHANG : 0) == pid)
				status = st;
			continue;
		}
		struct pollfd p[2] = {
			{ keys_open && to_door.size() < 4096 ? 0 : -1, POLLIN, 0 },
			{ master, (short)(POLLIN | (to_door.empty() ? 0 : POLLOUT)), 0 },
		};
		if (ppoll(p, 2, nullptr, waiting) < 0)
			continue;                   /* a signal: looked at above */
		if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !show_output(master, &to_door))
			door_open = false;
		if (p[1].revents & POLLOUT) {
			ssize_t w = write(master, to_door.data(), to_door.size());
			if (w > 0)
				to_door.erase(0, (size_t)w);
		}
		if (p[0].revents) {
			char buf[1024];
			ssize_t n = read(0, buf, sizeof buf);
			if (n > 0) {
				keys_to_door(buf, (size_t)n, &to_door);
			} else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
				keys_open = false;      /* the user's terminal hung up */
				kill(pid, SIGHUP);
			}
		}
	}
	if (door_open)
		show_the_rest(master);
	return status;
}

/* A TCP connection on the loopback: the door's end and pumo-host's, or
 * false with errno. */
static bool tcp_pair(int *door_end, int *host_end)
{
	int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof a;
	bool ok = l >= 0 && bind(l, (sockaddr *)&a, sizeof a) == 0 && listen(l, 1) == 0
	       && getsockname(l, (sockaddr *)&a, &len) == 0;
	*host_end = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
	ok = *host_end >= 0 && connect(*host_end, (sockaddr *)&a, sizeof a) == 0;
	*door_end = ok ? accept4(l, nullptr, nullptr, SOCK_CLOEXEC) : -1;
	int error = errno, one = 1;
	if (l >= 0)
		close(l);
	if (*door_end < 0 && *host_end >= 0)
		close(*host_end);
	if (*door_end >= 0)
		setsockopt(*host_end, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	errno = error;
	return *door_end >= 0;
}

/* The door on a line of pumo-host's own, a pseudo-terminal or the socket
 * of --socket, copied to and from the user's terminal. */
static pid_t start_on_line(const host_opts_t &o, const host_t &h, int *line, int *code)
{
	if (!o.socket)
		return start_door(o, h, line, -1, code);
	int door_end;
	if (!tcp_pair(&door_end, line)) {
		host_error("cannot make the caller's socket: %s", strerror(errno));
		*code = 125;
		return -1;
	}
	pid_t pid = start_door(o, h, nullptr, door_end, code);
	close(door_end);
	return pid;
}

static int run_bridged(const host_opts_t &o, const host_t &h, int *code)
{
	sigset_t blocked, waiting;
	sigemptyset(&blocked);
	for (int sig : passed_on)
		sigaddset(&blocked, sig);
	sigaddset(&blocked, SIGCHLD);
	sigaddset(&blocked, SIGWINCH);
	sigprocmask(SIG_BLOCK, &blocked, &waiting);
	int master = -1;
	pid_t pid = start_on_line(o, h, &master, code);
	int status = -1;
	if (pid > 0) {
		door_pid = pid;
		fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
		struct termios raw = saved;
		cfmakeraw(&raw);
		if (saved_fd >= 0)
			tcsetattr(0, TCSANOW, &raw);
		status = copy_until_end(master, pid, &waiting);
		door_pid = 0;
	}
	if (master >= 0)
		close(master);
	put_terminal_back();
	sigprocmask(SIG_SETMASK, &waiting, nullptr);
	return status;
}

static int run_on_own_terminal(const host_opts_t &o, const host_t &h, int *code)
{
	pid_t pid = start_door(o, h, nullptr, -1, code);
	if (pid < 0)
		return -1;
	door_pid = pid;
	int status;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	door_pid = 0;
	put_terminal_back();
	return status;
}

int run_door(const host_opts_t &o, const host_t &h, int *code)
{
	translating = !o.raw && visible_utf8 && isatty(0) && isatty(1);
	on_telnet = o.socket;
	if (tcgetattr(0, &saved) == 0) {
		saved_fd = 0;
		atexit(put_terminal_back);
	}
	set_signals();
	int status = translating || on_telnet ? run_bridged(o, h, code)
	                                      : run_on_own_terminal(o, h, code);
	clear_signals();
	saved_fd = -1;
	return status;
}
