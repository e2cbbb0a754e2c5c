/* The door's whole road through a pseudo-terminal against a test-built host
 * tree: prompts, the reason menu, the notice in the uploader's message file,
 * the marks on his nodes, and the exit codes. */
#include "doortest.h"

#include <stdlib.h>
#include <string.h>

// Walks the five menu entries in one host tree. Exit code 1 is what a delivered notice gives, but
// aborted runs give it too, so the message file and the node marks are the real proof.
TEST_F(DoorTest, EachReasonDeliversTheNotice)
{
	for (int k = 1; k <= 5; k++) {
		// The notice is appended and a mark stays set, so both are put back each round. Otherwise
		// round 2 would find two notices, and a mark it failed to set would go unseen.
		unlink(message_file().c_str());
		write_nodes(h.node_file, nodes());
		std::string screen;
		int code = run_door(*this, { reasons, "/D" },
		                    answer("badfile.zip\r", "ugly uploader\r", std::to_string(k)), &screen);
		EXPECT_EQ(code, 1);
		// Titles and texts alternate in the list: key 3 takes REASONS[4] as the title and
		// REASONS[5] as the text.
		EXPECT_EQ(read_file(message_file()),
		          notice("Ugly Uploader", "BADFILE.ZIP", REASONS[2 * k - 2], REASONS[2 * k - 1]));
		// The uploader is on nodes 2 and 4. The other three must stay at 0, so a mark on a wrong
		// node fails here.
		EXPECT_EQ(misc(2), MISC_SHORT_MSG) << k;
		EXPECT_EQ(misc(4), MISC_SHORT_MSG);
		EXPECT_EQ(misc(1), 0);
		EXPECT_EQ(misc(3), 0);
		EXPECT_EQ(misc(5), 0);
		EXPECT_NE(screen.find("\r\r\n\r\r\n\x1b[0m\x1b[1m\x1b[31mQ\x1b[0m\x1b[31muillet v\x1b[1m\x1b[37m1.1\xe1 "),
		          std::string::npos);
		EXPECT_NE(screen.find("Searching for User.\x1b[1m\x1b[30m.\x1b[34m.\x1b[36m. \x1b[37mFound!"),
		          std::string::npos) << screen;
	}
}

TEST_F(DoorTest, OtherAsksForReasonAndExplanation)
{
	std::string screen;
	auto steps = answer("", "ugly uploader\r", "o");
	// Three DELs wipe "bad" before the real title is typed. The literal is split because the c of
	// "custom" is a hex digit and would be read as part of the \x7f escape.
	steps.push_back({ "Reason: ", "bad\x7f\x7f\x7f" "custom reason\r" });
	steps.push_back({ "Explanation: ", "it had to go\r" });
	EXPECT_EQ(run_door(*this, { reasons, "FILE.ZIP" }, steps, &screen), 1);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "FILE.ZIP", "Custom Reason", "It Had To Go"));
	/* the found banner starts on the next line only */
	EXPECT_NE(screen.find("It Had To Go\x1b[0m\r\r\n\r\r\n\x1b[1m\x1b[31mQ"), std::string::npos) << screen;
	EXPECT_EQ(screen.find(FILE_PROMPT), std::string::npos);
}

TEST_F(DoorTest, EmptyOtherTitleAborts)
{
	std::string screen;
	auto steps = answer("", "ugly uploader\r", "O");
	steps.push_back({ "Reason: ", "\r" });
	EXPECT_EQ(run_door(*this, { reasons, "X" }, steps, &screen), 1);
	// The colour reset follows the word directly, so an empty title ends the run without the key
	// pause that an empty file name or uploader gets.
	EXPECT_TRUE(ends_with(screen, "\r\r\n\x1b[31m\x1b[1mAborted!" + COLOURS_BACK)) << screen;
	EXPECT_FALSE(file_exists(message_file()));
}

