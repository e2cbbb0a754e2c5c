/* fuzz_getstr - the keyboard decoder and the line editor over arbitrary key
 * streams, in every mode.
 *
 * Bytes 0-1 are the mode word (low byte first), byte 2 the field length
 * (0 to 80), byte 3 picks the caller (bits 0-1 user_misc) and how many of
 * the next bytes are the buffer's initial text (bits 2-7, at most the
 * field length).  The rest is what the caller types: raw bytes, escape
 * sequences and all, read through getstr one line after another and then
 * key by key through getkey.  The caller hangs up when the stream ends. */
#include "fuzzhost.h"

#include <stdlib.h>
#include <string.h>

enum { LINES = 16 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_begin();
	FuzzInput in = { data, size };
	int mode = in.byte();
	mode |= in.byte() << 8;
	int maxlen = in.byte() % 81;
	uint8_t who = in.byte();
	user_misc = (int8_t)(who & 3);
	size_t prefill = (size_t)(who >> 2);
	if (prefill > (size_t)maxlen)
		prefill = (size_t)maxlen;
	if (prefill > in.n)
		prefill = in.n;

	/* exactly the bytes the caller must give, so that a write past them
	 * is seen */
	char *line = (char *)malloc((size_t)maxlen + 1);
	memcpy(line, in.p, prefill);
	line[prefill] = 0;
	in.p += prefill;
	in.n -= prefill;
	fuzz_keys(in.p, in.n, 1);

	run_exit([&] {
		for (int i = 0; i < LINES; i++) {
			int l = getstr(line, maxlen, mode);
			FUZZ_CHECK(l >= 0);
			FUZZ_CHECK(strlen(line) <= (size_t)maxlen);
			FUZZ_CHECK(strlen(wordwrap) < sizeof wordwrap);
			aborted = 0;
		}
		for (;;)
			getkey(mode);              /* until the caller hangs up */
	});
	FUZZ_CHECK(keybufbot >= 0 && keybufbot < 256 && keybuftop >= 0 && keybuftop < 256);
	free(line);
	fuzz_end();
	return 0;
}
