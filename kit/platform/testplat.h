/* testplat.h - the test platform: the kit on a clock that only the test
 * moves, with the caller's bytes fed by the test, what is written caught,
 * exits caught and faults injected.  It replaces the table of system
 * services whole (sys.h); tests and fuzz targets include this header, the
 * kit and the door never do.
 *
 * On the fake clock nothing really sleeps: a sleep calls plat_on_idle and
 * then moves time at once to its end or to the next event the test has
 * scheduled, whichever comes first.  So a wait of minutes costs one step, and
 * the number of steps is the number of times the door would wake.  A wait
 * that spins instead, reading the clock ten million times with no sleep,
 * would never end there: the test platform says so and aborts. */
#ifndef PUMO_PLATFORM_TESTPLAT_H
#define PUMO_PLATFORM_TESTPLAT_H

#include "sys.h"

#include <stddef.h>
#include <stdint.h>

/* Bytes for fd 1 and fd 2 go here; without it they are dropped. */
extern void (*plat_sink)(int fd, const char *buf, size_t n);
/* Called as every sleep begins: what it feeds wakes the sleeper at once,
 * as a caller who answers at once. */
extern void (*plat_on_idle)(void);

void plat_fake(int on);                       /* the test table, or the real one */
void plat_real_clock(void);                   /* keep fed keys and the sink, real time */
void plat_reset(void);                        /* forget every buffer and all state */

/* the fake clock */
void plat_fake_advance_ms(uint64_t ms);
uint64_t plat_fake_ms(void);                  /* ms since plat_fake(1) */
void plat_fake_set_calendar(int32_t t);       /* moves the calendar only */
unsigned plat_fake_sleeps(void);              /* sleeps since plat_fake(1) */
unsigned plat_fake_scans(void);               /* directories searched since then */

/* the caller */
void plat_feed(const char *bytes, size_t n);  /* bytes he sends, now */
void plat_feed_eof(void);                     /* his input ends after them */
void plat_feed_hangup(void);                  /* as SIGHUP */
void plat_fake_break(void);                   /* as SIGINT */
void plat_fake_stall(int on);                 /* he takes no more output */
void plat_fake_tcp(int on);                   /* his stream is a TCP connection */
void plat_fake_rows(int rows);                /* his terminal's window has rows (0: none) */

/* events at a moment of the fake clock (ms since plat_fake(1)) */
void plat_feed_at(uint64_t ms, const char *bytes, size_t n);
void plat_call_at(uint64_t ms, void (*fn)(void));

/* Faults of the file services: the next writes (or reads) of a file by
 * write(2) (read(2)) move `keep` bytes in all, then `times` of them fail
 * with err (0: they move nothing, as at the end of a file), then all goes
 * on as before.  Records read and written in place (the node file's) are
 * left alone. */
enum { FAULT_WRITE = 1, FAULT_READ = 2 };
void plat_fault(int which, int err, long keep, int times);

/* Failures of any entry of the table of system services, by its name
 * (sys.h: SYS_open, SYS_share, SYS_range, SYS_read, SYS_stat, SYS_scan,
 * SYS_send...): its next `times` calls fail with err, without a call of
 * the system (-1 and errno; 0 for those whose 0 means none, as fkind,
 * same_file and stat, and for the clocks; nothing done for those that
 * give nothing, as on_signal), then all goes on as before.  A new setting for
 * an entry replaces the old. */
void plat_fail_call(int entry, int err, int times);

/* The disk force of a written file (sync) taken as done without a call of
 * the system while on: a benchmark's delivery without it. */
void plat_fake_skip_sync(int on);

/* the open(2) flags of the last open the kit made */
int plat_fake_open_flags(void);

#endif
