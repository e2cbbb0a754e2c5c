/* platform.h - the stand-in for the DOS and BIOS services the kit was built
 * on: console output, the keyboard service, timer ticks and the calendar
 * clock, sharing modes and record locks, the caller's carrier, and exit.
 * Only the files of this directory call the operating system, and they do
 * it through one table of services (sys.h), which a test platform replaces
 * whole. */
#ifndef PUMO_PLATFORM_H
#define PUMO_PLATFORM_H

#include "fileinfo.h"

#include <stddef.h>
#include <stdint.h>

/* ---- Output (out.cpp): fd 1 and fd 2 as DOS text-mode streams ---- */

void plat_out(const char *buf, size_t n);     /* standard output, LF -> CR LF */
void plat_outc(char ch);
void plat_err(const char *buf, size_t n);     /* standard error, same translation */
int  plat_err_is_out(void);                   /* fd 2 is fd 1's file (one terminal) */
void plat_flush(void);                        /* hand the buffered bytes to fd 1 */
size_t plat_out_room(void);                   /* bytes plat_out takes before a flush */
/* For a writer that puts its bytes in place itself: where the next bytes
 * go and in *room how many fit before a flush; then plat_out_done with how
 * many it put there, each line end as CR LF (as plat_out sends it), which
 * are then written as plat_out would write them.  So that the cursor's
 * column need not be counted again over them, moves is the bytes from 0x20
 * up among them after the last CR (all of them when after_cr is 0), when
 * the writer knows that none of them is a tab, backspace or form feed;
 * else MOVES_UNKNOWN. */
static const size_t MOVES_UNKNOWN = (size_t)-1;
char  *plat_out_window(size_t *room);
void   plat_out_done(size_t n, size_t moves, int after_cr);
int  plat_column(void);                       /* cursor column, 1 = leftmost */
/* fn runs first as the run ends, whichever way (an exit, or sig, a signal
 * that ends the process), before the last bytes go out and the terminal's
 * settings are put back (term.cpp) */
void plat_at_end(void (*fn)(int sig));

/* ---- Keyboard service (wait.cpp, kbd.cpp), as BIOS interrupt 16h ---- */

int      plat_kbhit(void);                    /* function 1: a key is waiting */
/* function 1 for a poll that no sleep of the kit's comes between: the
 * input is read first, since only a sleep learns that bytes came */
int      plat_kbhit_now(void);
uint16_t plat_kbread(void);                   /* function 0: scan << 8 | char */
/* the kit's code (keycodes.h) for a key read without a character code,
 * by its scan code; 0 for a key the kit has no use for */
char     plat_scan_key(uint8_t scan);

/* ---- Timing (clock.cpp, wait.cpp) ---- */

int32_t  plat_time(void);                     /* calendar seconds */
uint32_t plat_ticks(void);                    /* 18.2 Hz timer ticks */
/* The monotonic clock, in nanoseconds: it runs on however the system's
 * clock is set, so waits and limits are measured on it.  plat_mono_at is
 * the moment of it at which calendar second `second` begins, as the
 * calendar stands now (0 for one before the clock's start). */
uint64_t plat_mono_ns(void);
uint64_t plat_mono_at(int32_t second);
/* Sleep until the tick count reaches tick and then, when until_ns is
 * later, until that moment of the monotonic clock.  A break or a change of
 * the line (the caller hangs up, his input ends) ends it sooner, and so
 * does a key when wake_on_key is set.  Bytes that arrive meanwhile are
 * taken into the keyboard service's buffer, so nothing spins on a readable
 * stream. */
void     plat_sleep(uint32_t tick, uint64_t until_ns, int wake_on_key);
/* A file whose writes end a sleep that wakes on a key, as a key would:
 * plat_watch starts watching the file at dospath (one at a time; 0, or -1
 * when it cannot be watched), plat_unwatch stops, and plat_watch_fired
 * tells whether it was written since it last told (and forgets it). */
int      plat_watch(const char *dospath);
void     plat_unwatch(void);
int      plat_watch_fired(void);
unsigned plat_breaks(void);                   /* breaks seen so far */

/* ---- Process (term.cpp) ---- */

void plat_init(void);                         /* raw terminal, signals; idempotent */
void plat_set_break_handler(int (*handler)(void));
int  plat_carrier(void);                      /* 0 once the caller is gone */
int  plat_term_changed(void);                 /* a terminal's settings are ours till the end */
/* the run's end sequence (the end hooks, the last output, the terminal's
 * settings), then the exit with code */
