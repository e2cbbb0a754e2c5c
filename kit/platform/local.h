/* local.h - what the platform files share among themselves.  They stand
 * in a tree: the idle wait (wait.cpp) over the keyboard decoder, the output,
 * the line's state and the clock; the input and the output over the
 * stream (stream.cpp: its descriptors and codes, over charset.cpp and
 * telnet.cpp); all of them over the system's services (sys.h).  No file
 * calls one above it, but for one pair, by the nature of the thing: the
 * output and the line's state (out.cpp, term.cpp) call each other, since a
 * wait for a stream that takes nothing acts on the signals that came
 * meanwhile, and a signal that ends the run ends it with its last output. */
#ifndef PUMO_PLATFORM_LOCAL_H
#define PUMO_PLATFORM_LOCAL_H

#include "utf8state.h"

#include <stddef.h>
#include <stdint.h>

/* clock.cpp (and plat_mono_ns, platform.h) */
uint64_t ticks_at(uint64_t ns);     /* the tick count at a monotonic moment */
uint64_t tick_start(uint64_t tick); /* the first nanosecond of a tick */
void     clock_reset(void);

/* kbd.cpp: the decoder */
int      kbd_room(void);            /* raw bytes that can still be taken */
void     kbd_take(const char *bytes, int n);
int      kbd_keys(void);            /* decoded keys waiting */
uint16_t kbd_next(void);            /* the first of them, taken off */
uint64_t kbd_deadline(void);        /* when a pending ESC becomes a key, or 0 */
void     kbd_decode(void);
void     kbd_reset(void);

/* term.cpp: the line's state.  LOST_INPUT: the caller's input has ended;
 * LOST_OUTPUT: nothing written reaches him any more. */
enum { LOST_INPUT = 1, LOST_OUTPUT = 2, LOST_ALL = 3 };
void     line_lost(int what);
int      line_state(void);          /* LOST_ bits */
void     quiet_write_signals(void);
void     term_break(void);          /* what SIGINT does */
int      term_signal_fd(void);      /* the session's signals, for a sleep */
void     term_signals(void);        /* acts on those that came */
void     term_reset(void);
void     term_std_fds(void);        /* closed standard descriptors filled */

/* out.cpp: out_last writes the run's last bytes, once even to a lost line;
 * after out_hurry no write waits for the caller any more */
void     out_last(void);
void     out_hurry(void);
void     out_owed(void);            /* what the line owes the caller, if it goes now */
void     out_reset(void);

/* paths.cpp: how a DOS path is found on the disk.  Each form of its last
 * name is tried with probe, which gives 1 when the file is the one (and may
 * keep what it learnt in arg), 0 when there is no such file, -1 to stop
 * with errno set.  find_path gives 1 with the path in out, 0 when there is
 * no such file (out then holds the name to create), -1 on an error.
 * forget_moved_dir is for a create that found no directory: 1 when the
 * session had found it, and has now forgotten what it learnt, for the path
 * to be found again; 0 when a second look would find no more. */
typedef int (*probe_fn)(const char *path, void *arg);
int      find_path(const char *dos, char *out, size_t size, probe_fn probe, void *arg);
void     learn_created(const char *dos, const char *real);   /* the kit made it there */
void     forget_path(const char *dos);
int      forget_moved_dir(const char *dos);
void     paths_reset(void);

/* file.cpp: the files held forgotten, for the test platform's reset */
void     files_reset(void);

/* charset.cpp: the UTF-8 of code page 437 byte 0x80 + i; a byte in UTF-8
 * into out (three bytes at most), its length given; and UTF-8 read a byte
 * at a time, the code page 437 byte of a character once it is whole, -1
 * meanwhile and for a character it has none for or a broken sequence, the
 * character begun kept in the state given (pumo.h declares these three and
 * the state for doors too, with C linkage, which these have here too) */
extern "C" {
extern const char *const cp437_utf8[128];
size_t   cp437_put_utf8(unsigned char c, char *out);
int      utf8_take(utf8_state_t *state, unsigned char b);
}

/* telnet.cpp: the caller's input a byte at a time, the key it gives or -1
 * (a command's, or the NUL or LF after a CR); the offer of the options the
 * door wants, made at the start; the answers and offers owed the caller,
 * and how many of them have gone */
int      telnet_take(unsigned char b);
void     telnet_start(void);
size_t   telnet_owed(const char **bytes);
void     telnet_sent(size_t n);
void     telnet_reset(void);

/* stream.cpp: the caller's line, its character set and its protocol.
 * stream_setup looks at them once (the environment, the kind of stream).
 * stream_plain: what goes to fd goes as it is; stream_framed: it is the
 * telnet connection, which is owed the commands of stream_owed first.
 * line_fd is the descriptor the platform reads or writes for a standard
 * one (sys.h's stream_fd), looked at once.
 * stream_code codes the bytes of in that fit into room bytes of out (a
 * byte takes three at most), their count in *used; stream_in turns the
 * caller's n bytes in buf into keys there, and gives their count.
 * stream_move makes the socket fd the caller's line both ways, in place of
 * fd 0 and fd 1 (term.cpp's plat_line_on), its protocol looked at afresh;
 * stream_moved tells whether it was. */
void     stream_setup(void);
int      line_fd(int fd);           /* the caller's stream as fd 0, 1 or 2 of it */
int      stream_plain(int fd);
int      stream_framed(int fd);
size_t   stream_code(int fd, const char *in, size_t n, size_t *used, char *out, size_t room);
int      stream_in(char *buf, int n);
size_t   stream_owed(const char **bytes);   /* bytes may be null */
void     stream_move(int fd);
int      stream_moved(void);
void     stream_reset(void);

/* wait.cpp: pump takes what the caller has sent into the decoder, never
 * waiting */
void     pump(void);
void     pump_fresh(void);          /* pump, bytes having come (the test's feed) */
void     wait_reset(void);

#endif
