/* testplat.cpp - the test platform's table of system services: the fake
 * clock and its events, the fed input, the caught output, and faults.
 * Files are the real ones, through the real services, unless a fault is
 * set: plat_fault's partial writes and reads, or plat_fail_call's failure
 * of any entry that can fail. */
#include "testplat.h"
#include "platform.h"
#include "local.h"
#include "sys.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

void (*plat_sink)(int fd, const char *buf, size_t n);
void (*plat_on_idle)(void);

static const uint64_t NS = 1000000000ull, MS = 1000000ull;
static const uint64_t FAKE_START_NS = 1000 * NS;
static const int64_t FAKE_CALENDAR = 1700000000;

static int real_time;                  /* plat_real_clock */
static uint64_t fake_ns;
static int64_t calendar_offset;        /* calendar seconds = offset + fake_ns / NS */
static unsigned sleeps, scans;

static char *input;                    /* fed and not yet read */
static size_t input_len, input_cap;
static int input_ends, stalled;
static int sleeping;                   /* bytes fed now wake the sleeper */

struct event_t { uint64_t at; char *bytes; size_t n; void (*fn)(void); };
static event_t events[64];
static int event_count;

static struct { int err; long keep; int times; } faults[3];

/* ---- any entry failed by name (plat_fail_call) ---- */

static struct { int err, times; } call_faults[SYS_ENTRIES];
static int calls_failing;              /* failures still to come, of all entries */

/* whether this call of entry fails, with errno set for it */
static int fails(int entry)
{
	if (!calls_failing || !call_faults[entry].times)
		return 0;
	call_faults[entry].times--;
	calls_failing--;
	errno = call_faults[entry].err;
	return 1;
}

/* What a failed entry answers: -1 (with errno) for one that gives a
 * signed number; 0 for one whose 0 means none (no such file, not the same
 * file, no signal, nothing woke the sleep, no TCP, no window) or that
 * gives a clock or the umask; nothing for one that gives nothing, whose
 * call is then left out. */
static const int answers_zero[] = {
	SYS_mono_ns, SYS_tick_phase_ns, SYS_calendar_ns, SYS_sleep, SYS_fkind, SYS_same_file,
	SYS_unlinked, SYS_stat, SYS_stream_tcp, SYS_take_signal, SYS_term_rows,
};

template <class R> static R failed_answer(int entry)
{
	for (int e : answers_zero)
		if (e == entry)
			return 0;
	return (R)-1;
}
template <> void failed_answer<void>(int) {}

/* ---- the clock ---- */

/* A kit that reads the clock this often and never sleeps between is
 * spinning: on the fake clock, which only a sleep moves, it would never
 * end, so the test ends there, saying so, rather than hang. */
static const unsigned SPIN_READS = 10000000;
static unsigned reads_awake;           /* clock reads since time last moved */

static void clock_read(void)
{
	if (++reads_awake == SPIN_READS) {
		static const char said[] = "test platform: the clock read ten million times with no "
		                           "sleep between: a wait that spins\n";
		plat_sys_linux.write(2, said, sizeof said - 1);
		abort();
	}
}

static uint64_t fake_mono_ns(void)
{
	if (real_time)
		return plat_sys_linux.mono_ns();
	clock_read();
	return fake_ns;
}

static uint64_t fake_tick_phase_ns(void)
{
	return 0;                          /* ticks on the fake clock's own boundaries */
}

static int64_t fake_calendar_ns(void)
{
	if (real_time)
		return plat_sys_linux.calendar_ns();
	clock_read();
	return calendar_offset * (int64_t)NS + (int64_t)fake_ns;
}

static void fire_due_events(void)
{
	for (int i = 0; i < event_count;) {
		if (events[i].at > fake_ns) {
			i++;
			continue;
		}
		event_t e = events[i];
		events[i] = events[--event_count];
		if (e.bytes)
			plat_feed(e.bytes, e.n);
		free(e.bytes);
		if (e.fn)
			e.fn();
	}
}

static uint64_t next_event(void)
{
	uint64_t t = SLEEP_FOREVER;
	for (int i = 0; i < event_count; i++)
		if (events[i].at < t)
			t = events[i].at;
	return t;
}

/* the watched file, a real one, was written and its news not yet read */
static int watch_ready(int fd)
{
	sys_sleep_t look = { -1, -1, -1, 0, fd };
	return fd >= 0 && (plat_sys_linux.sleep(&look) & SLEPT_WATCH);
}

