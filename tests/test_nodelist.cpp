/* Who is on line: every status, action and flag text of a node's line, for
 * a caller and for a system operator, and the list of nodes in use. */
#include "harness.h"
#include "hosttree.h"

// Checks the line printnodedat writes for a record passed to it directly, and the list whos_online
// builds from the node file. The text depends on the record, on the viewer's user_level, on user
// names found through data_dir, and on the sysop, guru and external program names set here.
// WhosOnlineTest adds a file of four records and an open handle, which the plain line tests do
// without.
struct NodeListTest : KitTest {
	HostTree h;
	void SetUp() override
	{
		KitTest::SetUp();
		h = make_host({ node_t{} }, { "Sysop Sam", "Alice Adams", "Bob Brown", "Hidden Hal" });
		snprintf(data_dir, sizeof data_dir, "%s", h.data_dir.c_str());
		name_len = 25;
		strcpy(sys_op, "Sysop Sam");
		strcpy(sys_guru, "The Guru");
		// These are static because xtrn keeps pointing at them after SetUp returns. The third name
		// is empty to test a program without one.
		static char a[] = "Trade Wars", b[] = "Second Door", c[] = "";
		static char *names[] = { a, b, c };
		xtrn = names;
		total_xtrns = 3;
	}
	void TearDown() override
	{
		// Drops the pointer so that later tests do not find this fixture's table.
		xtrn = nullptr;
		rm_rf(h.root);
	}
};

static node_t user_on(uint8_t action, uint16_t aux = 0, uint16_t conn = 0, uint16_t misc = 0)
{
	// The first argument is the user, not the node: user 2 is Alice Adams, whatever node number
	// printnodedat is given.
	node_t n = in_use(2, action, misc);
	n.aux = aux;
	n.connection = conn;
	return n;
}

static node_t with_status(uint8_t status, uint16_t aux = 0, uint16_t conn = 0)
{
	// The rest stays zero: no user, no errors and no flags.
	node_t n = {};
	n.status = status;
	n.aux = aux;
	n.connection = conn;
	return n;
}

TEST_F(NodeListTest, EveryActionText)
{
	// What aux means depends on the action. For 8 it counts programs from 1, with 0 for the menu;
	// program 3 has an empty name and 4 is past total_xtrns, so both get the general text. For 11
	// it is minutes after midnight: 810 is 13 * 60 + 30, or 01:30 pm. For 17 the low byte is the
	// channel, and 0x0105 gives channel 5 with a star for the high byte. Action 30 has no text and
	// is shown as its number.
	const struct { uint8_t action; uint16_t aux; const char *text; } rows[] = {
		{ 0, 0, "at main menu" }, { 1, 0, "reading messages" }, { 2, 0, "reading mail" },
		{ 3, 0, "sending mail" }, { 4, 0, "reading text files" }, { 5, 0, "reading sent mail" },
		{ 6, 0, "posting message" }, { 7, 0, "posting auto-message" },
		{ 8, 0, "at external program menu" }, { 8, 2, "running Second Door" },
		{ 8, 3, "running external program" }, { 8, 4, "running external program" },
		{ 9, 0, "changing defaults" }, { 10, 0, "at transfer menu" },
		{ 11, 810, "downloading locally ETA 01:30 pm" }, { 11, 0, "downloading locally ETA 12:00 am" },
		{ 11, 750, "downloading locally ETA 12:30 pm" }, { 11, 545, "downloading locally ETA 09:05 am" },
		{ 12, 0, "uploading" }, { 13, 0, "transferring bidirectional" }, { 14, 0, "listing files" },
		{ 15, 0, "logging on" }, { 16, 0, "in local chat with Sysop Sam" },
		{ 17, 0, "in multinode global chat channel" }, { 17, 5, "in multinode chat channel 5" },
		{ 17, 0x0105, "in multinode chat channel 5*" }, { 18, 0, "chatting with The Guru" },
		{ 19, 0, "in chat section" }, { 20, 0, "performing sysop activities" },
		{ 21, 0, "transferring QWK packet" }, { 22, 3, "in private chat with node 3" },
		{ 23, 2, "paging node 2 for private chat" }, { 24, 1, "retrieving from device #1" },
		{ 30, 0, "30" },
	};
	for (auto &r : rows) {
		take_out();
		printnodedat(1, user_on(r.action, r.aux));
		std::string want = "Node  1: Alice Adams " + std::string(r.text);
		// A download already says "locally" before its ETA; the other actions end with it.
		if (r.action != 11)
			want += " locally";
		EXPECT_EQ(out(), want + "\r\n") << (int)r.action;
	}
}

TEST_F(NodeListTest, StatusTextsAndConnections)
{
	// A connection of 0 reads as local, other values as a speed in bps. aux is a node number for
	// the status that waits for one node, and status 12 has no text, so nothing follows the node
	// number.
	const struct { node_t node; const char *text; } rows[] = {
		{ with_status(NODE_WAITING_FOR_CALL), "Node  3: Waiting for call" },
		{ with_status(NODE_AT_LOGON_PROMPT), "Node  3: At logon prompt" },
		{ with_status(NODE_NEW_USER, 0, 2400), "Node  3: New user applying for access at 2400bps" },
		{ with_status(NODE_NEW_USER), "Node  3: New user applying for access Locally" },
		{ with_status(NODE_OFFLINE), "Node  3: Offline" },
		{ with_status(NODE_NETWORKING), "Node  3: Networking" },
		{ with_status(NODE_WAITING_FOR_ALL), "Node  3: Waiting for all nodes to become inactive" },
		{ with_status(NODE_RUNNING_EVENT), "Node  3: Running external event" },
		{ with_status(NODE_WAITING_FOR_NODE, 5), "Node  3: Waiting for node 5 to finish external event" },
		{ with_status(12), "Node  3: " },
		{ user_on(ACTION_MAIN_MENU, 0, 2400), "Node  3: Alice Adams at main menu at 2400bps" },
	};
	for (auto &r : rows) {
		take_out();
		printnodedat(3, r.node);
		EXPECT_EQ(out(), std::string(r.text) + "\r\n");
	}
}

