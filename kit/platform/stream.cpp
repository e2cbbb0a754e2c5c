/* stream.cpp - what the caller's line carries besides the kit's bytes: its
 * character set and its protocol.  Everything above the line keeps code
 * page 437 and plain keys; only the stream's edges change, after the
 * output buffer and before the keyboard decoder.
 *
 *   PUMO_CHARSET  utf-8 (or utf8, in any case): the caller's terminal
 *                 speaks UTF-8; cp437, unset or anything else: code page
 *                 437, each byte as it is
 *   PUMO_TELNET   1: the caller's stream carries telnet, 0: it does not;
 *                 unset or anything else: it does when it is a TCP
 *                 connection, as a host that hands the door a caller's
 *                 socket hands it the protocol too
 *
 * Output is coded as it goes: the character set first, then telnet's
 * framing (a 255 doubled), so the framing sees the bytes that go on the
 * line.  Input is read in the opposite order: the telnet commands taken
 * out, then UTF-8 read as code page 437.  Standard output and input are the
 * caller's line; standard error carries the system's texts (paths, the
 * system's reasons) and keeps its bytes, but is framed when it is the
 * caller's connection too. */
#include "local.h"
#include "sys.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

static int known, utf8, telnet;
static utf8_state_t caller_utf8;       /* the caller's character begun */

/* The caller's stream, each standard descriptor as the platform writes or
 * reads it (sys.h's stream_fd), looked at once; or, once the host named a
 * socket of its own for the line (stream_move), that socket both ways. */
static int line_fds[3] = { -1, -1, -1 };
static int line_fds_known[3];
static int moved;

int line_fd(int fd)
{
	if (!line_fds_known[fd]) {
		line_fds_known[fd] = 1;
		line_fds[fd] = plat_sys->stream_fd(fd);
	}
	return line_fds[fd];
}

void stream_move(int fd)
{
	int line = plat_sys->stream_fd(fd);   /* looked at once, for both ways */
	for (int i = 0; i < 2; i++) {
		line_fds[i] = line;
		line_fds_known[i] = 1;
	}
	moved = 1;
	known = 0;                         /* its protocol is looked at afresh */
}

int stream_moved(void)
{
	return moved;
}

static int names_utf8(const char *charset)
{
	return charset && (!strcasecmp(charset, "utf-8") || !strcasecmp(charset, "utf8"));
}

static int stream_is_tcp(int fd)
{
	int s = line_fd(fd);
	return s >= 0 && plat_sys->stream_tcp(s);
}

void stream_setup(void)
{
	if (known)
		return;
	known = 1;
	utf8 = names_utf8(getenv("PUMO_CHARSET"));
	const char *said = getenv("PUMO_TELNET");
	if (said && (!strcmp(said, "0") || !strcmp(said, "1")))
		telnet = said[0] == '1';
	else
		telnet = stream_is_tcp(0) || stream_is_tcp(1);
	if (telnet)
		telnet_start();
}

int stream_framed(int fd)
{
	stream_setup();
	return telnet && (fd == 1 || (fd == 2 && stream_is_tcp(2)));
}

int stream_plain(int fd)
{
	stream_setup();
	return !(utf8 && fd == 1) && !stream_framed(fd);
}

size_t stream_code(int fd, const char *in, size_t n, size_t *used, char *out, size_t room)
{
	int coded = utf8 && fd == 1, framed = stream_framed(fd);
	size_t i = 0, len = 0;
	for (; i < n && len + 3 <= room; i++) {    /* a byte takes three at most */
		unsigned char c = (unsigned char)in[i];
		if (coded && c >= 0x80)
			len += cp437_put_utf8(c, out + len);    /* never holds a 255 */
		else if (framed && c == 0xff) {
			out[len++] = (char)0xff;
			out[len++] = (char)0xff;
		} else {
			out[len++] = (char)c;
		}
	}
	*used = i;
	return len;
}

int stream_in(char *buf, int n)
{
	stream_setup();
	if (!telnet && !utf8)
		return n;
	int keys = 0;
	for (int i = 0; i < n; i++) {
		int b = (unsigned char)buf[i];
		if (telnet)
			b = telnet_take((unsigned char)b);
		if (b >= 0 && utf8)
			b = utf8_take(&caller_utf8, (unsigned char)b);
		if (b >= 0)
			buf[keys++] = (char)b;     /* never ahead of i */
	}
	return keys;
}

size_t stream_owed(const char **bytes)
{
	return known && telnet ? telnet_owed(bytes) : 0;
}

void stream_reset(void)
{
	known = utf8 = telnet = moved = 0;
	for (int fd = 0; fd < 3; fd++)
		line_fds_known[fd] = 0;
	telnet_reset();
	caller_utf8 = {};
}
