/* charset.cpp - the door's code page 437 and the user's UTF-8 terminal,
 * the one place where pumo-host translates between them.  The door writes
 * code page 437, as a caller's terminal expects: its half blocks and
 * accented letters are single bytes from 0x80 up, each shown here as its
 * character in UTF-8.  The bytes below 0x80 (text, line ends, ESC
 * sequences) go through unchanged both ways.  A UTF-8 letter the user
 * types goes to the door as its code page 437 byte; one that code page 437
 * has not, and a byte that is no UTF-8, is dropped.  Both ways are the
 * kit's own, as its stream does them for a UTF-8 caller: the decoder keeps
 * a key cut between reads for the next one.  A door that speaks UTF-8 to
 * its caller itself needs none of this: its bytes would go through as they
 * are. */
#include "pumohost.h"

void door_to_terminal(const char *in, size_t n, std::string *out)
{
	char form[4];
	for (size_t i = 0; i < n; i++)
		out->append(form, cp437_put_utf8((unsigned char)in[i], form));
}

void terminal_to_door(const char *in, size_t n, std::string *out)
{
	static utf8_state_t typed;         /* the user's key begun */
	for (size_t i = 0; i < n; i++) {
		int b = utf8_take(&typed, (unsigned char)in[i]);
		if (b >= 0)
			*out += (char)b;
	}
}