TEST_F(NodeListTest, WhatEachViewerSees)
{
	node_t hidden = user_on(ACTION_MAIN_MENU);
	hidden.status = NODE_IN_USE_HIDDEN;
	node_t errs1 = with_status(0), errs2 = with_status(0);
	errs1.errors = 1;
	errs2.errors = 2;
	// Level 20 sees a hidden node as waiting for a call, sees an anonymous user without a name and
	// is not told of errors; level 90 sees all three. In these rows round brackets hold flags
	// shown to any caller and square ones those added for the higher levels. 0x0808 has two bits
	// but gives a single M, while the seven bits of 0x03c7 give L and the six letters AIRUED.
	const struct { node_t node; int8_t level; const char *text; } rows[] = {
		{ hidden, 20, "Node  1: Waiting for call" },
		{ hidden, 90, "Node  1: Alice Adams at main menu locally [Q]" },
		{ user_on(0, 0, 0, 0x0808), 20, "Node  1: Alice Adams at main menu locally (M)" },
		{ user_on(0, 0, 0, 0x0030), 20, "Node  1: Alice Adams at main menu locally (AP)" },
		{ user_on(0, 0, 0, 0x0001), 20, "Node  1: UNKNOWN USER at main menu locally" },
		{ user_on(0, 0, 0, 0x0001), 90, "Node  1: Alice Adams at main menu locally [A]" },
		{ user_on(0, 0, 0, 0x03c7), 99, "Node  1: Alice Adams at main menu locally (L) [AIRUED]" },
		{ errs1, 20, "Node  1: Waiting for call" },
		{ errs1, 90, "Node  1: Waiting for call 1 error" },
		{ errs2, 90, "Node  1: Waiting for call 2 errors" },
	};
	for (auto &r : rows) {
		take_out();
		user_level = r.level;
		printnodedat(1, r.node);
		EXPECT_EQ(out(), std::string(r.text) + "\r\n") << (int)r.level << " " << r.text;
	}
}

TEST_F(NodeListTest, ColoursOfALine)
{
	ansi_caller();
	node_t n = user_on(ACTION_MAIN_MENU);
	n.errors = 1;
	printnodedat(4, n);
	EXPECT_EQ(out(), "\x1b[1mNode  4: \x1b[0m\x1b[32m\x1b[1mAlice Adams\x1b[0m\x1b[32m at main menu locally"
	                 "\x1b[5m\x1b[1m\x1b[31m 1 error\r\n");
	// The line ends without a reset, so the error colour stays in force: 0x80 blink, 0x08 bright
	// and 4 red make 0x8c.
	EXPECT_EQ(curatr, 0x8c);
}

struct WhosOnlineTest : NodeListTest {
	void SetUp() override
	{
		// Must run first, because it makes the host tree whose node file is rewritten below.
		NodeListTest::SetUp();
		node_t hidden = in_use(4);
		hidden.status = NODE_IN_USE_HIDDEN;
		write_nodes(h.node_file, { in_use(1), in_use(2, ACTION_UPLOADING), node_t{}, hidden });
		int denied;
		nodefile = (int16_t)plat_open(h.node_file.c_str(), DOS_RDWR, SH_DENYNONE, &denied);
		sys_nodes = 4;
		node_num = 1;
	}
	void TearDown() override
	{
		// The handle is closed before the base fixture removes the tree that holds its file.
		plat_close(nodefile);
		NodeListTest::TearDown();
	}
};

TEST_F(WhosOnlineTest, ListsOtherNodesInUse)
{
	user_level = 20;
	// With 0 this node is left out, and level 20 does not see the hidden node 4, so only node 2
	// counts.
	EXPECT_EQ(whos_online(0), 1);
	EXPECT_EQ(out(), "\r\nNode  2: Alice Adams uploading locally\r\n");
	EXPECT_EQ(lastnodemsg, 2);
	take_out();
	user_level = 90;
	lastnodemsg = 0;
	// With 1 this node's line is shown but not counted: three lines, result 2.
	EXPECT_EQ(whos_online(1), 2);
	EXPECT_EQ(out(), "\r\nNode  1: Sysop Sam at main menu locally\r\n"
	                 "Node  2: Alice Adams uploading locally\r\n"
	                 "Node  4: Hidden Hal at main menu locally [Q]\r\n");
}

TEST_F(WhosOnlineTest, NoOtherNode)
{
	write_nodes(h.node_file, { in_use(1), node_t{}, node_t{}, node_t{} });
	EXPECT_EQ(whos_online(0), 0);
	EXPECT_EQ(out(), "\r\nNo other active nodes.\r\r\n");
	take_out();
	// The own line does not count as another node, so the notice still follows it.
	EXPECT_EQ(whos_online(1), 0);
	EXPECT_EQ(out(), "\r\nNode  1: Sysop Sam at main menu locally\r\nNo other active nodes.\r\r\n");
}

TEST_F(WhosOnlineTest, UnreadableRecordIsNotListed)
{
	// Nodes 5 and 6 have no record. Their failed reads are reported on screen and passed over, and
	// the result counts nodes 2 and 4 alone.
	sys_nodes = 6;                          /* the file holds four */
	EXPECT_EQ(whos_online(0), 2);
	std::string o = out();
	EXPECT_EQ(o.find("Node  5"), std::string::npos);
	EXPECT_NE(o.find("Error unlocking and reading NODE.DAB"), std::string::npos);
}
