/* out.cpp - standard output and standard error as DOS text-mode streams.
 *
 * Every byte the kit writes passes here.  A line feed goes out as CR LF.
 * Bytes are gathered and handed to the operating system in as few writes
 * as possible: the buffer is flushed whenever the program is about to wait
 * and at every exit, so every text is on the caller's screen before the kit
 * waits for him.  A write refused because the caller is gone is carrier
 * loss; the end of the caller's input is not: what was written still goes
 * out.  The cursor column is tracked here for the Ctrl-A ">" code.  The
 * buffer holds the kit's bytes; what the caller's line carries besides (a
 * character set, telnet) is put in as they go to the stream (stream.cpp). */
#include "platform.h"
#include "local.h"
#include "sys.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static char outbuf[65536];
static size_t outlen;
static int column = 1;

/* A caller who takes no byte for this long is gone. */
static const uint64_t STALL_NS = 60ull * 1000000000ull;

/* Set as a signal ends the run: what is left is written once, without
 * waiting for a caller who takes nothing. */
static int hurry;

void out_hurry(void)
{
	hurry = 1;
}

/* Waits until the stream takes more; 0 when it is gone meanwhile. */
static int wait_writable(int out, uint64_t since)
{
	sys_sleep_t s = { -1, out, term_signal_fd(), since + STALL_NS, -1 };
	if (plat_sys->sleep(&s) & SLEPT_SIGNAL)
		term_signals();
	if ((line_state() & LOST_OUTPUT) || hurry)
		return 0;                   /* the host hung up or ends the door meanwhile */
	if (plat_mono_ns() >= since + STALL_NS) {
		line_lost(LOST_OUTPUT);
		return 0;
	}
	return 1;
}

/* Sends n bytes as they are, waiting for a caller who takes them slowly:
 * how many went (all of them, unless he is gone or the run is in a
 * hurry).  The stream is written through a descriptor that never blocks
 * (the line's, stream.cpp's line_fd): a caller who stops reading is waited
 * for in the sleep, where a hang-up still reaches the door, and given up
 * after STALL_NS without progress. */
static size_t send_all(int out, const char *buf, size_t n)
{
	uint64_t since = plat_mono_ns();    /* the last progress */
	size_t sent = 0;
	while (sent < n && !(line_state() & LOST_OUTPUT)) {
		long w = plat_sys->send(out, buf + sent, n - sent, hurry ? plat_mono_ns() : since + STALL_NS);
		if (w > 0) {
			sent += (size_t)w;
			since = plat_mono_ns();
			continue;
		}
		if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			if (hurry || !wait_writable(out, since))
				break;
			continue;
		}
		if (w < 0 && errno != EPIPE && errno != EIO && errno != ECONNRESET)
			break;                  /* a failed write is not reported */
		line_lost(LOST_OUTPUT);     /* nobody there to receive it */
		break;
	}
	return sent;
}

/* One try, without waiting: what the stream took at once. */
static size_t send_once(int out, const char *buf, size_t n)
{
	long w = plat_sys->send(out, buf, n, plat_mono_ns());
	return w > 0 ? (size_t)w : 0;
}

typedef size_t (*send_fn)(int out, const char *buf, size_t n);

/* The telnet commands the line owes the caller: 1 when they have all gone. */
static int send_owed(int out, send_fn send)
{
	const char *owed;
	size_t n = stream_owed(&owed);
	if (!n)
		return 1;
	size_t sent = send(out, owed, n);
	telnet_sent(sent);
	return sent == n;
}

/* The bytes for fd as the caller's line carries them (stream.cpp), coded
 * a piece at a time, after the commands it is owed: 1 when all went. */
static int send_coded(int fd, int out, const char *buf, size_t n, send_fn send)
{
	if (stream_framed(fd) && !send_owed(out, send))
		return 0;
	if (!n)
		return 1;
	if (stream_plain(fd))
		return send(out, buf, n) == n;
	char coded[8192];
	while (n) {
		size_t used, len = stream_code(fd, buf, n, &used, coded, sizeof coded);
		if (send(out, coded, len) < len)
			return 0;
		buf += used;
		n -= used;
	}
	return 1;
}

static void write_all(int fd, const char *buf, size_t n)
{
	int out = line_fd(fd);
	if (out >= 0)
		send_coded(fd, out, buf, n, send_all);
}

/* The answers a caller's telnet commands called for, sent as they come
 * when the stream takes them; what it does not take goes before the next
 * output. */
void out_owed(void)
{
	int out = stream_owed(nullptr) ? line_fd(1) : -1;
	if (out >= 0 && !(line_state() & LOST_OUTPUT))
		send_owed(out, send_once);
}

void plat_flush(void)
{
	if (outlen || stream_owed(nullptr)) {
		size_t n = outlen;
		outlen = 0;
		write_all(1, outbuf, n);
	}
}

static inline int next_column(int col, unsigned char c)
{
	switch (c) {
	case '\r': case '\n': case '\f': return 1;
	case '\b': return col > 1 ? col - 1 : col;
	case '\t': return ((col - 1) / 8 + 1) * 8 + 1;
	case '\a': case 0x1b: return col;
	default:
		if (c >= 0x20 && ++col > 80)
			col = 1;            /* the console wraps to the next line */
		return col;
	}
}