TEST_F(DoorTest, OtherMenuKeysEndQuietly)
{
	// "0" and "6" lie just outside the reasons 1 to 5. Like Enter and Ctrl-C they count as
	// leaving, with exit code 0 and not the 1 of an abort.
	for (std::string key : { "Q", "q", "\r", "6", "0", "\x03" }) {
		std::string screen;
		EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", key), &screen), 0);
		EXPECT_TRUE(ends_with(screen, MENU_END + COLOURS_BACK)) << (int)key[0];
		EXPECT_FALSE(file_exists(message_file()));
	}
	/* a caller without ANSI is sent no sequence, at the end neither */
	DropSpec plain;
	plain.ctrl_dir = h.ctrl_dir;
	plain.data_dir = h.data_dir;
	plain.sys_nodes = "5";
	plain.ansi = "N";
	write_file(h.node_dir + "xtrn.dat", drop_file(plain));
	std::string screen;
	EXPECT_EQ(run_door(*this, { reasons, "X" }, { { USER_PROMPT, "ugly uploader\r" },
	                                            { "Command:", "Q" } }, &screen), 0);
	EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
}

TEST_F(DoorTest, FileNamePromptOnlyWithD)
{
	std::string screen;
	EXPECT_EQ(run_door(*this, { reasons, "/d" }, answer("x.arj\r", "ugly uploader\r", "1")), 1);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X.ARJ", REASONS[0], REASONS[1]));
	unlink(message_file().c_str());
	// A file name among the arguments wins over /D: the question is not asked and the name goes
	// into the notice.
	EXPECT_EQ(run_door(*this, { reasons, "FILE.ZIP", "/D" }, answer("", "ugly uploader\r", "2"), &screen), 1);
	EXPECT_EQ(screen.find(FILE_PROMPT), std::string::npos);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "FILE.ZIP", REASONS[2], REASONS[3]));
}

TEST_F(DoorTest, EmptyEntriesAbortAfterThePause)
{
	// Serves as the prompt of the last step, so the key that ends the pause is sent once the whole
	// text, colours included, has been seen.
	const std::string ABORTED = "\x1b[0m\r\r\n\r\r\n\x1b[31m\x1b[1mAborted!\r\r\n[Hit a key] ";
	const struct { std::vector<Step> steps; } rows[] = {
		{ { { FILE_PROMPT, "\r" }, { ABORTED, "k" } } },
		{ { { FILE_PROMPT, "A.ZIP\r" }, { USER_PROMPT, "\r" }, { ABORTED, "k" } } },
	};
	for (auto &r : rows) {
		std::string screen;
		EXPECT_EQ(run_door(*this, { reasons, "/D" }, r.steps, &screen), 1);
		EXPECT_FALSE(file_exists(message_file()));
	}
}

/* Ctrl-C at a prompt ends the entry in words, as an empty entry does: the
 * abort flag it sets must not silence them, nor the pause prompt, which
 * would wait for a key unseen; at the explanation nothing is delivered. */
