/* Character output, the line buffer, paging, and the string writers. */
#include "harness.h"

static std::string lines(int n)
{
	std::string s;
	for (int i = 1; i <= n; i++)
		s += "line " + std::to_string(i) + "\n";
	return s;
}

static const std::string PROMPT = "\x1b[31m\x1b[1m[Hit a key] ";

static std::string erase12(void)
{
	std::string e;
	for (int i = 0; i < 12; i++)
		e += "\b \b";
	return e;
}

TEST_F(KitTest, LineFeedGoesOutAsCrLf)
{
	rputs("a\nb\r\n");
	EXPECT_EQ(out(), "a\r\nb\r\r\n");
}

TEST_F(KitTest, OutputBeforeSessionSendsNoAnsi)
{
	bputs("\001h\001rred\001n");
	EXPECT_EQ(out(), "red");
}

TEST_F(KitTest, LineBufferKeepsCurrentLine)
{
	curatr = 0x1f;
	bputs("abc\bd");
	EXPECT_EQ(std::string(lbuf, (size_t)lbuflen), "abd");
	EXPECT_EQ((uint8_t)latr, 0x1f);
	outchar('\n');
	EXPECT_EQ(lbuflen, 0);
	EXPECT_EQ(lncntr, 1);
	outchar('\b');              /* at 0 it stays 0 but still goes out */
	EXPECT_EQ(lbuflen, 0);
	EXPECT_EQ(out().back(), '\b');
}

TEST_F(KitTest, LineBufferWrapsAt512)
{
	std::string s(600, 'x');
	s[512] = 'Y';
	rputs(s.c_str());
	EXPECT_EQ(lbuflen, 600 - 512);
	EXPECT_EQ(lbuf[0], 'Y');
}

TEST_F(KitTest, ColumnFollowsWhatWasSent)
{
	/* the column kept for Ctrl-A > after a text: an ESC takes none (the
	 * rest of a sequence count: the column serves a caller without ANSI,
	 * who is sent none), CR and line ends go back to 1, a tab to the next
	 * stop, the 81st byte wraps, and a tab past the edge at the next byte */
	const struct { std::string text; int column; } rows[] = {
		{ "abc", 4 },
		{ "\001h\001rab\001n", 13 },
		{ "x\x1b[2Jy", 6 },
		{ "a\tb", 10 },
		{ "ab\rcd", 3 },
		{ "one\r\ntwo\nthree", 6 },
		{ std::string(85, 'x'), 6 },
		{ std::string(79, 'x') + "\t", 81 },
		{ std::string(79, 'x') + "\ty", 1 },
	};
	for (auto &r : rows) {
		session_begin();
		ansi_caller();
		bputs(r.text.c_str());
		EXPECT_EQ(plat_column(), r.column) << r.text;
	}
}

TEST_F(KitTest, PagingStopsAfterRowsMinusOneLineFeeds)
{
	ansi_caller();
	keys("x");
	bputs(lines(30).c_str());
	std::string o = out();
	/* the prompt stands on line 24, is rubbed out, and the colour before
	 * the pause comes back */
	EXPECT_NE(o.find("line 23\r\n" + PROMPT + erase12() + "\x1b[0mline 24\r\n"),
	          std::string::npos) << o;
	EXPECT_EQ(o.find("[Hit a key]"), o.rfind("[Hit a key]"));  /* 7 more lines: no second */
	EXPECT_EQ(lncntr, 7);
}

TEST_F(KitTest, SecondPauseComesTwentyThreeLinesLater)
{
	ansi_caller();
	keys("ab");
	bputs(lines(46).c_str());
	std::string o = out();
	EXPECT_NE(o.find("line 23\r\n" + PROMPT), std::string::npos);
	EXPECT_NE(o.find("line 46\r\n" + PROMPT), std::string::npos);
}

