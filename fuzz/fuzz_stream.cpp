/* fuzz_stream - the caller's line as the keyboard decoder gets it: the
 * telnet commands taken out and UTF-8 read as code page 437, over input
 * cut into reads anywhere.
 *
 * Byte 0 picks the line: bit 0 telnet, bit 1 UTF-8.  The rest is a script
 * of what the caller's side sends, each step an op byte and its operands:
 * a key (as its UTF-8 on a UTF-8 line, 255 as IAC IAC on telnet), a
 * negotiation, another command, a subnegotiation with any bytes in it, or
 * a cut between two reads.  The keys that come out must be the keys sent,
 * but for the NUL or LF after a CR on telnet; no byte of a command is ever
 * one of them.  What is owed the caller is whole commands, never more than
 * the offer and an answer for each negotiation.  The bytes left after the
 * script go through as they are, cut as they come, and must do no harm. */
#include "fuzzhost.h"
#include "platform/local.h"

#include <stdlib.h>

#include <vector>

enum { WILL = 0xfb, SB = 0xfa, SE = 0xf0, IAC = 0xff };

struct Script {
	std::string sent, keys;
	std::vector<size_t> cuts;
	unsigned negotiations = 0;
	bool telnet, utf8, after_cr = false;

	void key(uint8_t b)
	{
		if (utf8) {
			char form[4];
			sent.append(form, cp437_put_utf8(b, form));
		} else if (telnet && b == IAC) {
			sent += "\xff\xff";
		} else {
			sent += (char)b;
		}
		if (!(telnet && after_cr && (b == 0 || b == '\n')))
			keys += (char)b;
		after_cr = b == '\r';
	}
	void command(uint8_t verb, uint8_t option, bool negotiation)
	{
		sent += (char)IAC;
		sent += (char)verb;
		if (negotiation) {
			sent += (char)option;
			negotiations++;
		}
	}
	void sub(FuzzInput &in)
	{
		sent += "\xff\xfa";
		for (int n = in.byte() % 16; n > 0; n--) {
			uint8_t b = in.byte();
			sent += (char)b;
			if (b == IAC)
				sent += (char)b;
		}
		sent += "\xff\xf0";
	}
	void step(FuzzInput &in)
	{
		uint8_t op = in.byte();
		switch (telnet ? op % 8 : op % 2) {
		case 0: case 2: case 3: key(in.byte()); break;
		case 1: cuts.push_back(sent.size()); break;
		case 4: command((uint8_t)(WILL + in.byte() % 4), in.byte(), true); break;
		case 5: command((uint8_t)(SE + in.byte() % 10), 0, false); break;   /* SE to SB less one */
		case 6: sub(in); break;
		default: command((uint8_t)(WILL + op / 8 % 4), op, true); break;
		}
	}
};

/* the caller's bytes as the decoder gets them, read by read */
static std::string through_line(const std::string &sent, const std::vector<size_t> &cuts)
{
	std::string keys;
	size_t from = 0;
	for (size_t i = 0; i <= cuts.size(); i++) {
		size_t to = i < cuts.size() ? cuts[i] : sent.size();
		std::string read = sent.substr(from, to - from);
		int n = stream_in(&read[0], (int)read.size());
		FUZZ_CHECK(n >= 0 && (size_t)n <= read.size());
		keys.append(read, 0, (size_t)n);
		from = to;
	}
	return keys;
}

static void check_owed(unsigned negotiations)
{
	const char *owed;
	size_t n = stream_owed(&owed);
	FUZZ_CHECK(n % 3 == 0 && n <= 6 + 3 * (size_t)negotiations);
	for (size_t i = 0; i < n; i += 3)
		FUZZ_CHECK((uint8_t)owed[i] == IAC && (uint8_t)owed[i + 1] >= WILL);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzInput in = { data, size };
	uint8_t line = in.byte();
	Script s;
	s.telnet = line & 1;
	s.utf8 = line & 2;
	setenv("PUMO_TELNET", s.telnet ? "1" : "0", 1);
	setenv("PUMO_CHARSET", s.utf8 ? "utf-8" : "cp437", 1);
	session_begin();
	size_t script_len = in.n / 2;
	FuzzInput script = { in.p, script_len };
	while (script.n)
		s.step(script);
	FUZZ_CHECK(through_line(s.sent, s.cuts) == s.keys);
	check_owed(s.negotiations);

	std::string rest((const char *)in.p + script_len, in.n - script_len);
	std::vector<size_t> cuts;
	for (size_t i = 0; i < rest.size(); i += 1 + (uint8_t)rest[i] % 7)
		cuts.push_back(i);
	through_line(rest, cuts);
	unsetenv("PUMO_TELNET");
	unsetenv("PUMO_CHARSET");
	return 0;
}