TEST_F(DoorTest, CtrlCAtAPromptAborts)
{
	// One line break fewer than after an empty entry, where the Enter adds its own.
	const std::string WORDS = "\x1b[0m\r\r\n\x1b[31m\x1b[1mAborted!";
	const std::vector<Step> to_menu = { { FILE_PROMPT, "a.zip\r" }, { USER_PROMPT, "ugly uploader\r" },
	                                    { MENU_END, "o" } };
	std::vector<Step> at_title = to_menu, at_explanation = to_menu;
	at_title.push_back({ "Reason: ", "Spa\x03" });
	at_explanation.push_back({ "Reason: ", "spam\r" });
	at_explanation.push_back({ "Explanation: ", "half\x03" });
	// The first two prompts pause for a key after the words; the two behind the menu end the run
	// at once.
	const struct { const char *at; std::vector<Step> steps; bool paused; } rows[] = {
		{ "file name", { { FILE_PROMPT, "\x03" } }, true },
		{ "uploader", { { FILE_PROMPT, "a.zip\r" }, { USER_PROMPT, "\x03" } }, true },
		{ "title", at_title, false },
		{ "explanation", at_explanation, false },
	};
	for (auto &r : rows) {
		// Driven by hand and not through run_door, because the door must be looked at while it is
		// still waiting in the pause.
		Pty p = pty_spawn({ BIN, reasons, "/D" }, door_env(h.node_dir));
		ASSERT_EQ(pty_answer(p, r.steps), r.steps.size()) << r.at;
		if (r.paused) {
			EXPECT_TRUE(pty_wait_for(p, WORDS + "\r\r\n[Hit a key] ")) << r.at;
			// Gives a door that wrote the prompt but did not wait for the key time to end, so that
			// the status check can catch it.
			pty_drain(p, 100);
			EXPECT_EQ(p.status, -1) << r.at;           /* waits for its key */
			pty_send(p, "k");
		}
		EXPECT_EQ(pty_wait_exit(p), 1) << r.at;
		if (!r.paused) {
			EXPECT_TRUE(ends_with(p.output, WORDS + COLOURS_BACK)) << r.at;
		}
		pty_close(p);
		EXPECT_FALSE(file_exists(message_file())) << r.at;
	}
}

TEST_F(DoorTest, MissingReasonFileShowsAfterThePrompts)
{
	std::string screen;
	std::vector<Step> steps = then_pause({ { USER_PROMPT, "ugly uploader\r" } });
	EXPECT_EQ(run_door(*this, { h.root + "none.txt", "X" }, steps, &screen), 1);
	/* on standard error, which is his terminal here: once, then the pause */
	EXPECT_NE(screen.find("\a" + h.root + "none.txt: No such file or directory\r\n"
	                      "Cannot open config file!\r\n\x1b[31m\x1b[1m" + PAUSE_PROMPT), std::string::npos)
	    << screen;
	EXPECT_EQ(screen.find("Cannot open config file!"), screen.rfind("Cannot open config file!"));
}

// The name is looked up after a reason has been chosen, so the menu has to be answered before the
// refusal appears.
TEST_F(DoorTest, UploaderNotInTheIndex)
{
	std::string screen;
	EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "nobody here\r", "1"), &screen), 1);
	EXPECT_TRUE(ends_with(screen, "\x1b[1m\x1b[31mUser Not Found!" + COLOURS_BACK)) << screen;
	EXPECT_FALSE(file_exists(message_file()));
}

// One read of the list takes at most 79 characters, line end included. With 79 a's the line end is
// left over and read as an empty text, so the old text becomes title 2. With 100 characters the
// last 21 become the text. With 78 the line end still fits and nothing shifts.
TEST_F(DoorTest, LongLinesShiftTheReasonList)
{
	const struct { std::string first; std::string title1, text1, title2; } rows[] = {
		{ std::string(79, 'a'), std::string(79, 'a'), "", REASONS[1] },
		{ std::string(79, 'b') + std::string(21, 'c'), std::string(79, 'b'), std::string(21, 'c'), REASONS[1] },
		{ std::string(78, 'd'), std::string(78, 'd'), REASONS[1], REASONS[2] },
	};
	for (auto &r : rows) {
		auto lines = REASONS;
		lines[0] = r.first;
		write_reasons(lines, "\n");
		std::string screen;
		unlink(message_file().c_str());
		EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "1"), &screen), 1);
		EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", r.title1, r.text1));
		// The shift must show on the menu too: entry 2 carries the line that slid into its place.
		EXPECT_NE(screen.find("2\x1b[34m. \x1b[30m[\x1b[44m\x1b[37m" + r.title2), std::string::npos);
	}
}

// Three lines fill title 1, text 1 and title 2. Reason 2 then has an empty text, and reason 5,
// with neither title nor text, is still delivered.
TEST_F(DoorTest, FewerThanTenLinesLeaveEmptyTexts)
{
	write_reasons({ "Only", "one reason", "Two" });
	EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "2")), 1);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", "Two", ""));
	unlink(message_file().c_str());
	EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "5")), 1);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", "", ""));
}