/* next_column over k bytes from 0x20 up, at once */
static inline int advance(int col, size_t k)
{
	if (!k)
		return col;
	if (col > 80) {             /* past the edge after a tab: the first wraps */
		col = 1;
		k--;
	}
	return (int)(((size_t)col - 1 + k) % 80) + 1;
}

static void track_column(unsigned char c)
{
	column = next_column(column, c);
}

static inline void put_raw(char ch)
{
	if (outlen == sizeof outbuf)
		plat_flush();
	outbuf[outlen++] = ch;
}

void plat_outc(char ch)
{
	plat_init();
	if (ch == '\n')
		put_raw('\r');
	put_raw(ch);
	track_column((unsigned char)ch);
}

/* Text is nearly all bytes from 0x20 up, which move the column one place
 * each, and of the bytes below it most move it not at all (the ESC of each
 * colour sequence): the column is counted eight bytes at a time wherever
 * none of them is a CR, tab, backspace or form feed. */
static const uint64_t ONES = 0x0101010101010101ull, LOWS = 0x7f7f7f7f7f7f7f7full,
                      HIGHS = 0x8080808080808080ull;

/* the high bit of each byte of w that is below limit (at most 0x80) */
static inline uint64_t bytes_below(uint64_t w, unsigned limit)
{
	return ~(((w & LOWS) + ONES * (0x80 - limit)) | w) & HIGHS;
}

/* the column after the n bytes of s from col */
static int column_after(int col, const char *s, size_t n)
{
	size_t i = 0, moves = 0;    /* places to move before the byte at i */
	while (i < n) {
		if (i + 8 <= n) {
			uint64_t w;
			memcpy(&w, s + i, 8);
			uint64_t controls = bytes_below(w, 0x20);
			if (!(controls & ~bytes_below(w, '\b') & bytes_below(w, '\r' + 1))) {
				moves += 8 - (size_t)(((controls >> 7) * ONES) >> 56);
				i += 8;
				continue;
			}
		}
		size_t end = i + 8 < n ? i + 8 : n;
		for (; i < end; i++) {
			unsigned char c = (unsigned char)s[i];
			if (c >= 0x20) {
				moves++;
			} else {
				col = next_column(advance(col, moves), c);
				moves = 0;
			}
		}
	}
	return advance(col, moves);
}

char *plat_out_window(size_t *room)
{
	plat_init();
	*room = sizeof outbuf - outlen;
	return outbuf + outlen;
}

void plat_out_done(size_t n, size_t moves, int after_cr)
{
	if (moves == MOVES_UNKNOWN)
		column = column_after(column, outbuf + outlen, n);
	else
		column = advance(after_cr ? 1 : column, moves);
	outlen += n;
}

void plat_out(const char *buf, size_t n)
{
	if (!n)
		return;
	plat_init();
	for (size_t i = 0; i < n;) {
		if (buf[i] == '\n') {
			plat_outc('\n');
			i++;
			continue;
		}
		if (outlen == sizeof outbuf)
			plat_flush();       /* as a byte that finds the buffer full */
		const char *lf = (const char *)memchr(buf + i, '\n', n - i);
		size_t seg = lf ? (size_t)(lf - (buf + i)) : n - i;
		if (seg > sizeof outbuf - outlen)
			seg = sizeof outbuf - outlen;
		memcpy(outbuf + outlen, buf + i, seg);
		plat_out_done(seg, MOVES_UNKNOWN, 0);
		i += seg;
	}
}

size_t plat_out_room(void)
{
	return sizeof outbuf - outlen;
}

void plat_err(const char *buf, size_t n)
{
	plat_init();
	plat_flush();               /* keep the order the caller sees */
	char tmp[1024];
	size_t t = 0;
	for (size_t i = 0; i < n; i++) {
		if (t + 2 > sizeof tmp) {
			write_all(2, tmp, t);
			t = 0;
		}
		if (buf[i] == '\n')
			tmp[t++] = '\r';
		tmp[t++] = buf[i];
	}
	write_all(2, tmp, t);
}

/* The process's own view of its descriptors names fd 1's file; a system
 * without /proc gives no answer, and the two are taken as apart. */
int plat_err_is_out(void)
{
	if (stream_moved())
		return 0;                      /* the caller's line is the host's socket */
	return plat_sys->same_file(2, "/proc/self/fd/1");
}

int plat_column(void)
{
	return column;
}

/* The last bytes of the run, the parting ones included.  To a caller who
 * is still there they go as every write goes; to a line already lost (a
 * hang-up, a caller who took nothing for a minute), or as a signal ends the
 * run, they are tried once, without waiting: a terminal the operator still looks at gets them, a
 * caller who has gone loses nothing more. */
void out_last(void)
{
	if (!(line_state() & LOST_OUTPUT) && !hurry) {
		plat_flush();
		return;
	}
	int out = outlen ? line_fd(1) : -1;
	if (out >= 0)
		send_coded(1, out, outbuf, outlen, send_once);
	outlen = 0;
}

void out_reset(void)
{
	outlen = 0;
	hurry = 0;
	column = 1;
}