TEST_F(KitTest, ALineCountPastTheScreenComesRoundToAPause)
{
	/* from 100 on a 24-line screen the 8-bit count wraps and reaches 23
	 * after the 179th line end, and again every 23 lines after it */
	ansi_caller();
	keys(std::string(10, 'k'));
	lncntr = 100;
	std::string text;
	for (int i = 1; i <= 300; i++)
		text += std::string(70, (char)('a' + i % 26)) + "\r\n";
	bputs(text.c_str());
	std::string o = out();
	size_t pauses = 0;
	for (size_t at = o.find(PROMPT); at != std::string::npos; at = o.find(PROMPT, at + 1))
		pauses++;
	EXPECT_EQ(o.find(PROMPT), 179u * 73);       /* each line out as 70 letters and CR CR LF */
	EXPECT_EQ(pauses, 6u);
	EXPECT_EQ(lncntr, 6);
}

TEST_F(KitTest, SmallScreensAreNotPaged)
{
	for (int rows : { 0, 1, -5 }) {
		session_begin();
		user_rows = (int8_t)rows;
		rputs(lines(300).c_str());
		EXPECT_EQ(out().find("Hit a key"), std::string::npos) << rows;
	}
}

TEST_F(KitTest, CtrlCAtPauseDropsRestOfText)
{
	ansi_caller();
	keys("\x03");
	bputs(lines(30).c_str());
	rputs("raw\001x");
	std::string o = out();
	EXPECT_EQ(o.find("line 24"), std::string::npos);
	/* the prompt stays: no erasing and no colour restore while aborted */
	EXPECT_NE(o.find("[Hit a key] raw\001x"), std::string::npos);
}

TEST_F(KitTest, CtrlAZEndsText)
{
	bputs("ab\001Zcd");
	bputs("|ef\001zgh");
	EXPECT_EQ(out(), "ab|efgh");
	rputs("\001h");
	EXPECT_EQ(out(), "ab|efgh\001h");
}

TEST_F(KitTest, CtrlABeforeNulEndsText)
{
	bputs("ab\001");
	bputs("c");
	EXPECT_EQ(out(), "abc");
}

TEST_F(KitTest, BstrlenCountsVisibleColumns)
{
	EXPECT_EQ(bstrlen("\001hab\xdb"), 2);
	EXPECT_EQ(bstrlen("\001h\001r\001n"), 0);
	EXPECT_EQ(bstrlen("a\001"), 1);
	EXPECT_EQ(bstrlen("\r\nab\x7f"), 3);
}

TEST_F(KitTest, CenterPadsBeforeText)
{
	center("12345678901234567890");
	EXPECT_EQ(out(), std::string(30, ' ') + "12345678901234567890");
	take_out();
	center(std::string(81, 'w').c_str());
	EXPECT_EQ(out(), std::string(81, 'w'));
	take_out();
	center("\r\nab");
	EXPECT_EQ(out(), std::string(39, ' ') + "\r\r\nab");
}

TEST_F(KitTest, FormFeedPausesOnlyAfterTwoLines)
{
	ansi_caller();
	lncntr = 1;
	outchar('\f');
	EXPECT_EQ(out(), "\f");
	EXPECT_EQ(tos, 1);
	take_out();
	lncntr = 5;
	keys("k");
	outchar('\f');
	EXPECT_EQ(out().substr(0, 3), "\f\r\n");
	EXPECT_NE(out().find("[Hit a key]"), std::string::npos);
	EXPECT_EQ(lncntr, 0);
	EXPECT_EQ(lbuflen, 0);
}

TEST_F(KitTest, BprintfCountsAndCuts)
{
	aborted = 1;
	EXPECT_EQ(bprintf("%s", "hello"), 5);
	EXPECT_EQ(out(), "");
	aborted = 0;
	std::string big(2000, 'z');
	EXPECT_EQ(bprintf("%s", big.c_str()), 1023);
	EXPECT_EQ(out(), std::string(1023, 'z'));
	take_out();
	EXPECT_EQ(rprintf("%d\001", 42), 3);
	EXPECT_EQ(out(), "42\001");
}

TEST_F(KitTest, ClsForAnsiCaller)
{
	ansi_caller();
	lncntr = 1;
	cls();
	EXPECT_EQ(out(), "\x1b[2J\x1b[H");
	take_out();
	lncntr = 5;
	keys("k");
	cls();
	std::string o = out();
	EXPECT_EQ(o.substr(0, 2), "\r\n");
	EXPECT_NE(o.find("[Hit a key]"), std::string::npos);
	EXPECT_EQ(o.substr(o.size() - 7), "\x1b[2J\x1b[H");
	EXPECT_EQ(tos, 1);
	EXPECT_EQ(lncntr, 0);
}