TEST_F(DoorTest, LongEntriesAreStoredWhole)
{
	std::string spec(100, 'F');
	auto steps = answer("", "ugly uploader\r", "o");
	steps.push_back({ "Reason: ", "x\r" });
	steps.push_back({ "Explanation: ", std::string(45, 'e') + "\r" });
	EXPECT_EQ(run_door(*this, { reasons, spec }, steps), 1);
	std::string expl(45, 'e');
	// The 45 letters form one word, so just the first is raised.
	expl[0] = 'E';
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", spec, "X", expl));
}

TEST_F(DoorTest, ThirtyCharacterUploaderIsTakenWhole)
{
	/* names in the index hold 25 characters, so a longer one is not found,
	 * but the entry itself is not cut */
	std::string owner = "abcdefghij klmnopqrst uvwxyzabcd";
	// Cuts the 32 characters to 30, ending in "uvwxyzab". The "zz" typed after them goes beyond
	// the field and must not appear in the echo.
	owner.resize(30);
	std::string screen;
	EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", owner + "zz\r", "1"), &screen), 1);
	EXPECT_NE(screen.find("Abcdefghij Klmnopqrst Uvwxyzab\x1b[0m"), std::string::npos) << screen;
	EXPECT_TRUE(ends_with(screen, "User Not Found!" + COLOURS_BACK));
}

TEST_F(DoorTest, HotKeysAtTheMenu)
{
	std::string screen;
	// Ctrl-U lists the nodes, then Ctrl-P pages; Enter at "[2]" accepts node 2 as offered.
	auto steps = answer("", "ugly uploader\r", "\x15");
	steps.push_back({ "Node  4: ", "\x10" });
	steps.push_back({ "uit [2]: ", "\r" });
	steps.push_back({ "Message: ", "are you there\r" });
	// Black on grey coming back shows that the menu is waiting again, and the 3 must still choose
	// the third reason.
	steps.push_back({ "\x1b[0m\x1b[47m\x1b[30m", "3" });
	EXPECT_EQ(run_door(*this, { reasons, "X" }, steps, &screen), 1);
	EXPECT_NE(read_file(h.msgs_dir + "n002.msg").find("are you there"), std::string::npos);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", REASONS[4], REASONS[5]));
}

/* Who's on line from inside the file name's field: the field's line is
 * written again with the field's own colour sequences, and from the Enter
 * on the door must go on as if the key had never come, the uploader's
 * prompt in the normal colours and not the field's. */
TEST_F(DoorTest, HotKeyInAFieldLeavesTheColoursAfterItAlone)
{
	std::string plain, hot;
	EXPECT_EQ(run_door(*this, { reasons, "/D" }, answer("a.zip\r", "ugly uploader\r", "1"), &plain), 1);
	unlink(message_file().c_str());
	write_nodes(h.node_file, nodes());
	// The same answers as the plain run, with Ctrl-U pressed after the name is typed, so the line
	// written again already holds text.
	EXPECT_EQ(run_door(*this, { reasons, "/D" }, answer("a.zip\x15\r", "ugly uploader\r", "1"), &hot), 1);
	size_t field = plain.find(FILE_PROMPT);
	ASSERT_NE(field, std::string::npos) << plain;
	// Skips the five characters of "A.ZIP" to keep what the plain run sent from the Enter on. The
	// hot run has the node list in front, so just its tail can be compared.
	std::string from_enter = plain.substr(plain.find("A.ZIP", field) + 5);
	EXPECT_NE(hot.find("Node  4: ", hot.find(FILE_PROMPT)), std::string::npos) << hot;
	EXPECT_TRUE(ends_with(hot, from_enter)) << hot;
	// The field's bold and blue are sent again after the first reset, so a second reset must
	// follow before the next prompt.
	EXPECT_NE(hot.find("A.ZIP\x1b[0m\x1b[1m\x1b[44m\x1b[0m\r\r\n\r\r\n" + USER_PROMPT), std::string::npos) << hot;
}
