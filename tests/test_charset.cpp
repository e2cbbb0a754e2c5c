/* A caller whose terminal speaks UTF-8 (PUMO_CHARSET): the line carries
 * each code page 437 byte as its character in UTF-8, checked against the
 * system's own converter, and the caller's UTF-8 comes in as code page
 * 437, whole characters only, however the reads cut them; everything
 * above the line, the column and the line editor, stays in code page
 * 437. */
#include "cp437ref.h"
#include "harness.h"

#include <stdlib.h>

struct CharsetTest : KitTest {
	void begin(const char *charset)
	{
		if (charset)
			setenv("PUMO_CHARSET", charset, 1);
		else
			unsetenv("PUMO_CHARSET");
		session_begin();
	}
	void TearDown() override { unsetenv("PUMO_CHARSET"); }
};

/* every byte but LF (which goes as CR LF), as the kit writes it */
static std::string every_byte(void)
{
	std::string s;
	for (int c = 1; c < 256; c++)
		if (c != '\n')
			s += (char)c;
	return s;
}

TEST_F(CharsetTest, OutputIsUtf8OnlyWhenTheHostSaysSo)
{
	const std::string bytes = every_byte();
	const struct { const char *charset; bool utf8; } rows[] = {
		{ "utf-8", true }, { "UTF-8", true }, { "utf8", true },
		{ nullptr, false }, { "cp437", false }, { "latin1", false }, { "", false },
	};
	for (auto &r : rows) {
		begin(r.charset);
		plat_out(bytes.data(), bytes.size());
		int column = plat_column();
		plat_flush();
		EXPECT_EQ(out(), r.utf8 ? cp437_in_utf8(bytes) : bytes) << r.charset;
		begin(nullptr);
		plat_out(bytes.data(), bytes.size());
		EXPECT_EQ(column, plat_column()) << r.charset;   /* counted in code page 437 */
	}
}

TEST_F(CharsetTest, StandardErrorKeepsItsBytes)
{
	begin("utf-8");
	plat_err("/bbs/d\xc3\xa9p\xf4t\n", 12);
	EXPECT_EQ(err(), "/bbs/d\xc3\xa9p\xf4t\r\n");
}

TEST_F(CharsetTest, TypedCharactersComeInAsCodePage437)
{
	const struct { std::string typed, keys; } rows[] = {
		{ "\xc3\xa9\xc3\xbc\xc3\x9f", "\x82\x81\xe1" },     /* é ü ß */
		{ "\xe2\x96\x91\xe2\x94\x82\xc2\xa0", "\xb0\xb3\xff" },
		{ "a\x03\x1b[A\r", std::string("a\x03\0\r", 4) },    /* controls, cursor up */
		{ "\xe2\x82\xac", "" },                             /* the euro: none */
		{ "\xf0\x9f\x98\x80", "" },                         /* an emoji */
		{ "\xc2\x85", "" },                                 /* a C1 control */
		{ "\xe0\x83\xa9\xc0\xa9", "" },                     /* é overlong */
		{ "\x82\xa9\xff", "" },                             /* raw bytes */
		{ "\xc3" "A\xe2\x96" "B\xc3\xc3\xa9", "AB\x82" },   /* cut short */
	};
	for (auto &r : rows) {
		std::string typed = r.typed + "x", want = r.keys + "x";
		for (int one_by_one = 0; one_by_one < 2; one_by_one++) {
			begin("utf-8");
			if (one_by_one)
				for (char c : typed)
					keys(std::string(1, c));   /* a read each */
			else
				keys(typed);
			EXPECT_EQ(waiting_keys(), want) << r.typed << (one_by_one ? ", a byte a read" : "");
		}
	}
}

/* The line editor edits code page 437 bytes: é is one column to echo, to
 * move over and to delete, and the line holds its byte. */
TEST_F(CharsetTest, LineEditorWorksInCodePage437)
{
	begin("utf-8");
	keys("Jos\xc3\xa9 M\xc3\xbcller\b\b\b\b\b\xc3\xa9\r");
	char name[31];
	getstr(name, 30, 0);
	EXPECT_STREQ(name, "Jos\x82 M\x82");
	EXPECT_EQ(out(), "Jos\xc3\xa9 M\xc3\xbcller\b \b\b \b\b \b\b \b\b \b\xc3\xa9\r\r\n");
}

/* Two streams of UTF-8 read at once, byte by byte in turn (a door's own
 * input beside the caller's): each keeps its character begun in a state
 * of its own, so neither cuts the other's, and the caller's stream is
 * not cut by a door that reads UTF-8 meanwhile. */
TEST_F(CharsetTest, EachStreamKeepsItsOwnCharacterBegun)
{
	const std::string e = "\xc3\xa9", box = "\xe2\x95\x90";       /* é, ═ */
	utf8_state_t a = {}, b = {};
	std::string from_a, from_b;
	for (size_t i = 0; i < box.size(); i++) {
		int ca = i < e.size() ? utf8_take(&a, (unsigned char)e[i]) : -1;
		int cb = utf8_take(&b, (unsigned char)box[i]);
		if (ca >= 0)
			from_a += (char)ca;
		if (cb >= 0)
			from_b += (char)cb;
	}
	EXPECT_EQ(from_a, "\x82");
	EXPECT_EQ(from_b, "\xcd");

	begin("utf-8");
	plat_feed("\xc3", 1);
	EXPECT_EQ(inkey(0), 0);
	utf8_state_t door = {};
	EXPECT_EQ(utf8_take(&door, 0xe2), -1);     /* a character begun of the door's own */
	plat_feed("\xa9", 1);
	EXPECT_EQ((unsigned char)inkey(0), 0x82);
}