TEST_F(KitTest, ClsWithoutAnsiIsFormFeed)
{
	user_rows = 24;
	lbuflen = 3;
	cls();
	EXPECT_EQ(out(), "\f");
	EXPECT_EQ(lbuflen, 0);
	EXPECT_EQ(tos, 1);
}

TEST_F(KitTest, DirectMessagesSkipKitCodes)
{
	oprintf("a\001hb\n");
	eprintf("err\n");
	EXPECT_EQ(out(), "a\001hb\r\n");
	EXPECT_EQ(err(), "err\r\n");
	EXPECT_EQ(lbuflen, 0);
	EXPECT_EQ(lncntr, 0);
}

/* What one text leaves: the bytes sent, the line accounting and the line
 * copy as far as it reaches. */
struct OutputState {
	std::string bytes, line;
	int lncntr, lbuflen, latr, column, tos;
	bool operator==(const OutputState &o) const
	{
		return bytes == o.bytes && line == o.line && lncntr == o.lncntr &&
		       lbuflen == o.lbuflen && latr == o.latr && column == o.column && tos == o.tos;
	}
};

/* the fast run's state beside the slow one's, for a failure's message */
static std::string versus(const OutputState &fast, const OutputState &slow)
{
	auto pair = [](const char *what, long long a, long long b) {
		return std::string(", ") + what + " " + std::to_string(a) + " " + std::to_string(b);
	};
	return pair("bytes", (long long)fast.bytes.size(), (long long)slow.bytes.size()) +
	       pair("lncntr", fast.lncntr, slow.lncntr) +
	       pair("lbuflen", fast.lbuflen, slow.lbuflen) + pair("latr", fast.latr, slow.latr) +
	       pair("column", fast.column, slow.column);
}

/* the text through bputs, or a byte at a time through outchar with each
 * Ctrl-A code through ctrl_a, as bputs is described */
static void write_text(const std::string &text, bool byte_at_a_time)
{
	if (!byte_at_a_time) {
		bputs(text.c_str());
		return;
	}
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] != 1)
			outchar(text[i]);
		else if (i + 1 < text.size())
			ctrl_a(text[++i]);
	}
}

static OutputState state_now(void)
{
	return { out(), std::string(lbuf, (size_t)lbuflen), lncntr, lbuflen, latr, plat_column(),
	         tos };
}

static OutputState shown(const std::string &text, int rows, bool byte_at_a_time, int misc = 3,
                         int count = 0)
{
	session_begin();
	ansi_caller();
	user_misc = (int8_t)misc;
	user_rows = (int8_t)rows;
	lncntr = (int8_t)count;
	curatr = 0x1e;
	keys(std::string(4096, 'x'));     /* every pause gets a key */
	write_text(text, byte_at_a_time);
	return state_now();
}

