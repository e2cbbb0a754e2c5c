/* Colour attributes, the Ctrl-A codes and stripattr. */
#include "harness.h"

// Checks the exact bytes, and the colour kept in curatr, when the kit changes attributes, carries
// out Ctrl-A codes or strips them from a text. The table tests of attr and ctrl_a begin a new
// session for each row, because curatr and the captured output carry over from call to call. Tests
// that stay in one session use take_out between steps to drop earlier bytes. stripattr edits its
// text in place, so its tests give it a writable copy.
struct AttrCase { uint8_t from, to; int8_t misc; const char *bytes; uint8_t after; };

// Dropping the bright bit, as from 0x0a to 0x02, takes a full reset and then the colour again;
// 0x47 to 0x07 needs the reset alone, which already leaves 7. With misc 1 a background becomes
// black on white: 0x1e ends as 0x78, its bright bit kept.
static const AttrCase attr_cases[] = {
	{ 0x07, 0x0e, 3, "\x1b[1m\x1b[33m", 0x0e },
	{ 0x0a, 0x02, 3, "\x1b[0m\x1b[32m", 0x02 },
	{ 0x47, 0x07, 3, "\x1b[0m", 0x07 },
	{ 0x0e, 0x1f, 3, "\x1b[37m\x1b[44m", 0x1f },
	{ 0x1f, 0x1f, 3, "", 0x1f },
	{ 0x07, 0x8c, 3, "\x1b[5m\x1b[1m\x1b[31m", 0x8c },
	{ 0x8c, 0x0c, 3, "\x1b[0m\x1b[1m\x1b[31m", 0x0c },
	{ 0x00, 0x07, 3, "\x1b[0m", 0x07 },                 /* start-up */
	{ 0x07, 0x1e, 1, "\x1b[1m\x1b[30m\x1b[47m", 0x78 },  /* ANSI, no colour */
	{ 0x07, 0x04, 1, "", 0x07 },
	{ 0x07, 0x0e, 0, "", 0x07 },                         /* no ANSI at all */
};

TEST_F(KitTest, AttrWritesShortestChange)
{
	for (auto &c : attr_cases) {
		session_begin();
		user_misc = c.misc;
		curatr = c.from;
		attr(c.to);
		EXPECT_EQ(out(), c.bytes) << std::hex << (int)c.from << "->" << (int)c.to;
		EXPECT_EQ(curatr, c.after);
	}
}

TEST_F(KitTest, AttrDoesNothingWhileAborted)
{
	user_misc = 3;
	curatr = 7;
	// No bytes go out, so curatr must stay as well, or it would no longer match the terminal.
	aborted = 1;
	attr(0x0e);
	EXPECT_EQ(out(), "");
	EXPECT_EQ(curatr, 7);
}

struct CodeCase { uint8_t from; char code; const char *bytes; };

// Codes from 0x7f up move the cursor right by the code less 0x7f: 0xff gives 128. On 0x0f, bright
// without a background, '-' resets and '_' does not; on 0x1f '_' resets too.
static const CodeCase code_cases[] = {
	{ 0x07, 'r', "\x1b[31m" }, { 0x07, 'R', "\x1b[31m" }, { 0x07, 'k', "\x1b[30m" },
	{ 0x07, 'b', "\x1b[34m" }, { 0x07, 'g', "\x1b[32m" }, { 0x07, 'c', "\x1b[36m" },
	{ 0x07, 'm', "\x1b[35m" }, { 0x07, 'y', "\x1b[33m" }, { 0x11, 'w', "\x1b[37m" },
	{ 0x07, '1', "\x1b[41m" }, { 0x07, '2', "\x1b[42m" }, { 0x07, '3', "\x1b[43m" },
	{ 0x07, '4', "\x1b[44m" }, { 0x07, '5', "\x1b[45m" }, { 0x07, '6', "\x1b[46m" },
	{ 0x17, '7', "\x1b[47m" }, { 0x1c, '0', "\x1b[40m" },
	{ 0x07, 'h', "\x1b[1m" }, { 0x07, 'i', "\x1b[5m" }, { 0x0f, 'n', "\x1b[0m" },
	{ 0x0f, '_', "" }, { 0x0f, '-', "\x1b[0m" }, { 0x1f, '_', "\x1b[0m" }, { 0x07, '-', "" },
	{ 0x07, '<', "\b" }, { 0x07, '[', "\r" }, { 0x07, ']', "\r\n" }, { 0x07, 'a', "\001" },
	{ 0x07, '>', "\x1b[K" }, { 0x07, 'q', "" }, { 0x07, 'z', "" }, { 0x07, '/', "" },
	{ 0x07, '9', "" }, { 0x07, '^', "" }, { 0x07, '\0', "" },
	{ 0x07, (char)0x80, "\x1b[1C" }, { 0x07, (char)0x7f, "\x1b[0C" },
	{ 0x07, (char)0xff, "\x1b[128C" },
};

