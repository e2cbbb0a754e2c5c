/* Key acquisition: scan codes, hot keys, filters, abort, inactivity, the
 * time limit and carrier loss, on a moved clock. */
#include "harness.h"

TEST_F(KitTest, ScanCodeKeysBecomeControlCodes)
{
	const struct { const char *seq; char key; } rows[] = {
		{ "\x1b[3~", 0x7f }, { "\x1b[2~", 0x1f }, { "\x1b[H", 0x02 }, { "\x1b[F", 0x05 },
		{ "\x1b[A", 0x1e }, { "\x1b[D", 0x1d }, { "\x1b[C", 0x06 }, { "\x1b[B", 0x0d },
		{ "\x1b[5~", 0 }, { "\x1bOP", 0 }, { "\x1b[6~", 0 }, { "\x1b[24~", 0 },
	};
	for (auto &r : rows) {
		session_begin();
		keys(r.seq);
		EXPECT_EQ(inkey(0), r.key) << r.seq + 1;
	}
}

TEST_F(KitTest, GetkeyNeverReturnsNoCodeKeysOrLineFeed)
{
	keys("\x1b[5~\x1bOP\n" "a");
	EXPECT_EQ(getkey(0), 'a');
}

TEST_F(KitTest, CursorUpIsNotAHotKeyButTypedCaretIs)
{
	int runs = 0;
	static int *counter;
	counter = &runs;
	kit_hot_ctrl_p = [] { (*counter)++; };
	keys("\x1b[A");
	EXPECT_EQ(getkey(0), 0x1e);
	EXPECT_EQ(runs, 0);
	keys("\x1e" "\x10" "z");
	EXPECT_EQ(getkey(0), 'z');
	EXPECT_EQ(runs, 2);
	ungetkey(0x10);
	ungetkey('y');
	EXPECT_EQ(getkey(0), 'y');
	EXPECT_EQ(runs, 3);
	kit_hot_ctrl_p = nodemsg;
}

static void stand_in(void)
{
	bputs("\001hSTAND-IN");
}

TEST_F(KitTest, HotKeyShowsInterruptedLineAgain)
{
	ansi_caller();
	kit_hot_ctrl_u = stand_in;
	bputs("\001cPrompt: ");
	take_out();
	keys("\x15" "k");
	EXPECT_EQ(getkey(0), 'k');
	/* line feed, the function, line feed, the line's attribute, the line,
	 * the attribute at the key press: the line's attribute at its start
	 * was 7, its bytes hold the cyan, and the cyan of the key press is set
	 * afresh after them */
	EXPECT_EQ(out(), "\r\n\x1b[1mSTAND-IN\r\n\x1b[0m\x1b[36mPrompt: \x1b[0m\x1b[36m");
	EXPECT_EQ(slcnt, 0);
	EXPECT_EQ(lncntr, 0);
	kit_hot_ctrl_u = nullptr;
}

/* The attribute a terminal shows after these bytes, from the normal one:
 * the SGR sequences attr writes, as a PC attribute; other sequences move
 * the cursor only. */
static uint8_t shown_attr(const std::string &bytes)
{
	static const char colour_of[] = "04261537";   /* ANSI digit -> PC colour */
	uint8_t atr = 7;
	for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
		size_t end = bytes.find_first_not_of("0123456789;", at + 2);
		if (end == std::string::npos || bytes[end] != 'm')
			continue;
		std::string seq = bytes.substr(at + 2, end - at - 2);
		int pc = seq.size() == 2 ? colour_of[seq[1] - '0'] - '0' : 0;
		if (seq == "0")
			atr = 7;
		else if (seq == "1")
			atr |= 0x08;
		else if (seq == "5")
			atr |= 0x80;
		else if (seq.size() == 2 && seq[0] == '3')
			atr = (uint8_t)((atr & ~0x07) | pc);
		else if (seq.size() == 2 && seq[0] == '4')
			atr = (uint8_t)((atr & ~0x70) | pc << 4);
	}
	return atr;
}

static void red_stand_in(void)
{
	bputs("\001h\001rSTAND-IN\001n\001g");
}

/* The line written again carries the field's own colour sequences; after
 * it the kit and the terminal must agree on the field's colour again, or
 * the field's end would write no reset. */
