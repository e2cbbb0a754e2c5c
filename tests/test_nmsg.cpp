/* Node messages: the files and marks, several processes sending at once,
 * and the sending dialogue driven by a key script. */
#include "harness.h"
#include "hosttree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

// Runs node messages against real files in a host tree: putnmsg appends text to the receiver's
// file and marks that node's record, and getnmsg shows this node's text, empties the file and
// clears the mark. DialogueTest builds on NmsgTest and drives nodemsg with scripted keys, then
// compares the receiver's file with the text one_node builds. The tests need a host opened before
// any message is sent; DialogueTest opens one in SetUp, and some of its tests replace it with
// their own.
struct NmsgTest : HostTest {
	void open_host(const std::vector<node_t> &nodes)
	{
		HostTest::open_host(nodes, { "Sysop Sam", "Alice Adams", "Carol Cole", "Hidden Hal" });
		strcpy(user_name, "Sysop Sam");
	}
	std::string nfile(int n)
	{
		char name[32];
		// The number is padded to three digits, so node 2 gives n002.msg and node 12 gives
		// n012.msg.
		snprintf(name, sizeof name, "n%03d.msg", n);
		return h.msgs_dir + name;
	}
};

TEST_F(NmsgTest, AppendMarksOnlyANodeInUse)
{
	// Nodes 2 and 12 have zeroed records and node 3 is in use: all three get their text, but of
	// nodes 2 and 3 only node 3 is marked.
	open_host({ in_use(1), node_t{}, in_use(3), node_t{}, node_t{}, node_t{}, node_t{},
	            node_t{}, node_t{}, node_t{}, node_t{}, node_t{} });
	putnmsg(2, "to two");
	putnmsg(3, "first ");
	putnmsg(3, "second");
	putnmsg(12, "twelve");
	EXPECT_EQ(read_file(nfile(2)), "to two");
	EXPECT_EQ(read_file(nfile(3)), "first second");
	EXPECT_TRUE(file_exists(nfile(12)));
	EXPECT_EQ(misc(2), 0);
	EXPECT_EQ(misc(3), MISC_NODE_MSG);
	// getnmsg takes the file of node_num, so the test has to become node 3 to receive what was
	// sent there.
	node_num = 3;
	getnmsg();
	EXPECT_EQ(out(), "first second");
	EXPECT_EQ(read_file(nfile(3)), "");
	EXPECT_EQ(misc(3), 0);
}

TEST_F(NmsgTest, GetnmsgClearsTheMarkEvenWithoutAFile)
{
	// Two marks are set so that the test sees just the node message bit go; clearing the whole
	// field would lose the short message mark.
	open_host({ in_use(1, 0, MISC_NODE_MSG | MISC_SHORT_MSG) });
	getnmsg();
	EXPECT_EQ(misc(1), MISC_SHORT_MSG);
	EXPECT_EQ(out(), "");
}

TEST_F(NmsgTest, FailuresGoToStandardOutputDirectly)
{
	open_host({ in_use(1) });
	user_misc = 3;
	// With the directory gone the append cannot create the file, which gives the "No such file"
	// reason.
	rm_rf(h.msgs_dir);
	putnmsg(1, "x");
	EXPECT_EQ(out(), "\a" + h.data_dir + "MSGS/N001.MSG: No such file or directory\r\n"
	                 "Couldn't open " + h.data_dir + "MSGS/N001.MSG for append\r\r\n");
	EXPECT_EQ(lbuflen, 0);                /* past the kit's line accounting */
	make_dirs(h.msgs_dir);
	write_file(nfile(1), "held");
	// Another process keeps an exclusive lock on the file, so getnmsg is refused and must leave
	// the text as it was.
	pid_t pid = hold_file(nfile(1), LOCK_EX, 0);
	take_out();
	getnmsg();
	/* the retries' word is the reason: no second one */
	EXPECT_NE(out().find("NOPEN: ACCESS DENIED\r\r\n\aCouldn't open " + nfile(1) + " for read/write\r\r\n"),
	          std::string::npos) << out();
	EXPECT_EQ(read_file(nfile(1)), "held");
	reap(pid, true);
}

/* A read that fails leaves the text in the file; the mark, cleared before
 * the file was taken, stays cleared. */
