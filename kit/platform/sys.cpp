/* sys.cpp - the operating-system services of sys.h, from Linux.  Every
 * system call the platform layer makes for the kit is made here.
 *
 * The one sleep is ppoll: on the caller's input, on the caller's output
 * when it has stopped taking bytes, on the session's signals (a signalfd,
 * so a signal can never slip in between the test of a flag and the sleep),
 * until a monotonic deadline, which the system's clock being set never
 * moves.
 *
 * The caller's stream is written through a description of the door's own
 * that never blocks.  Where none can be had (no /proc, or the door runs as
 * another user than the owner of the pty or pipe), the host's descriptor is
 * written as it is, and that write is cut short: see cut_write. */
#include "sys.h"

#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static const uint64_t NS = 1000000000ull;

/* a call that a signal cut short is made again */
#define RETRY(r, call) do (r) = (call); while ((r) < 0 && errno == EINTR)

static uint64_t clock_ns(clockid_t id)
{
	struct timespec ts;
	clock_gettime(id, &ts);
	return (uint64_t)ts.tv_sec * NS + (uint64_t)ts.tv_nsec;
}

static uint64_t linux_mono_ns(void)
{
	return clock_ns(CLOCK_MONOTONIC);
}

/* A phase of the process's own, spread by where its stack lies (each
 * process's is placed at random) and by its start: the doors of a host,
 * all on one monotonic clock, would otherwise have their ticks at the same
 * instants and retry a held file all together, one of them winning each
 * time, every tick. */
static uint64_t linux_tick_phase_ns(void)
{
	int here;
	uint64_t x = (uint64_t)(uintptr_t)&here * 0x9e3779b97f4a7c15ull ^ clock_ns(CLOCK_MONOTONIC);
	x ^= x >> 31;
	x *= 0xbf58476d1ce4e5b9ull;
	x ^= x >> 29;
	return x % TICK_NS;
}

static int64_t linux_calendar_ns(void)
{
	return (int64_t)clock_ns(CLOCK_REALTIME);
}

/* ---- The sleep ---- */

static int signals_noted(void);

static int linux_sleep(const sys_sleep_t *s)
{
	if (signals_noted())
		return SLEPT_SIGNAL;           /* taken by a handler during a cut write */
	struct pollfd p[4];
	int n = 0, in_at = -1, sig_at = -1, watch_at = -1;
	if (s->in_fd >= 0) {
		in_at = n;
		p[n++] = { s->in_fd, POLLIN, 0 };
	}
	if (s->out_fd >= 0)
		p[n++] = { s->out_fd, POLLOUT, 0 };
	if (s->sig_fd >= 0) {
		sig_at = n;
		p[n++] = { s->sig_fd, POLLIN, 0 };
	}
	if (s->watch_fd >= 0) {
		watch_at = n;
		p[n++] = { s->watch_fd, POLLIN, 0 };
	}
	uint64_t now = linux_mono_ns(), until = s->until_ns;
	struct timespec ts, *timeout = nullptr;
	if (until != SLEEP_FOREVER) {
		uint64_t left = until > now ? until - now : 0;
		ts = { (time_t)(left / NS), (long)(left % NS) };
		timeout = &ts;
	}
	int r = ppoll(p, (nfds_t)n, timeout, nullptr);
	if (r < 0)
		return SLEPT_INPUT | SLEPT_SIGNAL;   /* cut short: look at both */
	int slept = 0;
	if (in_at >= 0 && p[in_at].revents)
		slept |= SLEPT_INPUT;
	if (sig_at >= 0 && p[sig_at].revents)
		slept |= SLEPT_SIGNAL;
	if (watch_at >= 0 && p[watch_at].revents)
		slept |= SLEPT_WATCH;
	return slept;
}

/* ---- Files and streams ---- */

static long linux_read(int fd, void *buf, size_t n)
{
	long r;
	RETRY(r, read(fd, buf, n));
	return r;
}

static long linux_write(int fd, const void *buf, size_t n)
{
	long r;
	RETRY(r, write(fd, buf, n));
	return r;
}

static long linux_pread(int fd, void *buf, size_t n, long off)
{
	long r;
	RETRY(r, pread(fd, buf, n, off));
	return r;
}

static long linux_pwrite(int fd, const void *buf, size_t n, long off)
{
	long r;
	RETRY(r, pwrite(fd, buf, n, off));
	return r;
}

static int linux_open(const char *path, int flags, int mode)
{
	int r;
	RETRY(r, open(path, flags, mode));
	return r;
}

static int linux_close(int fd)
{
	return close(fd);
}

