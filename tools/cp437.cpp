/* cp437.cpp - shows a door's code page 437 output on a UTF-8 terminal.
 *
 *   DOOR | cp437
 *
 * The door writes code page 437 bytes, as a BBS caller's terminal expects:
 * its half-block bars and the sharp s of its banner are single bytes above
 * 0x7F, which a UTF-8 terminal would show as garbage.  This filter passes
 * every byte below 0x80 (text, CR LF, ESC sequences) unchanged and turns
 * each byte above into its character in UTF-8, as soon as it arrives, so
 * the door's screens appear as they would on a caller's terminal. */
#include "pumo.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

static int put(const char *buf, size_t n)
{
	while (n) {
		ssize_t w = write(1, buf, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return -1;
		buf += w;
		n -= (size_t)w;
	}
	return 0;
}

int main(void)
{
	char in[4096], out[4096 * 3];
	for (;;) {
		ssize_t got = read(0, in, sizeof in);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return 0;
		size_t n = 0;
		for (ssize_t i = 0; i < got; i++) {
			unsigned char c = (unsigned char)in[i];
			if (c < 0x80) {
				out[n++] = (char)c;
				continue;
			}
			size_t len = strlen(cp437_utf8[c - 0x80]);
			memcpy(out + n, cp437_utf8[c - 0x80], len);
			n += len;
		}
		if (put(out, n) < 0)
			return 1;
	}
}
