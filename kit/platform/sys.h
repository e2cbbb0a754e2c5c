/* sys.h - the operating-system services under the platform layer, as one
 * table of operations.  sys.cpp fills it from Linux; a test platform puts
 * a table of its own in its place, whole, to move time by hand, feed the
 * caller's bytes, catch what is written and inject faults.  Nothing above
 * the platform layer sees it. */
#ifndef PUMO_PLATFORM_SYS_H
#define PUMO_PLATFORM_SYS_H

#include "fileinfo.h"

#include <stddef.h>
#include <stdint.h>

struct termios;

/* What a sleep waits for.  It ends at the first of them. */
struct sys_sleep_t {
	int      in_fd;        /* wake when readable, hung up or at its end; -1 */
	int      out_fd;       /* wake when it takes more bytes; -1 */
	int      sig_fd;       /* wake when one of the caught signals came; -1 */
	uint64_t until_ns;     /* monotonic deadline; SLEEP_FOREVER for none */
	int      watch_fd;     /* wake when the watched file changed (watch); -1 */
};
static const uint64_t SLEEP_FOREVER = UINT64_MAX;
/* What a sleep tells of its end, so that the sleeper reads only what may
 * hold something: the input (bytes, its end or a hang-up), the signals,
 * the watched file. */
enum { SLEPT_INPUT = 1, SLEPT_SIGNAL = 2, SLEPT_WATCH = 4 };
static const uint64_t TICK_NS = 54925439;       /* 65536 / 1193180 s */

/* The services, each as X(result, name, parameters): the table's members
 * are made from this list, and so are the fillings of the real table and
 * of the test platform's, member by member. */