static int linux_share(int fd, int op)
{
	int r;
	RETRY(r, flock(fd, op | LOCK_NB));
	return r;
}

static struct flock range_of(long off, long len, int type)
{
	struct flock fl = {};
	fl.l_type = (short)type;
	fl.l_whence = SEEK_SET;
	fl.l_start = off;
	fl.l_len = len;
	return fl;
}

static int linux_range(int fd, long off, long len, int type)
{
	struct flock fl = range_of(off, len, type);
	int r;
	RETRY(r, fcntl(fd, F_OFD_SETLK, &fl));
	return r;
}

static int linux_truncate(int fd, long length)
{
	int r;
	RETRY(r, ftruncate(fd, length));
	return r;
}

static int linux_sync(int fd)
{
	int r;
	RETRY(r, fdatasync(fd));
	return r;
}

static long linux_size(int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 ? (long)st.st_size : -1;
}

static int linux_fkind(int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 ? (int)(st.st_mode & S_IFMT) : 0;
}

static int linux_same_file(int fd, const char *path)
{
	struct stat a, b;
	return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev
	    && a.st_ino == b.st_ino;
}

static int linux_watch(const char *path)
{
	int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	if (fd >= 0 && inotify_add_watch(fd, path, IN_MODIFY) < 0) {
		int error = errno;
		close(fd);
		errno = error;
		return -1;
	}
	return fd;
}