TEST_F(NmsgTest, FailedReadIsReportedAndKeepsTheText)
{
	open_host({ in_use(1, 0, MISC_NODE_MSG) });
	write_file(nfile(1), "waiting");
	plat_fault(FAULT_READ, EIO, 0, 1);
	getnmsg();
	// The 7 is the length of "waiting", the size the read asked for.
	EXPECT_EQ(out(), "Couldn't read 7 bytes from " + nfile(1) + "\r\r\n");
	EXPECT_EQ(misc(1), 0);
	EXPECT_EQ(read_file(nfile(1)), "waiting");
}

TEST_F(NmsgTest, LargeFileIsShownWhole)
{
	open_host({ in_use(1) });
	// 33000 is above 32767, so a length held in a signed 16-bit integer could not carry it.
	std::string big(33000, 'q');
	write_file(nfile(1), big);
	getnmsg();
	EXPECT_EQ(out(), big);
}

/* sender k's text number i, seven bytes */
static std::string node_text(int k, int i)
{
	char msg[40];
	// The seven bytes hold only for a one-digit k and an i up to 999; the size sum in the test
	// below rests on that.
	snprintf(msg, sizeof msg, "[%d/%03d]", k, i);
	return msg;
}

TEST_F(NmsgTest, SeveralSendersAtOnceLoseNothing)
{
	open_host({ in_use(1), in_use(2) });
	const int KIDS = 4, EACH = 100;
	// Four senders with 100 texts of 7 bytes must leave 2800 bytes. The size shows that nothing
	// was lost or doubled, and finding each text whole shows that no two were mixed.
	EXPECT_EQ(send_at_once(KIDS, EACH, [](int k, int i) { putnmsg(2, node_text(k, i).c_str()); }), 0);
	std::string all = read_file(nfile(2));
	EXPECT_EQ(all.size(), (size_t)KIDS * EACH * 7);
	for (int k = 0; k < KIDS; k++)
		for (int i = 0; i < EACH; i++)
			EXPECT_NE(all.find(node_text(k, i)), std::string::npos) << node_text(k, i);
	EXPECT_EQ(misc(2), MISC_NODE_MSG);
}

/* ---- the dialogue ---- */

static const char PROMPT_HEAD[] = "Number of node to send message to, All, or Quit [";

struct DialogueTest : NmsgTest {
	void SetUp() override
	{
		NmsgTest::SetUp();
		node_t hidden = in_use(4);
		hidden.status = NODE_IN_USE_HIDDEN;
		// Node 1 is the sender, 2 is idle and 4 is hidden, so a caller of level 20 has only node 3
		// to write to.
		open_host({ in_use(1), node_t{}, in_use(3), hidden });
		user_level = 20;
		timeleft = 60000;             /* a caller with a time limit */
		starttime = plat_time();
	}
	std::string sent(int n) { return read_file(nfile(n)); }
};

static std::string one_node(const char *from, const char *line)
{
	// The octal escape stops at three digits, so "\0014" is Ctrl-A followed by the character 4.
	return std::string("\a\001_\001w\001hNode  1: \001g") + from + "\001n\001g sent you a message:\r\n"
	       "\001w\001h\0014" + line + "\001n\r\n";
}

TEST_F(DialogueTest, EnterTakesTheDefault)
{
	lastnodemsg = 3;
	// The first Enter accepts node 3 from lastnodemsg, the second ends the message line.
	keys("\rhello\r");
	nodemsg();
	EXPECT_EQ(sent(3), one_node("Sysop Sam", "hello"));
	EXPECT_EQ(misc(3), MISC_NODE_MSG);
	std::string o = out();
	EXPECT_NE(o.find("\r\nNode  3: Carol Cole at main menu locally\r\n"), std::string::npos);
	EXPECT_NE(o.find(std::string(PROMPT_HEAD) + "3]: "), std::string::npos);
	EXPECT_NE(o.find("Message: "), std::string::npos);
}

TEST_F(DialogueTest, FirstListedNodeBecomesTheDefault)
{
	// The test sets no default itself: the list shown before the prompt puts its first node, 3,
	// into lastnodemsg.
	keys("\rhi\r");
	nodemsg();
	EXPECT_EQ(lastnodemsg, 3);
	EXPECT_NE(out().find(std::string(PROMPT_HEAD) + "3]: "), std::string::npos);
	EXPECT_EQ(sent(3), one_node("Sysop Sam", "hi"));
}

