/* charset.cpp - the door's code page 437 and the user's UTF-8 terminal,
 * the one place where pumo-host translates between them.  The door writes
 * code page 437, as a caller's terminal expects: its half blocks and
 * accented letters are single bytes from 0x80 up, each shown here as its
 * character in UTF-8.  The bytes below 0x80 (text, line ends, ESC
 * sequences) go through unchanged both ways.  A UTF-8 letter the user
 * types goes to the door as its code page 437 byte; one that code page 437
 * has not, and a byte that is no UTF-8, is dropped.  A door that speaks
 * UTF-8 to its caller itself needs none of this: its bytes would go
 * through as they are. */
#include "pumohost.h"


#include <string.h>

void door_to_terminal(const char *in, size_t n, std::string *out)
{
	for (size_t i = 0; i < n; i++) {
		unsigned char c = (unsigned char)in[i];
		if (c < 0x80)
			*out += (char)c;
		else
			*out += cp437_utf8[c - 0x80];
	}
}

/* the bytes of a UTF-8 character that starts with lead, or 0 for a byte
 * that starts none */
static int utf8_length(unsigned char lead)
{
	return lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
	     : lead >= 0xf0 && lead < 0xf5 ? 4 : 0;
}

/* the code page 437 byte of a whole UTF-8 character, or 0 */
static char cp437_byte(const char *utf8, int len)
{
	for (int i = 0; i < 128; i++)
		if ((int)strlen(cp437_utf8[i]) == len && !memcmp(cp437_utf8[i], utf8, (size_t)len))
			return (char)(0x80 + i);
	return 0;
}

void terminal_to_door(key_decoder_t *d, const char *in, size_t n, std::string *out)
{
	for (size_t i = 0; i < n; i++) {
		unsigned char c = (unsigned char)in[i];
		if (d->have && (c & 0xc0) == 0x80) {
			d->part[d->have++] = (char)c;
			int len = utf8_length((unsigned char)d->part[0]);
			if (d->have < len)
				continue;
			if (char b = cp437_byte(d->part, len))
				*out += b;
			d->have = 0;
			continue;
		}
		d->have = 0;                  /* a character cut short is dropped */
		if (c < 0x80)
			*out += (char)c;
		else if (utf8_length(c))
			d->part[d->have++] = (char)c;
	}
}