[[noreturn]] void plat_exit(int code);
/* When set, plat_exit calls it instead of ending the process (a test or a
 * fuzzer that runs the kit in-process). */
extern void (*plat_exit_hook)(int code);
/* A heap block the kit holds while it writes (a message or file being
 * shown): the output may end the program (a pause that times out, the
 * interrupt flag), and plat_exit then frees the block, so that a host that
 * catches the exit loses nothing.  plat_free frees a block so held. */
void *plat_hold(void *block);                 /* gives block back */
void plat_free(void *block);
int  plat_erase_char(void);                   /* the terminal's VERASE, or -1 */
/* The caller's line is the socket fd from now on, both ways, in place of
 * the standard streams (a host that hands the door a socket by its
 * number): 0, or -1 with errno EBADF when fd is not open, ENOTSOCK when it
 * is no socket.  Called before the platform starts, as a loader does, the
 * standard streams are then left as they are (no raw mode, and one closed
 * is no lost line). */
int  plat_line_on(int fd);
/* the rows of the caller's terminal window, 0 when his line is none or
 * does not tell */
int  plat_term_rows(void);

/* ---- Files (file.cpp, paths.cpp) ---- */

enum { SH_DENYNONE = 0x40, SH_DENYWR = 0x20, SH_DENYRW = 0x10 };

/* Map a DOS-style path (backslashes, any case) onto the file system: each
 * name is found as written, in lower case or in capitals (paths.cpp says
 * when a directory is searched); one not found keeps its case, or is in
 * lower case when its directory was found under another case.
 * Returns 0, -1 if too long. */
int  plat_map_path(const char *dos, char *out, size_t outsz);

/* open(2) with the DOS access flags, then the sharing mode as a whole-file
 * lock taken without blocking.  *denied is set when another program holds
 * the file in a conflicting mode (the retryable "access denied").  Only a
 * regular file opens, and a file to be written is never reached through a
 * symbolic link; plat_refusal tells when the last failed open was refused
 * for either. */
int  plat_open(const char *dospath, int access, int share, int *denied);
/* An access bit of the platform's own beside the DOS codes: the path is
 * the system's, named by the operator, and opened as written, with no
 * backslash mapping and no search for another case.  The sharing mode, the
 * regular-file rule and the rule on links hold as for any other open. */
enum { PLAT_AS_WRITTEN = 0x4000 };
/* plat_open, but a file another program holds is waited for until the
 * timer tick until_tick (less when a signal of the session comes), and had
 * the moment it is let go; *denied when it was not.  A file the holder
 * removed or replaced before it let go is opened again within the same
 * wait, so the open tells of what is at the path then. */
int  plat_open_waiting(const char *dospath, int access, int share, int *denied,
                       uint32_t until_tick);
enum { PLAT_NOT_REGULAR = 1, PLAT_LINK = 2 };
int  plat_refusal(void);
int  plat_close(int fd);
int  plat_files_held(void);                       /* open with a sharing lock */
long plat_read(int fd, void *buf, size_t n);      /* loops until n or EOF */
long plat_read_some(int fd, void *buf, size_t n); /* one read: what there is, 0 at EOF */
long plat_write(int fd, const void *buf, size_t n);
long plat_pread(int fd, void *buf, size_t n, long off);
long plat_pwrite(int fd, const void *buf, size_t n, long off);
long plat_filelength(int fd);
int  plat_truncate(int fd, long length);
int  plat_sync(int fd);                           /* its data forced to the disk */
int  plat_unlink(const char *dospath);
/* the file at dospath, held open as held, replaced whole by n bytes: 0, or
 * -1 with errno and the file as it was */
int  plat_replace(const char *dospath, int held, const void *bytes, size_t n);
/* a byte-range lock, never blocking: 0, or -1 when another program holds
 * an overlapping lock */
int  plat_lock(int fd, long off, long len, int exclusive);
/* plat_lock, but a range another program holds is waited for, for up to
 * wait_us microseconds (less when a signal of the session comes), and had
 * the moment it is let go: 0, or -1 when it was not had by then */
int  plat_lock_waiting(int fd, long off, long len, int exclusive, unsigned wait_us);
int  plat_unlock(int fd, long off, long len);
/* first ordinary file matching a DOS wildcard spec: 1 and its size, or 0 */
int  plat_find(const char *dosspec, long *size);
/* what is at path, a path of this system taken as it is, and what this
 * process may do with it: 0, or -1 with errno when nothing is there or it
 * cannot be looked at; and the file creation mask, read and left as it is */
int  plat_inspect(const char *path, fileinfo_t *info);
unsigned plat_umask(void);

#endif