TEST_F(KitTest, CtrlACodesForAnsiCaller)
{
	for (auto &c : code_cases) {
		session_begin();
		user_misc = 3;
		curatr = c.from;
		ctrl_a(c.code);
		EXPECT_EQ(out(), c.bytes) << "code " << (int)(unsigned char)c.code;
	}
}

TEST_F(KitTest, CtrlACodesWithoutAnsi)
{
	const struct { char code; std::string bytes; } rows[] = {
		{ 'r', "" }, { 'L', "\f" }, { (char)0x80, " " }, { (char)0x83, "    " },
		{ (char)0x7f, "" }, { '<', "\b" },
	};
	for (auto &r : rows) {
		session_begin();
		ctrl_a(r.code);
		EXPECT_EQ(out(), r.bytes) << (int)(unsigned char)r.code;
	}
}

TEST_F(KitTest, ClearToEndWithoutAnsiUsesTrackedColumn)
{
	rputs("abcdefghij");               /* cursor at column 11 */
	take_out();
	ctrl_a('>');
	// From column 11, 80 - 11 = 69 blanks, then as many backspaces to return; the 69 letters typed
	// next therefore end at column 80.
	EXPECT_EQ(out(), std::string(69, ' ') + std::string(69, '\b'));
	take_out();
	rputs(std::string(69, 'x').c_str());   /* column 80: nothing to clear */
	take_out();
	ctrl_a('>');
	EXPECT_EQ(out(), "");
}

TEST_F(KitTest, CtrlAWaitsAndScreenCodes)
{
	user_misc = 3;
	curatr = 7;
	// Each window is 55 ms wide, and the checks allow 1 ms more at either end.
	const struct { char code; uint64_t lo, hi; } waits[] = {
		{ ',', 55, 110 }, { ';', 440, 495 }, { '.', 1980, 2035 },
	};
	for (auto &w : waits) {
		uint64_t t0 = plat_fake_ms();
		ctrl_a(w.code);
		uint64_t took = plat_fake_ms() - t0;
		EXPECT_GE(took, w.lo - 1) << w.code;
		EXPECT_LE(took, w.hi + 1) << w.code;
	}
	lncntr = 9;
	ctrl_a('Q');
	EXPECT_EQ(lncntr, 0);
	take_out();
	ctrl_a('l');
	EXPECT_EQ(out(), "\x1b[2J\x1b[H");
	take_out();
	// Queued beforehand, so that the prompt 'p' shows finds its key.
	keys("x");
	ctrl_a('p');
	EXPECT_NE(out().find("[Hit a key] "), std::string::npos);
}

TEST_F(KitTest, StripattrKeepsOnlyTypedCodes)
{
	// The count takes in kept and dropped codes alike: the first row keeps h, drops the comma and
	// gives 2. In a doubled \001 the second is the first one's code, so that row counts 1.
	const struct { const char *in, *out; int count; } rows[] = {
		{ "\001ha\001,b", "\001hab", 2 },
		{ "\001r\001L\001p\001q\001_\001-\0017", "\001r\001L\001p\001q\001_\001-\0017", 7 },
		{ "a\001Sb\001Ac\001<", "abc", 3 },
		{ "x\001\001y", "xy", 1 },
		{ "end\001", "end", 1 },
		{ "\001\x80z", "z", 1 },
		{ "plain", "plain", 0 },
	};
	for (auto &r : rows) {
		char buf[100];
		strcpy(buf, r.in);
		EXPECT_EQ(stripattr(buf), r.count) << r.in;
		EXPECT_STREQ(buf, r.out);
	}
}

TEST_F(KitTest, StripattrHandlesLongTextWhole)
{
	std::string s;
	for (int i = 0; i < 100; i++)
		s += "\001h\001.x";
	std::vector<char> buf(s.begin(), s.end());
	// The vector was filled from the string's characters alone, without the ending zero that
	// stripattr needs.
	buf.push_back(0);
	stripattr(buf.data());
	std::string want;
	for (int i = 0; i < 100; i++)
		want += "\001hx";
	EXPECT_EQ(std::string(buf.data()), want);
}
