/* fuzz_output - the output's fast paths against its slow one, and bputs,
 * ctrl_a and attr over arbitrary bytes, for ANSI and non-ANSI callers.
 *
 * bputs and rputs hand a run of plain bytes on at once (output.cpp), and
 * plat_out copies it as a block (platform/out.cpp), where outchar sends one
 * byte at a time through plat_outc.  So every input runs twice from the
 * same start: through the kit's writers, and through writers that take
 * every byte through outchar and every Ctrl-A code through ctrl_a, as bputs
 * is described.  After every piece of text both runs must have sent the
 * same bytes and left the same line copy (lbuf, lbuflen, latr), line count,
 * column, attribute and top-of-screen flag, and they must end alike.
 *
 * Byte 0 picks the caller: bits 0-1 user_misc (none, ANSI without colour,
 * -, ANSI colour), bit 5 sets this node's interrupt flag (so that Ctrl-A S
 * ends the session), bit 6 starts with the output aborted, bit 7 with the
 * output buffer short of full (so that runs meet its end); bits 2-4 are
 * not used.  Bytes 1 and 2 are the screen height and the line count at the
 * start, each any signed 8-bit value (a count at or past the screen's last
 * line wraps round to it).  With bit 7 the next byte says how far short of
 * full: 64 bytes and 8 for each of its value.  The byte after is the
 * attribute in force.  The rest is text:
 * its pieces between NUL bytes go in turn through bputs, rputs, bprintf and
 * center; then every byte is tried as a Ctrl-A code and as an attribute.
 * Every wait gets Enter. */
#include "fuzzhost.h"

#include <stdio.h>
#include <string.h>

#include <vector>

/* bputs one byte at a time: stop at the NUL or once aborted, a Ctrl-A
 * hands the byte after it to ctrl_a (and Z or the NUL ends the text) */
static void slow_bputs(const char *s)
{
	while (*s && !aborted) {
		if (*s != 1) {
			outchar(*s++);
			continue;
		}
		char code = s[1];
		ctrl_a(code);
		if (code == 'Z' || !code)
			return;
		s += 2;
	}
}

static void slow_rputs(const char *s)
{
	while (*s)
		outchar(*s++);
}

/* bprintf("%s", s) through the slow bputs: the text cut as bprintf cuts it
 * (a static buffer: the session may end inside the write) */
static void slow_bprintf(const char *s)
{
	static char cut[1024];
	snprintf(cut, sizeof cut, "%s", s);
	slow_bputs(cut);
}

static void write_piece(int which, const char *s, int slow)
{
	switch (which) {
	case 0: slow ? slow_bputs(s) : bputs(s); break;
	case 1: slow ? slow_rputs(s) : rputs(s); break;
	case 2: if (slow) slow_bprintf(s); else bprintf("%s", s); break;
	case 3: center(s); break;                 /* spaces through outchar, then bputs */
	}
}

/* What the writers leave behind after a piece. */
struct State {
	size_t sent;
	std::string line;                         /* the line copy: lbuf to lbuflen */
	int lbuflen, latr, lncntr, column, curatr, tos;
};

static State state_now(void)
{
	return { out().size(), std::string(lbuf, (size_t)(lbuflen > 0 ? lbuflen : 0)), lbuflen,
	         latr, lncntr, plat_column(), curatr, tos };
}

static void check_same(const State &fast, const State &slow)
{
	FUZZ_CHECK(fast.sent == slow.sent);
	FUZZ_CHECK(fast.line == slow.line);
	FUZZ_CHECK(fast.lbuflen == slow.lbuflen);
	FUZZ_CHECK(fast.latr == slow.latr);
	FUZZ_CHECK(fast.lncntr == slow.lncntr);
	FUZZ_CHECK(fast.column == slow.column);
	FUZZ_CHECK(fast.curatr == slow.curatr);
	FUZZ_CHECK(fast.tos == slow.tos);
}

struct Run {
	std::vector<State> states;                /* after each piece, then at the end */
	std::string bytes;
	int code;
};

/* One run of the input's pieces and codes, through the fast or the slow
 * writers; the checks that need no second run are made on the fast one. */
static Run run(const uint8_t *data, size_t size, int slow)
{
	fuzz_begin();
	FuzzInput in = { data, size };
	uint8_t who = in.byte();
	user_misc = (int8_t)(who & 3);
	user_rows = (int8_t)in.byte();
	int8_t count = (int8_t)in.byte();
	if (who & 0x20) {
		node_t r;
		FUZZ_CHECK(getnodedat(1, &r, 1) == 0);
		r.misc |= MISC_INTERRUPT;
		putnodedat(1, r);
	}
	if (who & 0x80) {
		std::string fill(plat_out_room() - 64 - 8 * (size_t)in.byte(), '\r');
		plat_out(fill.data(), fill.size());
	}
	curatr = in.byte();
	uint8_t start_attr = curatr;
	lncntr = count;
	std::string text((const char *)in.p, in.n);

	Run r;
	r.code = run_exit([&] {
		aborted = (who & 0x40) != 0;
		size_t at = 0;
		for (int piece = 0; at <= text.size(); piece++) {
			const char *s = text.c_str() + at;
			write_piece(piece % 4, s, slow);
			r.states.push_back(state_now());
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
	r.states.push_back(state_now());
	r.bytes = out();
	/* A caller without ANSI is never sent an escape sequence, and the
	 * attribute in force does not move for him. */
	if (!slow && !(user_misc & 1) && text.find('\x1b') == std::string::npos) {
		FUZZ_CHECK(r.bytes.find('\x1b') == std::string::npos);
		FUZZ_CHECK(curatr == start_attr);
	}
	FUZZ_CHECK(lbuflen >= 0 && lbuflen <= (int)sizeof lbuf);
	FUZZ_CHECK(slcnt == 0);
	fuzz_end();
	return r;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Run fast = run(data, size, 0), slow = run(data, size, 1);
	FUZZ_CHECK(fast.code == slow.code);
	FUZZ_CHECK(fast.states.size() == slow.states.size());
	for (size_t i = 0; i < fast.states.size() && i < slow.states.size(); i++)
		check_same(fast.states[i], slow.states[i]);
	FUZZ_CHECK(fast.bytes == slow.bytes);
	return 0;
}
