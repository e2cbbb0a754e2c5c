/* The built door for a caller whose terminal speaks UTF-8: the same
 * screens, each code page 437 byte in UTF-8 and nothing else changed, and
 * a name typed in UTF-8 stored in the notice in code page 437. */
#include "cp437ref.h"
#include "doortest.h"

struct DoorCharsetTest : DoorTest {};

static const std::vector<std::string> IN_UTF8 = { "/usr/bin/env", "PUMO_CHARSET=utf-8" };

/* the steps, each prompt as a UTF-8 caller sees it */
static std::vector<Step> seen_in_utf8(std::vector<Step> steps)
{
	for (auto &s : steps)
		s.wait_for = cp437_in_utf8(s.wait_for);
	return steps;
}

TEST_F(DoorCharsetTest, ScreensAreTheCodePage437OnesInUtf8)
{
	std::vector<Step> steps = answer("", "ugly uploader\r", "Q");
	std::string cp437, utf8;
	EXPECT_EQ(run_door(*this, { reasons, "X" }, steps, &cp437), 0);
	EXPECT_EQ(run_door(*this, { reasons, "X" }, seen_in_utf8(steps), &utf8, IN_UTF8), 0);
	size_t high = 0;
	for (char c : cp437)
		high += (unsigned char)c >= 0x80;
	EXPECT_GE(high, 4 * 80u);                  /* the menu's four bars at least */
	EXPECT_EQ(utf8, cp437_in_utf8(cp437));
}

TEST_F(DoorCharsetTest, NameTypedInUtf8IsStoredInCodePage437)
{
	const std::string name = "Jos\x82 M\x81ller Stra\xe1" "e";
	lay_out(nodes(), { "Sysop Sam", "Alice Adams", name });
	/* with a euro and an emoji, which code page 437 has not */
	std::string typed = "jos\xc3\xa9\xe2\x82\xac m\xc3\xbcller\xf0\x9f\x98\x80 stra\xc3\x9f" "e\r";
	std::string screen;
	EXPECT_EQ(run_door(*this, { reasons, "X" }, seen_in_utf8(answer("", typed, "1")), &screen, IN_UTF8), 1);
	EXPECT_EQ(read_file(message_file()), notice(name, "X", REASONS[0], REASONS[1]));
	EXPECT_NE(screen.find(cp437_in_utf8(name)), std::string::npos) << screen;
}
