/* Menu key and number input: the result and the exact echo for a key
 * script.  The caller has ANSI and a yellow attribute, so the colour reset
 * of getkeys shows in the bytes (and its absence in those of getnum). */
#include "harness.h"

#include <string.h>

enum { NUM = 0x8000 };
#define RESET "\033[0m"          /* attr(7) from yellow */

struct GetkeysTest : KitTest {
	void SetUp() override
	{
		KitTest::SetUp();
		ansi_caller();
		curatr = 0x0e;
	}
};

TEST_F(GetkeysTest, KeysAndNumbers)
{
	const struct { const char *list; int max; const char *script; int result; const char *echo; } rows[] = {
		{ "QA", 5, "q", 'Q', "Q" RESET "\r\n" },
		{ "QA", 5, "3", NUM | 3, "3" RESET "\r\n" },                 /* 30 is above 5 */
		{ "QA", 5, "6a", 'A', "A" RESET "\r\n" },                    /* 6 refused, unechoed */
		{ "Q", 12, "132", NUM | 12, "12" RESET "\r\n" },
		{ "Q", 12, "1\r", NUM | 1, "1" RESET "\r\n" },
		{ "Q", 12, "1\b\r", 0, "1\b \b" RESET "\r\n" },
		{ "Q", 12, "\b\r", 0, RESET "\r\n" },                         /* nothing to erase */
		{ "Q", 20, "010", NUM | 10, "10" RESET "\r\n" },              /* no leading zero */
		{ "Q", 0, "12\rq", 'Q', "Q" RESET "\r\n" },                   /* no number at all */
		{ "aq", 20, "1a\r", NUM | 1, "1" RESET "\r\n" },              /* keys count only first */
		{ "Q\xe1", 5, "\xe1q", 'Q', "Q" RESET "\r\n" },               /* high bytes with a number */
		{ "Q\xe1", 0, "\xe1", 0xe1, "\xe1" RESET "\r\n" },            /* and without */
		{ "Q", 5, "\x03", 0, "" },                                    /* abort */
		{ "Q", 3277, "3277", NUM | 3277, "3277" RESET "\r\n" },       /* 32770 is above 3277 */
		{ "Q", 32767, "32767", NUM | 32767, "32767" RESET "\r\n" },
		{ "Q", 32767, "32768\r", NUM | 3276, "3276" RESET "\r\n" },
		{ "Q", 40000, "39999\r", NUM | 3999, "3999" RESET "\r\n" },   /* at most 32767 */
	};
	for (auto &r : rows) {
		SCOPED_TRACE(r.script);
		SetUp();
		char list[8];
		strcpy(list, r.list);
		keys(r.script);
		EXPECT_EQ(getkeys(list, r.max), r.result);
		EXPECT_EQ(out(), r.echo);
	}
}

TEST_F(GetkeysTest, ListIsUpperCasedInPlace)
{
	char list[] = "qa1";
	keys("A");
	EXPECT_EQ(getkeys(list, 0), 'A');
	EXPECT_STREQ(list, "QA1");
}

TEST_F(GetkeysTest, AbortedOnEntryReadsNoKey)
{
	char list[] = "Q";
	aborted = 1;
	keys("q");
	EXPECT_EQ(getkeys(list, 5), 0);
	EXPECT_EQ(out(), "");
	aborted = 0;
	EXPECT_EQ(getkey(0), 'q');
}

TEST_F(GetkeysTest, Getnum)
{
	const struct { int max; const char *script; int result; const char *echo; } rows[] = {
		{ 99, "42", 42, "42\r\n" },            /* 420 is above 99 */
		{ 99, "4\r", 4, "4\r\n" },
		{ 99, "q", -1, "Q\r\n" },
		{ 99, "1Q", -1, "1Q\r\n" },
		{ 99, "\r", 0, "\r\n" },
		{ 99, "4\b7\r", 7, "4\b \b7\r\n" },
		{ 99, "0a\xe1" "5\r", 5, "5\r\n" },     /* leading zero, other keys, high bytes */
		{ 99, "\x03", -1, "\r\n" },
		{ 0, "5\r", 0, "\r\n" },               /* no digit at all */
		{ 32767, "32767", 32767, "32767\r\n" },
		{ 32767, "4000\r", 4000, "4000\r\n" },
	};
	for (auto &r : rows) {
		SCOPED_TRACE(r.script);
		SetUp();
		keys(r.script);
		EXPECT_EQ(getnum(r.max), r.result);
		EXPECT_EQ(out(), r.echo);
	}
}
