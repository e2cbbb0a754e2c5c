/* out.cpp - standard output and standard error as DOS text-mode streams.
 *
 * Every byte the kit writes passes here.  A line feed goes out as CR LF.
 * Bytes are gathered and handed to the operating system in as few writes
 * as possible: the buffer is flushed whenever the program is about to wait
 * and at every exit, so every text is on the caller's screen before the kit
 * waits for him.  A write refused because the caller is gone is carrier
 * loss.  The cursor column is tracked here for the Ctrl-A ">" code. */
#include "platform.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

void (*plat_sink)(int fd, const char *buf, size_t n);

static char outbuf[65536];
static size_t outlen;
static int column = 1;

/* A caller who stops reading is given this long before we call him gone. */
static const int STALL_MS = 60000;

static void write_all(int fd, const char *buf, size_t n)
{
	if (plat_sink) {
		plat_sink(fd, buf, n);
		return;
	}
	if (!plat_carrier())
		return;                 /* nobody there: drop it */
	while (n && plat_carrier()) {
		ssize_t w = write(fd, buf, n);
		if (w > 0) {
			buf += w;
			n -= (size_t)w;
			continue;
		}
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			struct pollfd p = { fd, POLLOUT, 0 };
			if (poll(&p, 1, STALL_MS) > 0 && !(p.revents & (POLLERR | POLLHUP)))
				continue;
		}
		if (w < 0 && errno != EPIPE && errno != EIO && errno != ECONNRESET
		    && errno != EAGAIN && errno != EWOULDBLOCK)
			return;             /* a failed write is not reported */
		plat_hangup();
		return;
	}
}

void plat_flush(void)
{
	if (outlen) {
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

/* plat_outc for each byte, with the set-up looked at once for the lot */
void plat_out(const char *buf, size_t n)
{
	if (!n)
		return;
	plat_init();
	/* the count and the column are kept in locals, which a store into the
	 * buffer cannot touch, and put back around every flush */
	size_t len = outlen;
	int col = column;
	for (size_t i = 0; i < n; i++) {
		unsigned char c = (unsigned char)buf[i];
		for (int cr = c == '\n'; cr >= 0; cr--) {
			if (len == sizeof outbuf) {
				outlen = len;
				column = col;
				plat_flush();
				len = outlen;
				col = column;
			}
			outbuf[len++] = cr ? '\r' : (char)c;
		}
		if (c >= 0x20)              /* next_column's common case, inline */
			col = col >= 80 ? 1 : col + 1;
		else
			col = next_column(col, c);
	}
	outlen = len;
	column = col;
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

int plat_column(void)
{
	return column;
}

void plat_out_reset(void)
{
	outlen = 0;
	column = 1;
}
