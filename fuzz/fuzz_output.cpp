/* fuzz_output - bputs, ctrl_a and attr over arbitrary bytes, for ANSI and
 * non-ANSI callers.
 *
 * Byte 0 picks the caller: bits 0-1 user_misc (none, ANSI without colour,
 * -, ANSI colour), bits 2-4 the screen height, bit 5 sets this node's
 * interrupt flag (so that Ctrl-A S ends the session), bit 6 starts with
 * the output aborted.  Byte 1 is the attribute in force.  The rest is text:
 * its pieces between NUL bytes go in turn through bputs, rputs, bprintf and
 * center; then every byte is tried as a Ctrl-A code and as an attribute.
 * Every wait gets Enter. */
#include "fuzzhost.h"

#include <string.h>

static const int8_t HEIGHTS[8] = { 24, 0, 1, 2, 3, 25, -1, 127 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_begin();
	FuzzInput in = { data, size };
	uint8_t who = in.byte();
	user_misc = (int8_t)(who & 3);
	user_rows = HEIGHTS[(who >> 2) & 7];
	if (who & 0x20) {
		node_t r;
		FUZZ_CHECK(getnodedat(1, &r, 1) == 0);
		r.misc |= MISC_INTERRUPT;
		putnodedat(1, r);
	}
	curatr = in.byte();
	uint8_t start_attr = curatr;
	std::string text((const char *)in.p, in.n);
	int ansi = user_misc & 1;
	int has_esc = text.find('\x1b') != std::string::npos;

	run_exit([&] {
		aborted = (who & 0x40) != 0;
		size_t at = 0;
		for (int piece = 0; at <= text.size(); piece++) {
			const char *s = text.c_str() + at;
			switch (piece % 4) {
			case 0: bputs(s); break;
			case 1: rputs(s); break;
			case 2: bprintf("%s", s); break;
			case 3: center(s); break;
			}
			FUZZ_CHECK(bstrlen(s) <= (int)strlen(s));
			at += strlen(s) + 1;
			aborted = 0;
		}
		for (size_t i = 0; i < text.size() && i < 256; i++) {
			ctrl_a(text[i]);
			attr((unsigned char)text[i]);
			aborted = 0;
		}
	});
	/* A caller without ANSI is never sent an escape sequence, and the
	 * attribute in force does not move for him. */
	if (!ansi && !has_esc) {
		FUZZ_CHECK(out().find('\x1b') == std::string::npos);
		FUZZ_CHECK(curatr == start_attr);
	}
	FUZZ_CHECK(lbuflen >= 0 && lbuflen <= (int)sizeof lbuf);
	FUZZ_CHECK(slcnt == 0);
	fuzz_end();
	return 0;
}