TEST_F(KitTest, HotKeyInAColouredFieldLeavesTheFieldsColour)
{
	const struct { int8_t misc; uint8_t field; } rows[] = {
		{ 3, 0x1f }, { 1, 0x78 } /* monochrome */, { 0, 7 } /* no ANSI */,
	};
	for (auto &r : rows) {
		session_begin();
		ansi_caller();
		user_misc = r.misc;
		kit_hot_ctrl_p = red_stand_in;
		bputs("\001nName: ");
		attr(0x1f);
		bputs("     \b\b\b\b\bab");
		ASSERT_EQ(curatr, r.field) << (int)r.misc;
		keys("\x10" "k");
		EXPECT_EQ(getkey(0), 'k');
		EXPECT_EQ(curatr, r.field) << (int)r.misc;
		if (r.misc)
			EXPECT_EQ(shown_attr(out()), r.field) << (int)r.misc;
		else
			EXPECT_EQ(out().find('\x1b'), std::string::npos);
	}
	kit_hot_ctrl_p = nodemsg;
}

static void nested(void)
{
	bputs("in-p ");
	keys("\x15" "\x10" "x");
	getkey(0);                 /* Ctrl-U nests, Ctrl-P inside Ctrl-P is dropped */
}

static int p_runs;
static void count_p(void)
{
	p_runs++;
	nested();
}

TEST_F(KitTest, HotKeysNestAndCtrlPDoesNotReenter)
{
	kit_hot_ctrl_u = stand_in;
	kit_hot_ctrl_p = count_p;
	p_runs = 0;
	bputs("Menu: ");
	keys("\x10");
	keys_at(1000, "m");
	EXPECT_EQ(getkey(0), 'm');
	EXPECT_EQ(p_runs, 1);
	EXPECT_EQ(out(), "Menu: \r\nin-p \r\nSTAND-IN\r\nin-p \r\nMenu: ");
	kit_hot_ctrl_p = nodemsg;
	kit_hot_ctrl_u = nullptr;
}

TEST_F(KitTest, HotKeyWithAllSlotsTakenIsIgnored)
{
	kit_hot_ctrl_u = stand_in;
	slcnt = 4;
	keys("\x15" "k");
	EXPECT_EQ(getkey(0), 'k');
	EXPECT_EQ(out(), "");
	kit_hot_ctrl_u = nullptr;
}

TEST_F(KitTest, KeyFilters)
{
	const struct { int mode; const char *in; char want; } rows[] = {
		{ KM_DIGITS, "a-7", '7' }, { KM_DIGITS, "a\r", '\r' }, { KM_DIGITS, "x\b", '\b' },
		{ KM_DIGITS, "-\xe1", (char)0xe1 }, { KM_LETTERS, "7x", 'x' },
		{ KM_UPCASE, "x", 'X' }, { KM_UPCASE, "7", '7' }, { KM_UPCASE, "\xe1", (char)0xe1 },
		{ 0, "\nq", 'q' },
	};
	for (auto &r : rows) {
		session_begin();
		keys(r.in);
		EXPECT_EQ(getkey(r.mode), r.want) << r.in;
	}
}

TEST_F(KitTest, UngetkeyComesFirst)
{
	keys("b");
	ungetkey('a');
	EXPECT_EQ(getkey(KM_UPCASE), 'A');
	EXPECT_EQ(getkey(0), 'b');
}

TEST_F(KitTest, KeyRingDropsNewestWhenFull)
{
	for (int i = 0; i < 300; i++)
		ungetkey((char)('a' + i % 26));
	int n = 0;
	while (keybufbot != keybuftop) {
		inkey(0);
		n++;
	}
	EXPECT_EQ(n, 255);
}

TEST_F(KitTest, CtrlCSetsAbortAndAbortTurnsEveryPollIntoCtrlC)
{
	keys("\x03");
	EXPECT_EQ(inkey(0), 0x03);
	EXPECT_EQ(aborted, 1);
	uint64_t t0 = plat_fake_ms();
	EXPECT_EQ(inkey(0), 0x03);        /* nothing waiting, no idle pause */
	EXPECT_EQ(plat_fake_ms(), t0);
	keys("x");
	EXPECT_EQ(inkey(0), 0x03);        /* the real key is lost */
	EXPECT_EQ(inkey(0), 0x03);
}