static int linux_take_watch(int fd)
{
	char events[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
	int written = 0;
	long got;
	while ((got = read(fd, events, sizeof events)) > 0)
		written = 1;
	return written;
}

static int linux_unlinked(int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 && st.st_nlink == 0;
}

static int linux_unlink(const char *path)
{
	return unlink(path);
}

static int linux_rename(const char *from, const char *to)
{
	return rename(from, to);
}

static int linux_copy_mode(int from, int to)
{
	struct stat st;
	return fstat(from, &st) == 0 ? fchmod(to, st.st_mode & 07777) : -1;
}

static int linux_stat(const char *path, int follow, long *size)
{
	struct stat st;
	if ((follow ? stat(path, &st) : lstat(path, &st)) != 0)
		return 0;
	if (size)
		*size = (long)st.st_size;
	return (int)(st.st_mode & S_IFMT);
}

static int linux_scan(const char *dir, int (*fn)(const char *, void *), void *arg)
{
	DIR *d = opendir(*dir ? dir : ".");
	if (!d)
		return -1;
	while (struct dirent *e = readdir(d))
		if (fn(e->d_name, arg))
			break;
	closedir(d);
	return 0;
}

static int file_kind(mode_t mode)
{
	static const struct { mode_t type; int kind; } kinds[] = {
		{ S_IFREG, FILE_REGULAR }, { S_IFDIR, FILE_DIRECTORY }, { S_IFIFO, FILE_FIFO },
		{ S_IFCHR, FILE_CHAR_DEVICE }, { S_IFBLK, FILE_BLOCK_DEVICE }, { S_IFSOCK, FILE_SOCKET },
	};
	for (const auto &k : kinds)
		if ((mode & S_IFMT) == k.type)
			return k.kind;
	return FILE_OTHER;
}

/* What this process may do is asked of the system as it would decide an
 * open (its effective user and groups, root's rights, read-only mounts),
 * not worked out from the mode bits. */
static int linux_inspect(const char *path, fileinfo_t *info)
{
	struct stat st;
	*info = {};
	if (lstat(path, &st) != 0)
		return -1;
	info->link = S_ISLNK(st.st_mode);
	if (info->link && stat(path, &st) != 0)
		return 0;                      /* a link to nothing */
	info->kind = file_kind(st.st_mode);
	info->size = (long)st.st_size;
	info->mode = (unsigned)(st.st_mode & 07777);
	info->group = (unsigned)st.st_gid;
	int search = info->kind == FILE_DIRECTORY ? X_OK : 0;
	info->may_read = faccessat(AT_FDCWD, path, R_OK | search, AT_EACCESS) == 0;
	info->may_write = faccessat(AT_FDCWD, path, W_OK | search, AT_EACCESS) == 0;
	return 0;
}

/* The mask can only be read by setting it: it is set back at once. */
static unsigned linux_umask(void)
{
	mode_t mask = umask(0);
	umask(mask);
	return (unsigned)mask;
}

/* Descriptors of the caller's stream, by number: the sockets (read and
 * written with MSG_DONTWAIT) and of them the TCP connections, the
 * non-blocking descriptions of our own, and the host's blocking
 * descriptors that could not be reopened (cut_write). */
static uint32_t socket_fds, tcp_fds, own_fds, cut_fds;

static int has(uint32_t set, int fd)
{
	return fd >= 0 && fd < 32 && (set >> fd & 1);
}

static void add(uint32_t *set, int fd)
{
	if (fd >= 0 && fd < 32)
		*set |= 1u << fd;
}

/* A terminal is opened once for both ways: the caller's keys and screen
 * are most often one terminal, on fd 0 and fd 1 alike. */
static dev_t own_tty;
static int own_tty_fd = -1;

/* A socket of the internet's families: a caller's stream on one is a
 * connection, the only kind such a socket hands a door, so its family
 * tells TCP from a Unix socket. */
static int is_inet(int fd)
{
	struct sockaddr_storage sa;
	socklen_t len = sizeof sa;
	if (getsockname(fd, (struct sockaddr *)&sa, &len) < 0)
		return 0;
	return sa.ss_family == AF_INET || sa.ss_family == AF_INET6;
}

static int linux_stream_fd(int fd)
{
	struct stat st;
	if (fstat(fd, &st) < 0)
		return -1;
	if (S_ISSOCK(st.st_mode)) {
		add(&socket_fds, fd);
		if (is_inet(fd))
			add(&tcp_fds, fd);
		return fd;
	}
	if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
		return fd;                     /* a file never keeps a reader or writer waiting */
	int tty = S_ISCHR(st.st_mode);
	if (tty && own_tty_fd >= 0 && st.st_rdev == own_tty)
		return own_tty_fd;
	/* a pipe is opened the way it is used: a reader of our own must not
	 * be a writer too, or its end would never be seen */
	int mode = tty ? O_RDWR : fd == 0 ? O_RDONLY : O_WRONLY;
	char self[32];
	snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
	int own;
	RETRY(own, open(self, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
	if (own < 0) {
		add(&cut_fds, fd);
		return fd;
	}
	add(&own_fds, own);
	if (tty) {
		own_tty = st.st_rdev;
		own_tty_fd = own;
	}
	return own;
}

static int linux_stream_tcp(int fd)
{
	return has(tcp_fds, fd);
}

/* no byte waiting on a descriptor that would block: -1 with EAGAIN */
static int nothing_waiting(int fd)
{
	struct pollfd p = { fd, POLLIN, 0 };
	int r;
	RETRY(r, poll(&p, 1, 0));
	if (r != 0)
		return 0;
	errno = EAGAIN;
	return 1;
}

static long linux_take(int fd, void *buf, size_t n)
{
	long r;
	if (has(socket_fds, fd))
		RETRY(r, recv(fd, buf, n, MSG_DONTWAIT));
	else if (!has(own_fds, fd) && nothing_waiting(fd))
		return -1;
	else
		RETRY(r, read(fd, buf, n));
	return r;
}

/* ---- A write of a blocking stream, cut short ----
 *
 * A blocking write(2) to a pipe, a FIFO or a terminal sleeps
 * interruptibly while the reader takes nothing, and a signal with a handler
 * ends the sleep: the write then gives the bytes it moved, or EINTR when
 * none.  So for its length the session's signals, blocked into the signal
 * descriptor at every other moment, are let in with handlers that only note
 * them (signals_noted, take_signal), and a POSIX timer of the monotonic
 * clock sends SIGALRM at the deadline or a second after the write began,
 * whichever comes first.  A hang-up or SIGTERM ends the write at once, a
 * caller who takes nothing is given up at the deadline, and a caller who
 * takes a little keeps what he took.  The timer's own SIGALRM is
 * told from one somebody sent by its code. */

/* A write takes into the stream what there is room for and then sleeps
 * for the rest, but tells what it moved only as it returns: so it is cut
 * a second after it began, and the bytes it moved count as progress then.
 * The one after it, with no room left, moves nothing and is cut again, so
 * a caller who takes nothing is seen as one, within the second. */
static const uint64_t CUT_SLICE_NS = NS;

static sigset_t session_sigs;          /* the signals of catch_signals */
static volatile sig_atomic_t noted[_NSIG], noted_any, cutting;
static timer_t cut_timer;
static int cut_state;                  /* 0 not tried, 1 ready, -1 unavailable */

static void timer_at(uint64_t ns, int flags)
{
	struct itimerspec it = {};
	it.it_value = { (time_t)(ns / NS), (long)(ns % NS) };
	timer_settime(cut_timer, flags, &it, nullptr);
}

/* A signal of the session is noted; the timer's own only cuts.  Either
 * may have come before the write began, which then finds nothing to cut
 * it: while the write is on, the timer fires again a millisecond later. */
static void note_signal(int sig, siginfo_t *si, void *)
{
	if (sig != SIGALRM || si->si_code != SI_TIMER) {
		noted[sig] = 1;
		noted_any = 1;
	}
	if (cutting)
		timer_at(1000000, 0);
}

static int signals_noted(void)
{
	return noted_any;
}

/* the handler that notes sig, set; the one before it in *was when was is
 * not null (one call for both) */
static void on_note(int sig, struct sigaction *was = nullptr)
{
	struct sigaction sa = {};
	sa.sa_sigaction = note_signal;
	sa.sa_flags = SA_SIGINFO;          /* and no SA_RESTART: the write is cut */
	sigfillset(&sa.sa_mask);
	sigaction(sig, &sa, was);
}

/* A timer is not inherited by a child process: one that forks makes its
 * own when it first needs one (a test's child, a tool's). */
static void cut_forget_timer(void)
{
	cut_state = 0;
}

static int cut_ready(void)
{
	static int forgets_at_fork;
	if (!forgets_at_fork)
		forgets_at_fork = pthread_atfork(nullptr, nullptr, cut_forget_timer) == 0;
	if (!cut_state) {
		struct sigevent ev = {};
		ev.sigev_notify = SIGEV_SIGNAL;
		ev.sigev_signo = SIGALRM;
		cut_state = timer_create(CLOCK_MONOTONIC, &ev, &cut_timer) == 0 ? 1 : -1;
		for (int sig = 1; cut_state > 0 && sig < _NSIG; sig++)
			if (sig != SIGALRM && sigismember(&session_sigs, sig) == 1)
				on_note(sig);
	}
	return cut_state > 0;
}

/* A blocking call that the session's signals and the timer may cut:
 * write(2) of a stream, flock(2) waiting for a file another program holds,
 * or fcntl(2) waiting for a range of one. */
struct blocking_t { int fd; const void *buf; size_t n; int lock_op; struct flock *range; };

static long blocking_write(const blocking_t *b)
{
	return write(b->fd, b->buf, b->n);
}

static long blocking_lock(const blocking_t *b)
{
	return flock(b->fd, b->lock_op);
}

static long blocking_range(const blocking_t *b)
{
	return fcntl(b->fd, F_OFD_SETLKW, b->range);
}

/* call, cut at until_ns (0: at once) or by a signal of the session: its
 * result, or -1 with EAGAIN when it was cut before it could do anything */
static long cut_short(long (*call)(const blocking_t *), const blocking_t *b, uint64_t until_ns)
{
	struct sigaction alarm_was;
	on_note(SIGALRM, &alarm_was);
	sigset_t let_in = session_sigs, was;
	sigaddset(&let_in, SIGALRM);
	cutting = 1;
	timer_at(until_ns ? until_ns : 1, TIMER_ABSTIME);
	sigprocmask(SIG_UNBLOCK, &let_in, &was);
	long r;
	if (noted_any) {
		r = -1;
		errno = EINTR;
	} else {
		r = call(b);
	}
	int error = errno;
	cutting = 0;
	timer_at(0, 0);                    /* disarmed while SIGALRM may still come in */
	sigaction(SIGALRM, &alarm_was, nullptr);
	sigprocmask(SIG_SETMASK, &was, nullptr);
	errno = r < 0 && error == EINTR ? EAGAIN : error;
	return r;
}

static long cut_write(int fd, const void *buf, size_t n, uint64_t until_ns)
{
	blocking_t b = { fd, buf, n, 0, nullptr };
	long r;
	if (!cut_ready()) {
		RETRY(r, write(fd, buf, n));   /* no timer to be had: as the host gave it */
		return r;
	}
	uint64_t slice = clock_ns(CLOCK_MONOTONIC) + CUT_SLICE_NS;
	return cut_short(blocking_write, &b, until_ns < slice ? until_ns : slice);
}

/* A lock another program holds, waited for in the kernel, so that it is
 * had the moment the holder lets go: trying again now and then, a node
 * among many that take a file or a record in turn could miss it for
 * seconds.  tried is the result of the try without waiting, made first;
 * only a lock refused for the holder is then waited for, with call. */
static int wait_for_lock(int tried, long (*call)(const blocking_t *), const blocking_t *b,
                         uint64_t until_ns)
{
	if (tried == 0 || errno != EWOULDBLOCK || !cut_ready())
		return tried;
	int r = (int)cut_short(call, b, until_ns);
	if (r < 0 && errno == EAGAIN)
		errno = EWOULDBLOCK;
	return r;
}

static int linux_share_wait(int fd, int op, uint64_t until_ns)
{
	blocking_t b = { fd, nullptr, 0, op, nullptr };
	return wait_for_lock(linux_share(fd, op), blocking_lock, &b, until_ns);
}

static int linux_range_wait(int fd, long off, long len, int type, uint64_t until_ns)
{
	struct flock fl = range_of(off, len, type);
	blocking_t b = { fd, nullptr, 0, 0, &fl };
	return wait_for_lock(linux_range(fd, off, len, type), blocking_range, &b, until_ns);
}

static long linux_send(int fd, const void *buf, size_t n, uint64_t until_ns)
{
	long r;
	if (has(socket_fds, fd))
		RETRY(r, send(fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL));
	else if (has(cut_fds, fd))
		return cut_write(fd, buf, n, until_ns);
	else
		RETRY(r, write(fd, buf, n));
	return r;
}

/* One poll of the descriptors: a closed one answers POLLNVAL. */
static unsigned linux_closed_fds(int n)
{
	struct pollfd p[8];
	if (n > 8)
		n = 8;
	for (int i = 0; i < n; i++)
		p[i] = { i, 0, 0 };
	int r;
	RETRY(r, poll(p, (nfds_t)n, 0));
	unsigned closed = 0;
	for (int i = 0; r > 0 && i < n; i++)
		if (p[i].revents & POLLNVAL)
			closed |= 1u << i;
	return closed;
}

/* ---- The terminal and the signals ---- */

static int linux_term_get(int fd, struct termios *t)
{
	return tcgetattr(fd, t);           /* -1 with ENOTTY for a pipe or socket */
}

static int linux_term_rows(int fd)
{
	struct winsize ws;
	return ioctl(fd, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}

/* The terminal's settings as the kernel takes them: one ioctl, where the
 * C library's tcsetattr makes three (it reads them back, and before). */
struct kernel_termios {
	tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
	cc_t c_line;
	cc_t c_cc[19];
};

static int linux_term_set(int fd, const struct termios *t)
{
	struct kernel_termios k;
	k.c_iflag = t->c_iflag;
	k.c_oflag = t->c_oflag;
	k.c_cflag = t->c_cflag;
	k.c_lflag = t->c_lflag;
	k.c_line = t->c_line;
	memcpy(k.c_cc, t->c_cc, sizeof k.c_cc);
	int r;
	RETRY(r, ioctl(fd, TCSETS, &k));
	return r;
}

static void linux_on_signal(int sig, void (*handler)(int))
{
	struct sigaction sa = {};
	sa.sa_handler = handler;
	sigfillset(&sa.sa_mask);           /* one handler at a time */
	sigaction(sig, &sa, nullptr);
}

static int linux_catch_signals(const int *sigs, int n, const int *quiet, int nq)
{
	sigset_t set, blocked;
	sigemptyset(&set);
	for (int i = 0; i < n; i++)
		sigaddset(&set, sigs[i]);
	session_sigs = blocked = set;
	for (int i = 0; i < nq; i++)
		sigaddset(&blocked, quiet[i]);     /* pending for ever, harmless */
	for (int i = 0; cut_state > 0 && i < n; i++)
		if (sigs[i] != SIGALRM)
			on_note(sigs[i]);              /* the cut calls' handlers, as in cut_ready */
	sigprocmask(SIG_BLOCK, &blocked, nullptr);
	return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

/* A signal noted by a handler first, then the descriptor's; never the
 * SIGALRM of the cut write's timer, should one have come in late. */
static int linux_take_signal(int fd)
{
	if (noted_any) {
		noted_any = 0;
		for (int sig = 1; sig < _NSIG; sig++)
			if (noted[sig]) {
				noted[sig] = 0;
				noted_any = 1;         /* more may be left: looked at next time */
				return sig;
			}
	}
	for (;;) {
		struct signalfd_siginfo si;
		long r;
		if (fd < 0)
			return 0;
		RETRY(r, read(fd, &si, sizeof si));
		if (r != (long)sizeof si)
			return 0;
		if (si.ssi_signo != SIGALRM || si.ssi_code != SI_TIMER)
			return (int)si.ssi_signo;
	}
}

static void linux_raise_default(int sig)
{
	linux_on_signal(sig, SIG_DFL);
	sigset_t one;
	sigemptyset(&one);
	sigaddset(&one, sig);
	raise(sig);                        /* pending while blocked, */
	sigprocmask(SIG_UNBLOCK, &one, nullptr);   /* and acting now */
}

/* The table: each service's function, linux_ and its name */
#define LINUX_ENTRY(result, name, params) t.name = linux_##name;
constexpr sys_ops_t plat_sys_linux = SYS_OPS_TABLE(LINUX_ENTRY);
#undef LINUX_ENTRY
const sys_ops_t *plat_sys = &plat_sys_linux;
