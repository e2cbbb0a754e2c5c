/* platform.h - the stand-in for the DOS and BIOS services the kit was built
 * on: console output, the keyboard service, timer ticks and the calendar
 * clock, sharing modes and record locks, the caller's carrier, and exit.
 * Only the files of this directory call the operating system.
 *
 * The clock, the key source, the output sink and exit are redirectable so
 * that tests can move time, feed keys and read the exact bytes. */
#ifndef PUMO_PLATFORM_H
#define PUMO_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

/* ---- Output (out.cpp): fd 1 and fd 2 as DOS text-mode streams ---- */

void plat_out(const char *buf, size_t n);     /* standard output, LF -> CR LF */
void plat_outc(char ch);
void plat_err(const char *buf, size_t n);     /* standard error, same translation */
void plat_flush(void);                        /* hand the buffered bytes to fd 1 */
size_t plat_out_room(void);                   /* bytes plat_out takes before a flush */
int  plat_column(void);                       /* cursor column, 1 = leftmost */

/* ---- Keyboard service (kbd.cpp), as BIOS interrupt 16h ---- */

int      plat_kbhit(void);                    /* function 1: a key is waiting */
uint16_t plat_kbread(void);                   /* function 0: scan << 8 | char */

/* scan codes of the PC keyboard, for keys read without a character code */
enum {
	SC_F1 = 0x3B, SC_F6 = 0x40, SC_F11 = 0x85, SC_HOME = 0x47, SC_UP = 0x48,
	SC_PGUP = 0x49, SC_LEFT = 0x4B, SC_RIGHT = 0x4D, SC_END = 0x4F,
	SC_DOWN = 0x50, SC_PGDN = 0x51, SC_INS = 0x52, SC_DEL = 0x53
};

/* ---- Timing (clock.cpp) ---- */

int32_t  plat_time(void);                     /* calendar seconds */
uint32_t plat_ticks(void);                    /* 18.2 Hz timer ticks */
/* Sleep until the next timer tick.  Ends early on a break, and on a key
 * when wake_on_key is set.  Bytes that arrive meanwhile are taken into the
 * keyboard service's buffer, so nothing spins on a readable stream. */
void     plat_idle(int wake_on_key);
unsigned plat_breaks(void);                   /* breaks seen so far */
/* Give the processor away briefly between retries of a record lock: 0 only
 * yields, else sleeps that many microseconds (moves the fake clock). */
void     plat_nap(unsigned us);

/* ---- Process (term.cpp) ---- */

void plat_init(void);                         /* raw terminal, signals; idempotent */
void plat_set_break_handler(int (*handler)(void));
int  plat_carrier(void);                      /* 0 once the caller hung up */
void plat_hangup(void);                       /* note carrier loss */
[[noreturn]] void plat_exit(int code);        /* flush, restore, end */
/* A heap block the kit holds while it writes (a message or file being
 * shown): the output may end the program (a pause that times out, the
 * interrupt flag), and plat_exit then frees the block, so that a host that
 * catches the exit loses nothing.  plat_free frees a block so held. */
void *plat_hold(void *block);                 /* gives block back */
void plat_free(void *block);
int  plat_erase_char(void);                   /* the terminal's VERASE, or -1 */
int  plat_input_fd(void);                     /* -1 when the key source is fake */

/* ---- Files (file.cpp) ---- */

enum { SH_DENYNONE = 0x40, SH_DENYWR = 0x20, SH_DENYRW = 0x10 };

/* Map a DOS-style path (backslashes, any case) onto the file system: each
 * component that does not exist as written is found case-insensitively.
 * creating: the last component may be missing.  Returns 0, -1 if too long. */
int  plat_map_path(const char *dos, char *out, size_t outsz);

/* open(2) with the DOS access flags, then the sharing mode as a whole-file
 * lock taken without blocking.  *denied is set when another program holds
 * the file in a conflicting mode (the retryable "access denied"). */
int  plat_open(const char *dospath, int access, int share, int *denied);
int  plat_close(int fd);
long plat_read(int fd, void *buf, size_t n);      /* loops until n or EOF */
long plat_write(int fd, const void *buf, size_t n);
long plat_pread(int fd, void *buf, size_t n, long off);
long plat_pwrite(int fd, const void *buf, size_t n, long off);
long plat_filelength(int fd);
int  plat_truncate(int fd, long length);
int  plat_unlink(const char *dospath);
/* a byte-range lock, never blocking: 0, or -1 when another program holds
 * an overlapping lock */
int  plat_lock(int fd, long off, long len, int exclusive);
int  plat_unlock(int fd, long off, long len);
/* first ordinary file matching a DOS wildcard spec: 1 and its size, or 0 */
int  plat_find(const char *dosspec, long *size);

/* ---- Test hooks ---- */

/* Output sink: when set, bytes for fd 1 and fd 2 go to it instead. */
extern void (*plat_sink)(int fd, const char *buf, size_t n);
/* Fake clock and key source: no real sleeping; each idle moves time to the
 * next tick and calls plat_on_idle (which may feed keys). */
void plat_fake(int on);
void plat_real_clock(void);                       /* keep fake keys, real time */
void plat_fake_advance_ms(uint64_t ms);
uint64_t plat_fake_ms(void);                     /* ms since plat_fake(1) */
void plat_fake_set_calendar(int32_t t);           /* moves the calendar only */
void plat_feed(const char *bytes, size_t n);      /* bytes from the caller */
void plat_feed_hangup(void);
void plat_fake_break(void);                       /* as SIGINT */
extern void (*plat_on_idle)(void);
/* When set, plat_exit calls it instead of ending the process. */
extern void (*plat_exit_hook)(int code);
void plat_reset(void);                            /* forget buffers and state */

#endif