TEST_F(KitTest, BreakSetsAbort)
{
	plat_set_break_handler(cbreakh);
	plat_fake_break();
	EXPECT_EQ(aborted, 1);
	EXPECT_EQ(inkey(0), 0x03);
}

/* The limits of a key wait trip at their second, and the wait sleeps
 * through every gap between them: one sleep to each moment that matters. */
TEST_F(KitTest, InactivityWarnsThenEndsSession)
{
	ansi_caller();
	user_level = 10;
	timeleft = 60000;
	starttime = plat_time();
	keys_at(100000, "a");            /* ignored under KM_DIGITS */
	int code = run_exit([] { getkey(KM_DIGITS); });
	EXPECT_EQ(code, 0);
	std::string o = out();
	EXPECT_EQ(o, dos("\a\a\a\a\a\r\nInactive too long.\r\n"));
	EXPECT_GE(out_time(0), 180000u);
	EXPECT_LT(out_time(0), 181000u);
	EXPECT_GE(plat_fake_ms(), 300000u);
	EXPECT_LT(plat_fake_ms(), 301000u);
	EXPECT_LE(plat_fake_sleeps(), 4u);   /* to the ignored key, to 180 s, to 300 s */
}

TEST_F(KitTest, WarningComesAtSecWarn)
{
	sec_warn = 180;
	sec_timeout = 300;
	user_level = 99;
	keys_at(200000, "k");
	EXPECT_EQ(getkey(0), 'k');
	EXPECT_EQ(out(), "\a\a\a\a\a");
	EXPECT_GE(out_time(0), 180000u);
	EXPECT_LT(out_time(0), 181000u);
	EXPECT_LE(plat_fake_sleeps(), 2u);
}

TEST_F(KitTest, TimeLimit)
{
	const struct { int8_t level; const char *exempt; bool ends; } rows[] = {
		{ 89, "", true }, { 90, "", false }, { 20, "ABT", false }, { 20, "t", true },
	};
	for (auto &r : rows) {
		session_begin();
		user_level = r.level;
		strcpy(user_exempt, r.exempt);
		sec_warn = 1000;
		sec_timeout = 2000;
		timeleft = 60;
		starttime = plat_time();
		keys_at(90000, "k");
		int code = run_exit([] { getkey(0); });
		if (r.ends) {
			EXPECT_EQ(code, 0);
			EXPECT_EQ(out(), "\r\nTime's up.\r\n");
			EXPECT_GE(plat_fake_ms(), 61000u);
			EXPECT_LT(plat_fake_ms(), 62100u);
			EXPECT_EQ(plat_fake_sleeps(), 1u);   /* to the second the time is up */
		} else {
			EXPECT_EQ(code, -1) << (int)r.level;
		}
	}
}

/* The calendar set two hours on or back while the caller sits at a prompt
 * (a virtual machine's clock corrected, a step at boot, date -s) moves no
 * limit: the wait goes on, and each limit trips at its time on the
 * monotonic clock, the bells at 180 s, the end at 300 s, or the time left
 * (taken from the calendar as the wait began) at its end, the wait
 * sleeping through to each. */
TEST_F(KitTest, CalendarStepMovesNoLimit)
{
	const struct { uint16_t timeleft; std::string shown; uint64_t end_ms; } ends[] = {
		{ 60000, dos("\a\a\a\a\a\r\nInactive too long.\r\n"), 300000 },
		{ 240, dos("\a\a\a\a\a\nTime's up.\n"), 241000 },
	};
	static int32_t step;
	for (int32_t s : { 2 * 3600, -2 * 3600 })
		for (auto &e : ends) {
			session_begin();
			user_level = 10;
			timeleft = e.timeleft;
			starttime = plat_time();
			step = s;
			plat_call_at(5000, [] { plat_fake_set_calendar(plat_time() + step); });
			EXPECT_EQ(run_exit([] { getkey(0); }), 0) << s;
			EXPECT_EQ(out(), e.shown) << s;
			EXPECT_EQ(out_time(0), 180000u) << s;
			EXPECT_EQ(plat_fake_ms(), e.end_ms) << s;
			EXPECT_LE(plat_fake_sleeps(), 3u) << s;   /* to the step, the bells, the end */
		}
}