/* the stream the sleeper waits on is ready now, or the file it watches */
static int ready_now(const sys_sleep_t *s)
{
	return (s->in_fd >= 0 && (input_len || input_ends)) || (s->out_fd >= 0 && !stalled)
	    || watch_ready(s->watch_fd);
}

/* One step: the idle hook first, which may act for the caller at once;
 * then, unless that woke the sleeper, on to the end of the sleep or to the
 * next event, whichever is first.  A sleep with no end moves a second, so a
 * test that forgot its keys still sees time go by rather than a hang
 * without a clock. */
static void fake_step(const sys_sleep_t *s)
{
	sleeps++;
	reads_awake = 0;
	unsigned breaks = plat_breaks();
	int lost = line_state();
	sleeping = 1;
	if (plat_on_idle)
		plat_on_idle();
	sleeping = 0;
	if (ready_now(s) || plat_breaks() != breaks || line_state() != lost)
		return;
	if (real_time) {
		sys_sleep_t plain = { -1, -1, -1, s->until_ns, s->watch_fd };
		plat_sys_linux.sleep(&plain);
		return;
	}
	uint64_t target = s->until_ns;
	if (target == SLEEP_FOREVER)
		target = fake_ns + NS;
	uint64_t ev = next_event();
	if (ev < target)
		target = ev;
	if (target > fake_ns)
		fake_ns = target;
	sleeping = 1;
	fire_due_events();
	sleeping = 0;
}

/* The input and the signals are always worth a look after a step: the
 * fed bytes, a break, a hang-up; and so is a watched file, which an event
 * of the test may have written. */
static int fake_sleep(const sys_sleep_t *s)
{
	fake_step(s);
	return SLEPT_INPUT | SLEPT_SIGNAL | (s->watch_fd >= 0 ? SLEPT_WATCH : 0);
}

static int fake_watch(const char *path)
{
	return plat_sys_linux.watch(path);
}

static int fake_take_watch(int fd)
{
	return plat_sys_linux.take_watch(fd);
}

/* ---- the caller's stream ---- */

static int fake_stream_fd(int fd)
{
	return fd;
}

static int tcp;                        /* plat_fake_tcp */

static int fake_stream_tcp(int)
{
	return tcp;
}

void plat_fake_tcp(int on)
{
	tcp = on;
}

static long fake_take(int, void *buf, size_t n)
{
	if (!input_len) {
		if (input_ends)
			return 0;
		errno = EAGAIN;
		return -1;
	}
	if (n > input_len)
		n = input_len;
	memcpy(buf, input, n);
	memmove(input, input + n, input_len - n);
	input_len -= n;
	return (long)n;
}

static long fake_send(int fd, const void *buf, size_t n, uint64_t)
{
	if (stalled) {
		errno = EAGAIN;
		return -1;
	}
	if (plat_sink)
		plat_sink(fd, (const char *)buf, n);
	return (long)n;
}

/* The wait for a lock another program holds, a file's or a record's: on
 * the fake clock, the time passes to its end (or to the next event), and
 * the lock is tried then. */
static void wait_for_holder(uint64_t until_ns)
{
	reads_awake = 0;
	uint64_t ev = next_event();
	uint64_t to = ev < until_ns ? ev : until_ns;
	if (to > fake_ns)
		fake_ns = to;
	sleeps++;
	fire_due_events();
}

static int fake_share_wait(int fd, int op, uint64_t until_ns)
{
	if (real_time)
		return plat_sys_linux.share_wait(fd, op, until_ns);
	if (plat_sys_linux.share(fd, op) == 0)
		return 0;
	wait_for_holder(until_ns);
	return plat_sys_linux.share(fd, op);
}

static int fake_range_wait(int fd, long off, long len, int type, uint64_t until_ns)
{
	if (real_time)
		return plat_sys_linux.range_wait(fd, off, len, type, until_ns);
	if (plat_sys_linux.range(fd, off, len, type) == 0)
		return 0;
	wait_for_holder(until_ns);
	return plat_sys_linux.range(fd, off, len, type);
}

static unsigned fake_closed_fds(int)
{
	return 0;                          /* the test process's own are open */
}

/* ---- files, with their faults ---- */

static int open_flags_seen;            /* plat_fake_open_flags */

static int fake_open(const char *path, int flags, int mode)
{
	open_flags_seen = flags;
	return plat_sys_linux.open(path, flags, mode);
}

