/* The keyboard service's escape decoding: sequences whole and one byte at
 * a time, the lone ESC, and sequences that are dropped. */
#include "harness.h"

/* All keys the keyboard service has, as scan << 8 | char. */
static std::vector<uint16_t> drain(void)
{
	std::vector<uint16_t> k;
	// An ESC still waiting for its next byte does not count as a key, so the loop ends there and
	// leaves it pending.
	while (plat_kbhit())
		k.push_back(plat_kbread());
	return k;
}

// Different spellings lead to one key: ESC [ H, ESC O H, ESC [ 1 ~ and ESC [ 7 ~ all give 0x4700,
// scan code 0x47 with a zero character.
static const struct { const char *seq; uint16_t key; } sequences[] = {
	{ "\x1b[A", 0x4800 }, { "\x1bOA", 0x4800 }, { "\x1b[B", 0x5000 }, { "\x1bOB", 0x5000 },
	{ "\x1b[C", 0x4d00 }, { "\x1bOC", 0x4d00 }, { "\x1b[D", 0x4b00 }, { "\x1bOD", 0x4b00 },
	{ "\x1b[H", 0x4700 }, { "\x1bOH", 0x4700 }, { "\x1b[1~", 0x4700 }, { "\x1b[7~", 0x4700 },
	{ "\x1b[F", 0x4f00 }, { "\x1bOF", 0x4f00 }, { "\x1b[4~", 0x4f00 }, { "\x1b[8~", 0x4f00 },
	{ "\x1b[K", 0x4f00 }, { "\x1b[2~", 0x5200 }, { "\x1b[@", 0x5200 }, { "\x1b[3~", 0x5300 },
	{ "\x1b[5~", 0x4900 }, { "\x1b[6~", 0x5100 },
	{ "\x1bOP", 0x3b00 }, { "\x1bOS", 0x3e00 }, { "\x1b[11~", 0x3b00 }, { "\x1b[15~", 0x3f00 },
	{ "\x1b[17~", 0x4000 }, { "\x1b[21~", 0x4400 }, { "\x1b[23~", 0x8500 }, { "\x1b[24~", 0x8600 },
	{ "\x1b[[A", 0x3b00 }, { "\x1b[[E", 0x3f00 },
};

TEST_F(KitTest, EscapeSequencesWhole)
{
	for (auto &s : sequences) {
		session_begin();
		// The extra x shows that the decoder took the sequence's bytes and not one more.
		std::string in = std::string(s.seq) + "x";
		keys(in);
		auto k = drain();
		// The + 1 leaves the ESC out of the failure message, so the terminal does not act on it.
		ASSERT_EQ(k.size(), 2u) << s.seq + 1;
		EXPECT_EQ(k[0], s.key) << s.seq + 1;
		EXPECT_EQ(k[1], 'x');
	}
}

TEST_F(KitTest, EscapeSequencesByteByByte)
{
	for (auto &s : sequences) {
		session_begin();
		for (const char *p = s.seq; *p; p++) {
			keys(std::string(1, *p));
			plat_fake_advance_ms(10);            /* split across reads */
		}
		auto k = drain();
		ASSERT_EQ(k.size(), 1u) << s.seq + 1;
		EXPECT_EQ(k[0], s.key) << s.seq + 1;
	}
}

TEST_F(KitTest, ModifiedAndUnknownSequencesAreDropped)
{
	// Each is swallowed to its final byte; a decoder that stopped early would let the rest through
	// as typed characters before the q.
	for (const char *seq : { "\x1b[1;5A", "\x1b[3;2~", "\x1b[?25h", "\x1b[200~", "\x1bO2P", "\x1b[Z" }) {
		session_begin();
		keys(std::string(seq) + "q");
		auto k = drain();
		ASSERT_EQ(k.size(), 1u) << seq + 1;
		EXPECT_EQ(k[0], 'q');
	}
}

TEST_F(KitTest, LoneEscapeWaitsFiftyMilliseconds)
{
	keys("\x1b");
	EXPECT_FALSE(plat_kbhit());
	plat_fake_advance_ms(40);
	EXPECT_FALSE(plat_kbhit());
	plat_fake_advance_ms(15);
	ASSERT_TRUE(plat_kbhit());
	EXPECT_EQ(plat_kbread(), 0x1b);
}

TEST_F(KitTest, EscapeWaitEndsAnIdle)
{
	keys("\x1b");
	uint64_t t0 = plat_fake_ms();
	EXPECT_EQ(getkey(0), 0x1b);
	// No other byte comes, so the end of the ESC wait itself must wake getkey.
	EXPECT_LE(plat_fake_ms() - t0, 55u);
}

TEST_F(KitTest, EscapeThenOtherByteGivesBoth)
{
	// The x rules out a sequence, so the first ESC is released with no time passing. The second is
	// released by the third, which then starts the sequence for cursor right.
	keys("\x1bx\x1b\x1b[C");
	auto k = drain();
	ASSERT_EQ(k.size(), 4u);
	EXPECT_EQ(k[0], 0x1b);
	EXPECT_EQ(k[1], 'x');
	EXPECT_EQ(k[2], 0x1b);
	EXPECT_EQ(k[3], 0x4d00);
}

TEST_F(KitTest, IncompleteSequenceTimesOutAsBytes)
{
	// This could still become ESC [ 1 ~, so nothing is reported until the wait runs out; then the
	// bytes come singly.
	keys("\x1b[1");
	EXPECT_FALSE(plat_kbhit());
	plat_fake_advance_ms(60);
	auto k = drain();
	ASSERT_EQ(k.size(), 3u);
	EXPECT_EQ(k[0], 0x1b);
	EXPECT_EQ(k[1], '[');
	EXPECT_EQ(k[2], '1');
}

TEST_F(KitTest, PlainBytesPassAsTheyStand)
{
	// The length is given because the zero byte would otherwise end the string after four
	// characters.
	keys(std::string("a\x7f\x08\x03\0\xe1", 6));
	auto k = drain();
	ASSERT_EQ(k.size(), 6u);
	EXPECT_EQ(k[1], 0x7f);               /* not a terminal: DEL stays DEL */
	EXPECT_EQ(k[4], 0);
	// A high byte must not be sign extended, which would make it 0xffe1.
	EXPECT_EQ(k[5], 0xe1);
}