TEST_F(KitTest, CarrierLossEndsSilently)
{
	com_port = 0;                             /* a local caller is a stream too */
	sec_warn = 180;
	sec_timeout = 300;
	user_level = 99;
	plat_feed_hangup();
	EXPECT_EQ(run_exit([] { getkey(0); }), 0);
	EXPECT_EQ(out(), "");
}

TEST_F(KitTest, HotKeyLongerThanTimeoutEndsTheWaitingCall)
{
	sec_warn = 180;
	sec_timeout = 300;
	user_level = 99;
	kit_hot_ctrl_u = [] { plat_fake_advance_ms(400000); };
	keys("\x15");
	EXPECT_EQ(run_exit([] { getkey(0); }), 0);
	EXPECT_NE(out().find(dos("\a\a\a\a\a\r\nInactive too long.\r\n")), std::string::npos);
	kit_hot_ctrl_u = nullptr;
}

/* A key wait with its limits minutes away sleeps once until the key comes,
 * whatever the mode (each bit alone, the idle bits too; Enter passes every
 * filter); a poll outside getkey sleeps a tick. */
TEST_F(KitTest, WaitingForAKeySleepsUntilTheKey)
{
	sec_warn = 180;
	sec_timeout = 300;
	user_level = 99;
	for (int mode = 0; mode <= KM_NOIDLE; mode = mode ? mode << 1 : 1) {
		unsigned before = plat_fake_sleeps();
		uint64_t t0 = plat_fake_ms();
		keys_at(t0 + 1000, "\r");
		EXPECT_EQ(getkey(mode), '\r') << mode;
		EXPECT_EQ(plat_fake_ms() - t0, 1000u) << mode;
		EXPECT_LE(plat_fake_sleeps() - before, 1u) << mode;
	}
	plat_sleep(plat_ticks() + 1, 0, 0);     /* start on a tick boundary */
	uint64_t t0 = plat_fake_ms();
	EXPECT_EQ(inkey(0), 0);
	EXPECT_GE(plat_fake_ms() - t0, 54u);
	EXPECT_LE(plat_fake_ms() - t0, 55u);
}

/* An empty poll pauses to the next timer tick, but with KM_NOIDLE alone:
 * a door's own loop that paces itself (a game polling between frames)
 * then has its 0 at once. */
TEST_F(KitTest, EmptyPollPausesUnlessNoIdleAlone)
{
	const struct { int mode; bool pauses; } rows[] = {
		{ 0, true }, { KM_IDLEALWAYS, true }, { KM_NOIDLE | KM_IDLEALWAYS, true },
		{ KM_NOIDLE, false }, { KM_NOIDLE | KM_UPCASE, false },
	};
	for (auto &r : rows) {
		plat_sleep(plat_ticks() + 1, 0, 0);     /* start on a tick boundary */
		unsigned before = plat_fake_sleeps();
		uint64_t t0 = plat_fake_ms();
		EXPECT_EQ(inkey(r.mode), 0) << r.mode;
		EXPECT_EQ(plat_fake_sleeps() - before, r.pauses ? 1u : 0u) << r.mode;
		EXPECT_GE(plat_fake_ms() - t0, r.pauses ? 54u : 0u) << r.mode;
		EXPECT_LE(plat_fake_ms() - t0, r.pauses ? 55u : 0u) << r.mode;
	}
	keys("k");
	EXPECT_EQ(inkey(KM_NOIDLE), 'k');
}

TEST_F(KitTest, PartingWordsNeverPause)
{
	for (int8_t rows : { 2, 3 }) {
		session_begin();
		user_rows = rows;
		user_level = 10;
		timeleft = 60000;
		starttime = plat_time();
		EXPECT_EQ(run_exit([] { getkey(0); }), 0);
		EXPECT_EQ(out().find("Hit a key"), std::string::npos) << (int)rows;
		session_begin();
		user_rows = rows;
		user_level = 10;
		timeleft = 10;
		starttime = plat_time();
		EXPECT_EQ(run_exit([] { getkey(0); }), 0);
		EXPECT_NE(out().find("Time's up."), std::string::npos);
		EXPECT_EQ(out().find("Hit a key"), std::string::npos);
	}
}