int plat_fake_open_flags(void)
{
	return open_flags_seen;
}

static int fake_close(int fd)
{
	return plat_sys_linux.close(fd);
}

static int fake_share(int fd, int op)
{
	return plat_sys_linux.share(fd, op);
}

static int fake_range(int fd, long off, long len, int type)
{
	return plat_sys_linux.range(fd, off, len, type);
}

static int fake_truncate(int fd, long length)
{
	return plat_sys_linux.truncate(fd, length);
}

static int sync_skipped;               /* plat_fake_skip_sync */

static int fake_sync(int fd)
{
	if (sync_skipped)
		return 0;
	return plat_sys_linux.sync(fd);
}

void plat_fake_skip_sync(int on)
{
	sync_skipped = on;
}

static long fake_size(int fd)
{
	return plat_sys_linux.size(fd);
}

static int fake_fkind(int fd)
{
	return plat_sys_linux.fkind(fd);
}

static int fake_same_file(int fd, const char *path)
{
	return plat_sys_linux.same_file(fd, path);
}

static int fake_unlinked(int fd)
{
	return plat_sys_linux.unlinked(fd);
}

static int fake_unlink(const char *path)
{
	return plat_sys_linux.unlink(path);
}

static int fake_rename(const char *from, const char *to)
{
	return plat_sys_linux.rename(from, to);
}

static int fake_copy_mode(int from, int to)
{
	return plat_sys_linux.copy_mode(from, to);
}

static int fake_stat(const char *path, int follow, long *size)
{
	return plat_sys_linux.stat(path, follow, size);
}

static int fake_inspect(const char *path, fileinfo_t *info)
{
	return plat_sys_linux.inspect(path, info);
}

static unsigned fake_umask(void)
{
	return plat_sys_linux.umask();
}

/* The fault's bytes go through first, then its failures come, as a disk
 * that fills takes the start of a write and refuses the rest. */
static long faulty(int which, long (*real)(int, void *, size_t, long), int fd, void *buf,
                   size_t n, long off)
{
	auto &f = faults[which];
	if (f.keep > 0) {
		long moved = real(fd, buf, (size_t)f.keep < n ? (size_t)f.keep : n, off);
		if (moved > 0)
			f.keep -= moved;
		return moved;
	}
	if (!f.times)
		return real(fd, buf, n, off);
	f.times--;
	if (!f.err)
		return 0;
	errno = f.err;
	return -1;
}

static long real_read(int fd, void *buf, size_t n, long) { return plat_sys_linux.read(fd, buf, n); }
static long real_write(int fd, void *buf, size_t n, long) { return plat_sys_linux.write(fd, buf, n); }
static long real_pread(int fd, void *buf, size_t n, long off)
{
	return plat_sys_linux.pread(fd, buf, n, off);
}
static long real_pwrite(int fd, void *buf, size_t n, long off)
{
	return plat_sys_linux.pwrite(fd, buf, n, off);
}

static long fake_read(int fd, void *buf, size_t n)
{
	return faulty(FAULT_READ, real_read, fd, buf, n, 0);
}

static long fake_write(int fd, const void *buf, size_t n)
{
	return faulty(FAULT_WRITE, real_write, fd, (void *)buf, n, 0);
}

/* the node file's records are read and written in place, never faulted by
 * plat_fault */
static long fake_pread(int fd, void *buf, size_t n, long off)
{
	return real_pread(fd, buf, n, off);
}

static long fake_pwrite(int fd, const void *buf, size_t n, long off)
{
	return real_pwrite(fd, (void *)buf, n, off);
}

static int fake_scan(const char *dir, int (*fn)(const char *, void *), void *arg)
{
	scans++;
	return plat_sys_linux.scan(dir, fn, arg);
}

/* ---- no terminal, no signals ---- */

static int fake_term_get(int, struct termios *)
{
	return -1;
}

static int fake_term_set(int, const struct termios *)
{
	return 0;
}

static int window_rows;                /* plat_fake_rows */

static int fake_term_rows(int)
{
	return window_rows;
}

void plat_fake_rows(int rows)
{
	window_rows = rows;
}

/* The test process keeps its own signals, but for the two that only tell
 * of a failed write: the kit's file writes must fail there as they do in
 * the door, not end the test. */