TEST_F(DialogueTest, Refusals)
{
	// The hidden node 4 is refused in the same words as the idle node 2, so the caller cannot tell
	// them apart, and an anonymous user is not named. The last column shows that a refused choice
	// is still remembered as the next default.
	const struct { const char *keys; int8_t level; uint16_t misc3; const char *text; uint8_t last; } rows[] = {
		{ "1", 20, 0, "\r\r\nThere's no need to send a message to yourself.\r\r\n", 1 },
		{ "4", 20, 0, "\r\r\nNode 4 is not in use.\r\r\n", 4 },
		{ "2", 20, 0, "\r\r\nNode 2 is not in use.\r\r\n", 2 },
		{ "3", 20, MISC_DO_NOT_DISTURB, "\r\r\nDon't bug Carol Cole.\r\r\n", 3 },
		{ "3", 20, MISC_DO_NOT_DISTURB | MISC_ANONYMOUS, "\r\r\nDon't bug UNKNOWN USER.\r\r\n", 3 },
	};
	for (auto &r : rows) {
		session_begin();
		node_t hidden = in_use(4);
		hidden.status = NODE_IN_USE_HIDDEN;
		open_host({ in_use(1), node_t{}, in_use(3, 0, r.misc3), hidden });
		user_level = r.level;
		keys(r.keys);
		nodemsg();
		std::string o = out();
		// Only the end is compared, because the node list and the prompt come before the refusal.
		EXPECT_EQ(o.substr(o.size() - strlen(r.text)), r.text) << r.keys;
		EXPECT_EQ(lastnodemsg, r.last);
		for (int n = 1; n <= 4; n++)
			EXPECT_FALSE(file_exists(nfile(n)));
	}
}

TEST_F(DialogueTest, SysopMaySendToAnyNode)
{
	user_level = 90;
	keys("2to a waiting node\r");
	nodemsg();
	EXPECT_EQ(sent(2), one_node("Sysop Sam", "to a waiting node"));
	EXPECT_EQ(misc(2), 0);                      /* marked only when in use */
}

TEST_F(DialogueTest, BroadcastSkipsHiddenAndDoNotDisturbBelowNinety)
{
	node_t hidden = in_use(4);
	hidden.status = NODE_IN_USE_HIDDEN;
	for (int8_t level : { 20, 90 }) {
		// putnmsg appends, so each round needs a fresh host; otherwise node 3 would hold the first
		// round's text before the second's.
		open_host({ in_use(1), in_use(2, 0, MISC_DO_NOT_DISTURB), in_use(3), hidden });
		user_level = level;
		keys("aall hands\r");
		nodemsg();
		std::string text = "\a\001_\001w\001hNode  1: \001gSysop Sam\001n\001g sent all nodes a message:\r\n"
		                   "\001w\001h\0014all hands\001n\r\n";
		EXPECT_EQ(sent(3), text);
		EXPECT_EQ(file_exists(nfile(2)), level >= 90);
		EXPECT_EQ(file_exists(nfile(4)), level >= 90);
		EXPECT_FALSE(file_exists(nfile(1)));
	}
}

TEST_F(DialogueTest, AnonymousSender)
{
	open_host({ in_use(1, 0, MISC_ANONYMOUS), node_t{}, in_use(3), node_t{} });
	keys("3psst\r");
	nodemsg();
	EXPECT_EQ(sent(3), one_node("UNKNOWN USER", "psst"));
}

TEST_F(DialogueTest, QuitAbortAndEmptyLineSendNothing)
{
	// In order: quit at the prompt, Ctrl-C at the prompt, an empty message, and Ctrl-C after part
	// of a message has been typed.
	for (const char *k : { "q", "\x03", "3\r", "3ab\x03" }) {
		open_host({ in_use(1), node_t{}, in_use(3), node_t{} });
		keys(k);
		nodemsg();
		EXPECT_FALSE(file_exists(nfile(3))) << k;
	}
}

TEST_F(DialogueTest, RestrictedCallerIsRefused)
{
	strcpy(user_rest, "AC\n");
	nodemsg();
	// The refusal is the whole output: it comes before the list and the prompt, so no keys are
	// scripted.
	EXPECT_EQ(out(), "\r\r\nYou are not allowed to send node messages.\r\r\n");
}

TEST_F(DialogueTest, NoOtherNodeNoPrompt)
{
	open_host({ in_use(1), node_t{} });
	nodemsg();
	EXPECT_EQ(out(), "\r\nNo other active nodes.\r\r\n");
}