#define SYS_OPS(X) \
	/* clocks */ \
	X(uint64_t, mono_ns, (void)) \
	/* where in a tick this process's timer ticks begin, 0 to TICK_NS */ \
	X(uint64_t, tick_phase_ns, (void)) \
	X(int64_t, calendar_ns, (void)) \
	X(int, sleep, (const sys_sleep_t *s)) /* SLEPT_ bits: what may have ended it */ \
	\
	/* byte streams and files; -1 with errno on failure */ \
	X(long, read, (int fd, void *buf, size_t n)) /* one read(2), EINTR retried */ \
	X(long, write, (int fd, const void *buf, size_t n)) \
	X(long, pread, (int fd, void *buf, size_t n, long off)) \
	X(long, pwrite, (int fd, const void *buf, size_t n, long off)) \
	X(int, open, (const char *path, int flags, int mode)) \
	X(int, close, (int fd)) \
	X(int, share, (int fd, int flock_op)) /* flock(2), never blocking */ \
	/* flock(2) that waits for the lock until the monotonic moment \
	 * until_ns, or less when a signal of the session comes: 0, or -1 with \
	 * EWOULDBLOCK when it was not had by then */ \
	X(int, share_wait, (int fd, int flock_op, uint64_t until_ns)) \
	X(int, range, (int fd, long off, long len, int type)) /* OFD lock, F_RDLCK...F_UNLCK */ \
	/* the OFD lock of range that waits (F_OFD_SETLKW) for a range another \
	 * program holds until the monotonic moment until_ns, or less when a \
	 * signal of the session comes, as share_wait: 0, or -1 with EWOULDBLOCK \
	 * when it was not had by then */ \
	X(int, range_wait, (int fd, long off, long len, int type, uint64_t until_ns)) \
	X(int, truncate, (int fd, long length)) \
	X(int, sync, (int fd)) /* the file's data forced to the disk (fdatasync) */ \
	X(long, size, (int fd)) /* -1, or the length of a file */ \
	X(int, fkind, (int fd)) /* S_IFMT bits of an open file, or 0 */ \
	X(int, same_file, (int fd, const char *path)) /* path names the open file */ \
	/* the open file has no name left (removed, or replaced by a rename) */ \
	X(int, unlinked, (int fd)) \
	X(int, unlink, (const char *path)) \
	X(int, rename, (const char *from, const char *to)) /* rename(2): to replaced at once */ \
	/* the permission bits of from's file given to to's (fstat, fchmod) */ \
	X(int, copy_mode, (int from, int to)) \
	/* a descriptor a sleep wakes on when the file at path is written \
	 * (inotify), or -1; take_watch reads what it has: 1 when the file was \
	 * written since, else 0 */ \
	X(int, watch, (const char *path)) \
	X(int, take_watch, (int fd)) \
	/* S_IFMT bits of the file at path (followed through a link when follow \
	 * is set), its length in *size when size is not null; 0 when none */ \
	X(int, stat, (const char *path, int follow, long *size)) \
	/* calls fn for each name in dir until it gives nonzero; 0, or -1 */ \
	X(int, scan, (const char *dir, int (*fn)(const char *name, void *arg), void *arg)) \
	/* what is at path and what this process may do with it (fileinfo.h); \
	 * -1 when nothing is there or it cannot be looked at */ \
	X(int, inspect, (const char *path, fileinfo_t *info)) \
	/* the process's file creation mask, left as it is */ \
	X(unsigned, umask, (void)) \
	\
	/* the caller's stream: a descriptor that reads or writes where fd does \
	 * (a description of our own, non-blocking, for a pipe, FIFO or \
	 * terminal, so the host's stays as it is; fd itself for a socket, a \
	 * file, or a stream that cannot be reopened), or -1 when fd is not \
	 * open; and the read and write of it, -1 with EAGAIN when it has \
	 * nothing or takes nothing now.  A send never blocks past the monotonic \
	 * moment until_ns, nor past a signal of the session: what it moved by \
	 * then is its result. */ \
	X(int, stream_fd, (int fd)) \
	/* whether such a stream is a TCP connection (an AF_INET or AF_INET6 \
	 * socket), as stream_fd found it */ \
	X(int, stream_tcp, (int fd)) \
	X(long, take, (int fd, void *buf, size_t n)) \
	X(long, send, (int fd, const void *buf, size_t n, uint64_t until_ns)) \
	/* which of the descriptors 0 to n - 1 are not open, a bit each */ \
	X(unsigned, closed_fds, (int n)) \
	\
	/* the caller's terminal and the signals of the session */ \
	X(int, term_get, (int fd, struct termios *t)) /* -1 when fd is no terminal */ \
	X(int, term_set, (int fd, const struct termios *t)) \
	/* the rows of the terminal's window at fd; 0 when fd is no terminal or \
	 * its size is not known */ \
	X(int, term_rows, (int fd)) \
	X(void, on_signal, (int sig, void (*handler)(int))) /* SIG_DFL, SIG_IGN or a handler */ \
	/* The signals of sigs (n of them) no longer act on the process but are \
	 * kept for the program, which takes them one by one from the descriptor \
	 * this gives (-1 when none can be had) with take_signal (0: none left); \
	 * those of quiet (nq of them) are kept out, never to act nor be read. */ \
	X(int, catch_signals, (const int *sigs, int n, const int *quiet, int nq)) \
	X(int, take_signal, (int fd)) \
	/* sig does what it does by default to a process, now: the end */ \
	X(void, raise_default, (int sig))

struct sys_ops_t {
#define SYS_MEMBER(result, name, params) result (*name) params;
	SYS_OPS(SYS_MEMBER)
#undef SYS_MEMBER
};

/* The entries by name, SYS_read for read and so on, made from the same
 * list: the test platform fails any of them by this name
 * (plat_fail_call), and a name that is no entry does not compile. */
enum sys_entry_t {
#define SYS_NAME(result, name, params) SYS_##name,
	SYS_OPS(SYS_NAME)
#undef SYS_NAME
	SYS_ENTRIES
};

/* A table whose every member is set by fill(result, name, params), which
 * names the function of that service (t.name = its function); a constant
 * expression, so that the table is filled before any program code runs. */
#define SYS_OPS_TABLE(fill) [] { sys_ops_t t = {}; SYS_OPS(fill) return t; }()

extern const sys_ops_t *plat_sys;            /* the table in use */
extern const sys_ops_t plat_sys_linux;       /* the real one */

#endif