static void fake_on_signal(int sig, void (*handler)(int))
{
	if ((sig == SIGPIPE || sig == SIGXFSZ) && handler == SIG_IGN)
		plat_sys_linux.on_signal(sig, handler);
}

/* The test process keeps its signals; the quiet ones are ignored, so a
 * failed write of the kit's fails there as it does in the door. */
static int fake_catch_signals(const int *, int, const int *quiet, int nq)
{
	for (int i = 0; i < nq; i++)
		plat_sys_linux.on_signal(quiet[i], SIG_IGN);
	return -1;
}

static int fake_take_signal(int)
{
	return 0;
}

static void fake_raise_default(int)
{
}

/* The test platform's table: each service's function, fake_ and its name,
 * behind the failure a test may ask for of any entry */
#define FAKE_ENTRY(result, name, params)                              \
	t.name = [](auto... a) -> result {                                \
		if (fails(SYS_##name))                                        \
			return failed_answer<result>(SYS_##name);                 \
		return fake_##name(a...);                                     \
	};
static constexpr sys_ops_t sys_fake = SYS_OPS_TABLE(FAKE_ENTRY);
#undef FAKE_ENTRY

/* ---- what the tests call ---- */

void plat_fake(int on)
{
	plat_sys = on ? &sys_fake : &plat_sys_linux;
	real_time = 0;
	fake_ns = FAKE_START_NS;
	reads_awake = 0;
	calendar_offset = FAKE_CALENDAR - (int64_t)(FAKE_START_NS / NS);
	sleeps = scans = 0;
}

void plat_real_clock(void)
{
	real_time = 1;
}

void plat_fake_advance_ms(uint64_t ms)
{
	fake_ns += ms * MS;
	reads_awake = 0;
}

uint64_t plat_fake_ms(void)
{
	return (fake_ns - FAKE_START_NS) / MS;
}

void plat_fake_set_calendar(int32_t t)
{
	calendar_offset = (int64_t)t - (int64_t)(fake_ns / NS);
}

unsigned plat_fake_sleeps(void)
{
	return sleeps;
}

unsigned plat_fake_scans(void)
{
	return scans;
}

void plat_feed(const char *bytes, size_t n)
{
	if (input_len + n > input_cap) {
		size_t cap = (input_len + n) * 2;
		char *grown = (char *)realloc(input, cap);
		if (!grown)
			abort();
		input = grown;
		input_cap = cap;
	}
	if (n)
		memcpy(input + input_len, bytes, n);   /* nothing fed yet: no buffer */
	input_len += n;
	if (!sleeping)
		pump_fresh();                  /* as the door would, at its next look */
}

void plat_feed_eof(void)
{
	input_ends = 1;
}

void plat_feed_hangup(void)
{
	line_lost(LOST_ALL);
}

void plat_fake_break(void)
{
	term_break();
}

void plat_fake_stall(int on)
{
	stalled = on;
}

static void schedule(uint64_t ms, const char *bytes, size_t n, void (*fn)(void))
{
	if (event_count == (int)(sizeof events / sizeof *events))
		abort();
	char *copy = nullptr;
	if (bytes) {
		copy = (char *)malloc(n ? n : 1);
		if (!copy)
			abort();
		memcpy(copy, bytes, n);
	}
	events[event_count++] = { FAKE_START_NS + ms * MS, copy, n, fn };
}

void plat_feed_at(uint64_t ms, const char *bytes, size_t n)
{
	schedule(ms, bytes, n, nullptr);
}

void plat_call_at(uint64_t ms, void (*fn)(void))
{
	schedule(ms, nullptr, 0, fn);
}

void plat_fault(int which, int err, long keep, int times)
{
	faults[which] = { err, keep, times };
}

void plat_fail_call(int entry, int err, int times)
{
	auto &f = call_faults[entry];
	calls_failing += times - f.times;
	f = { err, times };
}

void plat_reset(void)
{
	kbd_reset();
	out_reset();
	wait_reset();
	term_reset();
	stream_reset();
	paths_reset();
	files_reset();
	clock_reset();
	if (plat_sys == &sys_fake)
		plat_fake(1);
	for (int i = 0; i < event_count; i++)
		free(events[i].bytes);
	event_count = 0;
	input_len = 0;
	input_ends = 0;
	stalled = 0;
	tcp = 0;
	window_rows = 0;
	memset(faults, 0, sizeof faults);
	memset(call_faults, 0, sizeof call_faults);
	calls_failing = 0;
	plat_on_idle = nullptr;
}