TEST_F(DialogueTest, CarriedWordIsDropped)
{
	strcpy(wordwrap, "leftover");
	keys("3new\r");
	nodemsg();
	EXPECT_EQ(sent(3), one_node("Sysop Sam", "new"));
}

TEST_F(DialogueTest, HotKeyRunsTheDialogueAndShowsTheLineAgain)
{
	bputs("Command: ");
	// The literal is split after \x10 because a hex escape takes every hex digit that follows and
	// would swallow the 3. getkey runs the dialogue itself and returns the first key left over, x.
	keys("\x10" "3ping\r" "x");
	EXPECT_EQ(getkey(0), 'x');
	EXPECT_EQ(sent(3), one_node("Sysop Sam", "ping"));
	std::string o = out();
	// 11 is CR LF and the nine characters of "Command: ".
	EXPECT_EQ(o.substr(o.size() - 11), "\r\nCommand: ");
}

/* Live node messages: a message sent to this node while the caller types
 * at the line editor is shown at once, as a hot key shows its list, and the
 * line he was typing is written again after; nothing else wakes the wait,
 * and a write to another node's record costs one look at this one's. */
static std::string live_file, live_nodes;

static void send_to_node_1(void)
{
	write_file(live_file, "\001h\001yA page from node 2\r\n");
	node_t n = in_use(1, ACTION_MAIN_MENU, MISC_NODE_MSG);
	write_nodes(live_nodes, { n, in_use(2) });
}

static void touch_node_2(void)
{
	write_nodes(live_nodes, { in_use(1), in_use(2, ACTION_READING_MAIL) });
}

TEST_F(NmsgTest, LiveMessagesShowWhileAKeyIsAwaited)
{
	open_host({ in_use(1), in_use(2) });
	live_file = nfile(1);
	live_nodes = h.node_file;
	EXPECT_EQ(nodesync_live(1), 0);
	keys("ab");
	plat_call_at(3000, touch_node_2);
	plat_call_at(5000, send_to_node_1);
	keys_at(9000, "c\r");
	bputs("Name: ");
	char got[10];
	unsigned sleeps_before = plat_fake_sleeps();
	EXPECT_EQ(getstr(got, 8, 0), 3);
	EXPECT_STREQ(got, "abc");
	std::string o = out();
	size_t page = o.find("A page from node 2");
	ASSERT_NE(page, std::string::npos) << o;
	/* shown at 5 s, the line typed so far written again after it */
	EXPECT_NE(o.find("Name: ab", page), std::string::npos) << o;
	EXPECT_EQ(misc(1), 0);
	EXPECT_EQ(read_file(live_file), "");
	/* the wait woke at 3 s (nothing for this node), 5 s and 9 s, no more */
	EXPECT_LE(plat_fake_sleeps() - sleeps_before, 4u);
	nodesync_live(0);
}

/* A message that came before the watch began, or while the door was busy
 * writing, is not lost: it shows at the first wait, not at the next write. */
TEST_F(NmsgTest, LiveMessagesWaitingBeforeTheWatchShowAtTheFirstWait)
{
	open_host({ in_use(1), in_use(2) });
	live_file = nfile(1);
	live_nodes = h.node_file;
	send_to_node_1();
	EXPECT_EQ(nodesync_live(1), 0);
	keys("y");
	EXPECT_EQ(getkey(0), 'y');
	EXPECT_NE(out().find("A page from node 2"), std::string::npos);
	EXPECT_EQ(misc(1), 0);

	send_to_node_1();                 /* while no key is awaited */
	keys("z");
	EXPECT_EQ(getkey(0), 'z');
	EXPECT_NE(out().find("A page from node 2"), std::string::npos);
	nodesync_live(0);
}

/* Off, as by default: the message waits for the door's own poll. */
TEST_F(NmsgTest, WithoutLiveMessagesTheyWait)
{
	open_host({ in_use(1), in_use(2) });
	live_file = nfile(1);
	live_nodes = h.node_file;
	plat_call_at(5000, send_to_node_1);
	keys_at(9000, "c\r");
	char got[10];
	EXPECT_EQ(getstr(got, 8, 0), 1);
	EXPECT_EQ(out().find("A page from node 2"), std::string::npos);
	EXPECT_EQ(misc(1), MISC_NODE_MSG);
}