TEST_F(KitTest, LongRunsOfPlainLinesLeaveWhatOneByteAtATimeLeaves)
{
	/* stretches of plain lines are taken many bytes at once: what they
	 * leave must be what the bytes one at a time leave, wherever a line
	 * end falls against the sixty-fours, with and without paging */
	auto page = [](size_t width, int n) {
		std::string s;
		for (int i = 0; i < n; i++)
			s += std::string(width + (size_t)i % 7, (char)('a' + i % 26)) + "\r\n";
		return s;
	};
	/* a code every few words, some that change nothing, some at a line's
	 * start or end */
	auto coloured = [](std::string text) {
		static const char *const codes[] = { "\001h", "\001r", "\001n", "\0014", "\001w",
		                                     "\001r", "\001i", "\001-", "\001_", "\001G" };
		std::string s;
		for (size_t i = 0, k = 0; i < text.size(); i++) {
			if (i % 13 == 0 || (i && text[i - 1] == '\n'))
				s += codes[k++ % 10];
			s += text[i];
		}
		return s;
	};
	std::string pair_on_edge = std::string(63, 'p') + "\r\n" + page(70, 40);
	std::string cr_on_edge = std::string(64 + 63, 'q') + "\r\n" + page(61, 30);
	const struct { const char *what; std::string text; } rows[] = {
		{ "lines of 70", page(70, 100) },
		{ "lines of 61 to 67", page(61, 100) },
		{ "a CR LF across sixty-fours", pair_on_edge },
		{ "a CR at a sixty-four's end", cr_on_edge },
		{ "a line longer than the line copy",
		  page(70, 10) + std::string(1500, 'L') + "\r\n" + page(70, 10) },
		{ "an open line at the end", page(70, 30) + std::string(100, 'o') },
		{ "a CR alone, a line feed alone, a tab", page(70, 10) + std::string(80, 'c') +
		  "\rx" + page(70, 5) + "lf\n" + page(70, 5) + "\ttab" + page(70, 5) },
		{ "bytes from 0x80 up",
		  page(70, 10) + std::string(200, '\xdb') + "\r\n" + page(70, 10) },
		{ "a CR CR LF", page(70, 10) + "\r\r\n" + page(70, 10) },
		{ "colour codes", coloured(page(70, 60)) },
		{ "colour codes at every place", coloured(page(61, 120)) },
		{ "codes that do more", coloured(page(70, 20)) + "\001Qab" + page(70, 5) + "\001<" +
		  page(70, 5) + "\001\x81" + page(70, 5) + "\001" },
	};
	for (auto &r : rows)
		for (int screen : { 0, 24, 2, 3 })
			for (int misc : { 3, 1, 0 }) {
				OutputState fast = shown(r.text, screen, false, misc);
				OutputState slow = shown(r.text, screen, true, misc);
				EXPECT_TRUE(fast == slow) << r.what << ", " << screen
				        << " lines a screen, user_misc " << misc
				        << versus(fast, slow);
			}
}

TEST_F(KitTest, PlainLinesFromEveryLineCountOnEveryScreenLeaveWhatOneByteAtATimeLeaves)
{
	/* the line count is 8 bits: from a count at or past the screen's last
	 * line it wraps and comes round to that line, and a stretch must stop
	 * there as the bytes one at a time do; more than 256 lines, every
	 * eighth of 16 bytes so that stretches are tried, the others short so
	 * that the 65,536 runs stay quick */
	std::string text;
	for (int i = 0; i < 270; i++)
		text += std::string(i % 8 ? 1 : 16, (char)('a' + i % 26)) + "\r\n";
	for (int rows = -128; rows <= 127; rows++)
		for (int count = -128; count <= 127; count++) {
			OutputState fast = shown(text, rows, false, 3, count);
			OutputState slow = shown(text, rows, true, 3, count);
			ASSERT_TRUE(fast == slow) << rows << " lines a screen, lncntr " << count
			        << " at the start" << versus(fast, slow);
		}
}

TEST_F(KitTest, PlainLinesMeetingAFullOutputBufferLeaveWhatOneByteAtATimeLeaves)
{
	/* lines of 63 bytes and CR LF put each CR at another place of the
	 * sixty-fours, and the output buffer filled to each of 300 points puts
	 * its end at another of them, a CR LF cut at the end among them; and
	 * the same with colour codes, whose sequences are longer than they */
	std::string plain, coloured;
	for (int i = 0; i < 300; i++) {
		plain += std::string(63, (char)('a' + i % 26)) + "\r\n";
		coloured += std::string(i % 3 ? "\001h\001b\0014" : "\001n") +
		            std::string(40, 'x') + "\001r" + std::string(21, 'y') + "\r\n";
	}
	for (const std::string &text : { plain, coloured }) {
		for (size_t short_of_full = 1; short_of_full <= 300; short_of_full++) {
			OutputState both[2];
			for (int slow = 0; slow < 2; slow++) {
				session_begin();
				ansi_caller();
				user_rows = 0;
				curatr = 7;
				std::string fill(plat_out_room() - short_of_full, '.');
				plat_out(fill.data(), fill.size());
				write_text(text, slow);
				both[slow] = state_now();
			}
			EXPECT_TRUE(both[0] == both[1]) << short_of_full << " bytes short of full";
		}
	}
}
