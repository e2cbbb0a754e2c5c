/* The pause prompt, yes/no questions, menu lines and file display. */
#include "harness.h"
#include "hosttree.h"

// Compares the bytes that prompts and file display send, colour sequences included, for scripted
// keys. Ctrl-C at a prompt sets aborted, which silences later text until a new session begins or
// printfile ends. PrintfileTest gives each test a temporary directory for the files it shows.
TEST_F(KitTest, PauseRubsOutPromptAndRestoresColour)
{
	ansi_caller();
	attr(0x1e);
	// attr sends a sequence of its own, dropped here so that the comparison starts at the prompt.
	take_out();
	keys("q");
	lncntr = 9;
	pause();
	std::string erase;
	// One backspace, space, backspace for each of the 12 characters of "[Hit a key] ".
	for (int i = 0; i < 12; i++)
		erase += "\b \b";
	/* from 0x1e: "_" resets (background), red, high; then back to 0x1e */
	EXPECT_EQ(out(), "\x1b[0m\x1b[31m\x1b[1m[Hit a key] " + erase + "\x1b[33m\x1b[44m");
	EXPECT_EQ(curatr, 0x1e);
	EXPECT_EQ(lncntr, 0);
}

TEST_F(KitTest, CtrlCAtPauseLeavesPromptStanding)
{
	ansi_caller();
	keys("\x03");
	pause();
	EXPECT_EQ(out(), "\x1b[31m\x1b[1m[Hit a key] ");
	EXPECT_EQ(aborted, 1);
}

TEST_F(KitTest, YesNoQuestions)
{
	// Enter takes the capital letter, and other keys are passed over until a valid one comes.
	// noyes returns 1 for No, the reverse of yesno.
	const struct { char (*fn)(const char *); const char *keys; char result; const char *answer; } rows[] = {
		{ yesno, "y", 1, "Yes\r\r\n" }, { yesno, "\r", 1, "Yes\r\r\n" }, { yesno, "xzn", 0, "No\r\r\n" },
		{ noyes, "\r", 1, "No\r\r\n" }, { noyes, "N", 1, "No\r\r\n" }, { noyes, "qY", 0, "Yes\r\r\n" },
	};
	for (auto &r : rows) {
		session_begin();
		keys(r.keys);
		EXPECT_EQ(r.fn("Sure"), r.result) << r.keys;
		std::string q = r.fn == yesno ? "Sure (Y/n) ? " : "Sure (y/N) ? ";
		EXPECT_EQ(out(), q + r.answer);
	}
}

TEST_F(KitTest, QuestionsCountAbortAsNo)
{
	ansi_caller();
	keys("\x03");
	EXPECT_EQ(yesno("Go"), 0);
	EXPECT_EQ(out().find("No"), std::string::npos);    /* silent while aborted */
	session_begin();
	keys("\x03");
	// Both questions take Ctrl-C as No, which is 0 from yesno but 1 from noyes.
	EXPECT_EQ(noyes("Go"), 1);
}

TEST_F(KitTest, QuestionColours)
{
	ansi_caller();
	keys("y");
	yesno("Q");
	EXPECT_EQ(out(), "\x1b[34m\x1b[1mQ (Y/n) ? \x1b[37mYes\r\r\n");
}

TEST_F(KitTest, MnemonicsWithAndWithoutAnsi)
{
	// A tilde marks the letter after it; the last one has none and is shown as it is.
	mnemonics("~Quit or ~");
	EXPECT_EQ(out(), "(Q)uit or ~");
	session_begin();
	ansi_caller();
	mnemonics("~Quit\001x");
	EXPECT_EQ(out(), "\x1b[32m\x1b[1m\x1b[37mQ\x1b[0m\x1b[32muit\001x\x1b[0m");
}

struct PrintfileTest : KitTest {
	std::string dir;
	void SetUp() override { KitTest::SetUp(); dir = make_temp_dir(); }
	void TearDown() override { rm_rf(dir); }
};

TEST_F(PrintfileTest, ShowsFileWithCodesAndUpcasesPath)
{
	write_file(dir + "HELLO.TXT", "hi \001hthere\r\nline two");
	// printfile writes the capitals into the caller's buffer, so it needs a writable array, not a
	// literal.
	char buf[300];
	snprintf(buf, sizeof buf, "%shello.txt", dir.c_str());
	tos = 1;
	printfile(buf);
	EXPECT_EQ(out(), "hi there\r\r\nline two");
	EXPECT_NE(std::string(buf).find("HELLO.TXT"), std::string::npos);
}

TEST_F(PrintfileTest, LineFeedFirstUnlessAtTopOfScreen)
{
	write_file(dir + "A.TXT", "x");
	char buf[300];
	snprintf(buf, sizeof buf, "%sa.txt", dir.c_str());
	printfile(buf);
	EXPECT_EQ(out(), "\r\nx");
}

TEST_F(PrintfileTest, MissingFileIsReported)
{
	char buf[300];
	snprintf(buf, sizeof buf, "%snone.txt", dir.c_str());
	tos = 1;
	printfile(buf);
	/* named in capitals, shown where it was looked for */
	EXPECT_EQ(out(), "\a" + dir + "none.txt: No such file or directory\r\r\n"
	                 "File not Found: " + dir + "none.txt\r\r\n");
}

TEST_F(PrintfileTest, AbortStopsDisplayThenOutputGoesOn)
{
	ansi_caller();
	std::string text;
	for (int i = 0; i < 40; i++)
		text += "row " + std::to_string(i) + "\n";
	write_file(dir + "LONG.TXT", text);
	char buf[300];
	snprintf(buf, sizeof buf, "%slong.txt", dir.c_str());
	// Forty rows overrun the 24-line screen, so Ctrl-C meets the first pause, well before row 30.
	keys("\x03");
	tos = 1;
	printfile(buf);
	EXPECT_EQ(out().find("row 30"), std::string::npos);
	EXPECT_EQ(aborted, 0);
	bputs("after");
	EXPECT_EQ(out().substr(out().size() - 5), "after");
}

TEST_F(PrintfileTest, LargeFileShownWhole)
{
	// 70003 bytes are more than an unsigned 16-bit count holds. There is no line feed, which would
	// add a CR and upset the size comparison.
	std::string big(70000, 'a');
	big += "END";
	write_file(dir + "BIG.TXT", big);
	char buf[300];
	snprintf(buf, sizeof buf, "%sbig.txt", dir.c_str());
	tos = 1;
	printfile(buf);
	EXPECT_EQ(out().size(), big.size());
}
