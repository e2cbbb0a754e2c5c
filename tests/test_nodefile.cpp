/* The node file: records at their offsets, record locks against another
 * real process, short files, and the poll of this node's record. */
#include "harness.h"
#include "hosttree.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

// Checks reading, locking and writing of node records through one handle kept open for the test.
// getnodedat with a last argument of 1 locks the record, and putnodedat writes it back and frees
// it, so the two must be paired. Other processes hold or probe the locks. The last tests change
// this node's record from outside and watch nodesync, called directly or through a Ctrl-A code,
// act on its marks.
struct NodeFileTest : KitTest {
	HostTree h;
	void SetUp() override
	{
		KitTest::SetUp();
		std::vector<node_t> nodes(4);
		for (int i = 0; i < 4; i++) {
			// Values follow the index, so a read at a wrong offset shows up: node 3 is index 2,
			// with errors 12, useron 102 and misc 0x2000.
			nodes[i].status = (uint8_t)i;
			nodes[i].errors = (uint8_t)(10 + i);
			nodes[i].useron = (uint16_t)(100 + i);
			nodes[i].misc = (uint16_t)(0x1000 * i);
			nodes[i].extaux = 0xdeadbeef;
		}
		h = make_host(nodes, { "Sysop" });
		int denied;
		nodefile = (int16_t)plat_open(h.node_file.c_str(), DOS_RDWR, SH_DENYNONE, &denied);
		sys_nodes = 4;
		node_num = 1;
		snprintf(data_dir, sizeof data_dir, "%s", h.data_dir.c_str());
	}
	void TearDown() override
	{
		plat_close(nodefile);
		rm_rf(h.root);
	}
};

TEST_F(NodeFileTest, ReadsAndWritesRecordsInPlace)
{
	node_t r;
	ASSERT_EQ(getnodedat(3, &r, 0), 0);
	EXPECT_EQ(r.status, 2);
	EXPECT_EQ(r.errors, 12);
	/* the record is packed: compare copies, never references to its
	 * misaligned fields */
	EXPECT_EQ(uint16_t(r.useron), 102);
	EXPECT_EQ(uint16_t(r.misc), 0x2000);
	EXPECT_EQ(uint32_t(r.extaux), 0xdeadbeefu);
	std::string before = read_file(h.node_file);
	ASSERT_EQ(getnodedat(3, &r, 1), 0);
	r.misc |= MISC_SHORT_MSG;
	putnodedat(3, r);
	std::string after = read_file(h.node_file);
	ASSERT_EQ(after.size(), 60u);
	// Records are 15 bytes, so node 3 fills bytes 30 to 44 of the 60.
	EXPECT_EQ(after.substr(0, 30), before.substr(0, 30));       /* others untouched */
	EXPECT_EQ(after.substr(45), before.substr(45));
	// misc lies 7 bytes into the record, low byte first: 0x2000 with the short message bit 0x0008
	// added is stored as 08 20.
	EXPECT_EQ((unsigned char)after[37], 0x08);
	EXPECT_EQ((unsigned char)after[38], 0x20);
	EXPECT_EQ(out(), "");
}

/* A record the file does not hold is retried at once: nobody holds it,
 * so there is nothing to wait for. */
TEST_F(NodeFileTest, NodePastTheEndIsAReadError)
{
	node_t r = {};
	r.status = 77;
	EXPECT_EQ(getnodedat(5, &r, 1), -1);
	EXPECT_EQ(r.status, 77);
	EXPECT_EQ(out(), dos("\aError unlocking and reading NODE.DAB\r\n"));
	EXPECT_EQ(plat_fake_ms(), 0u);
	EXPECT_EQ(plat_fake_sleeps(), 0u);
	/* the failed attempts took no lock that stays */
	node_t n;
	EXPECT_EQ(getnodedat(4, &n, 1), 0);
	putnodedat(4, n);
}

/* A record held through every attempt: each attempt waits for it, a
 * tenth of a second at most in all, and the read is given up. */
TEST_F(NodeFileTest, RecordHeldByAnotherProgram)
{
	pid_t child = hold_record(h.node_file, 2, 0);
	node_t r = {};
	for (uint8_t lockit : { 1, 0 }) {          /* an unlocked read runs into it too */
		uint64_t start = plat_fake_ms();
		unsigned sleeps = plat_fake_sleeps();
		EXPECT_EQ(getnodedat(2, &r, lockit), -1);
		EXPECT_EQ(take_out(), dos("\aError unlocking and reading NODE.DAB\r\n"));
		EXPECT_EQ(plat_fake_sleeps() - sleeps, 100u) << int(lockit);
		EXPECT_LE(plat_fake_ms() - start, 100u) << int(lockit);
	}
	EXPECT_EQ(getnodedat(3, &r, 1), 0);       /* other records are free */
	putnodedat(3, r);
	reap(child, true);
	EXPECT_EQ(getnodedat(2, &r, 0), 0);
	EXPECT_EQ(getnodedat(2, &r, 1), 0);
	EXPECT_EQ(uint16_t(r.useron), 101);
	putnodedat(2, r);
	EXPECT_EQ(out(), "");
}

/* Another program that lets go of the record while the kit waits for it:
 * the record is had at that moment, by a locked read and an unlocked one
 * alike. */
static pid_t record_holder;

static void record_let_go(void)
{
	reap(record_holder, true);
	record_holder = -1;
}

TEST_F(NodeFileTest, HeldRecordIsHadTheMomentItIsLetGo)
{
	for (uint8_t lockit : { 1, 0 }) {
		record_holder = hold_record(h.node_file, 2, 0);
		uint64_t start = plat_fake_ms();
		plat_call_at(start + 30, record_let_go);
		node_t r = {};
		EXPECT_EQ(getnodedat(2, &r, lockit), 0) << int(lockit);
		if (record_holder > 0)
			record_let_go();               /* not let go: the wait never came to it */
		EXPECT_EQ(plat_fake_ms(), start + 30) << int(lockit);
		EXPECT_EQ(uint16_t(r.useron), 101);
		if (lockit) {
			EXPECT_FALSE(records_lockable(h.node_file, 2, 1, false));
			putnodedat(2, r);
		}
	}
	EXPECT_TRUE(records_lockable(h.node_file, 2, 1, true));
	EXPECT_EQ(out(), "");
}

/* A record lock the system refuses is tried a hundred times before the
 * read is given up. */
TEST_F(NodeFileTest, RefusedRecordLockIsTriedAHundredTimes)
{
	const struct { int refusals, result; const char *told; } rows[] = {
		{ 99, 0, "" },
		{ 100, -1, "\aError unlocking and reading NODE.DAB\r\n" },
	};
	for (auto &r : rows) {
		uint64_t start = plat_fake_ms();
		plat_fail_call(SYS_range_wait, EAGAIN, r.refusals);
		node_t n = {};
		EXPECT_EQ(getnodedat(2, &n, 1), r.result) << r.refusals;
		EXPECT_EQ(take_out(), dos(r.told)) << r.refusals;
		EXPECT_LE(plat_fake_ms() - start, 100u) << r.refusals;
		if (r.result == 0) {
			EXPECT_EQ(uint16_t(n.useron), 101);
			putnodedat(2, n);
		}
	}
	EXPECT_TRUE(records_lockable(h.node_file, 2, 1, true));
}

TEST_F(NodeFileTest, OurLockKeepsOthersOutUntilTheWrite)
{
	node_t r;
	ASSERT_EQ(getnodedat(2, &r, 1), 0);
	// The lock outlives the read, so a caller who asks for it must write the record back even when
	// nothing changed.
	EXPECT_FALSE(records_lockable(h.node_file, 2, 1, false));
	putnodedat(2, r);
	EXPECT_TRUE(records_lockable(h.node_file, 2, 1, true));
}

TEST_F(NodeFileTest, ShortWriteIsReported)
{
	node_t r = {};
	// Nodes count from 1, so by the same reckoning node 0 would start at byte -15, where nothing
	// can be written.
	putnodedat(0, r);
	EXPECT_EQ(out(), dos("\aError writing NODE.DAB for node 0\r\n"));
}

// Changes a record the way another program might, by rewriting the file without getnodedat or
// putnodedat. It also puts the node in use and keeps the other fields.
static void set_misc(const HostTree &h, int number, uint16_t misc, uint8_t action = 0)
{
	std::string all = read_file(h.node_file);
	node_t n = node_from(all.substr((size_t)(number - 1) * 15, 15));
	n.misc = misc;
	n.action = action;
	n.status = NODE_IN_USE;
	all.replace((size_t)(number - 1) * 15, 15, node_bytes(n));
	write_file(h.node_file, all);
}

TEST_F(NodeFileTest, NodesyncShowsMessagesThenEndsOnInterrupt)
{
	user_number = 7;
	// Short messages are filed by user number in four digits, not by node: user 7 reads 0007.msg.
	write_file(h.msgs_dir + "0007.msg", "short one\r\n");
	set_misc(h, 1, MISC_SHORT_MSG | MISC_INTERRUPT, ACTION_READING_MAIL);
	// Both marks are set at once: the message must be shown before the interrupt ends the program
	// with code 0.
	EXPECT_EQ(run_exit([] { nodesync(); }), 0);
	EXPECT_EQ(out(), "short one\r\r\n");
	EXPECT_EQ(read_node(h.node_file, 1).misc & MISC_SHORT_MSG, 0);
}

TEST_F(NodeFileTest, NodesyncWithNothingSetDoesNothing)
{
	set_misc(h, 1, MISC_DO_NOT_DISTURB);
	write_file(h.msgs_dir + "0001.msg", "not marked\r\n");
	// Here -1 means that nodesync returned instead of ending the program.
	EXPECT_EQ(run_exit([] { nodesync(); }), -1);
	EXPECT_EQ(out(), "");
}

TEST_F(NodeFileTest, CtrlASPollsTheNode)
{
	user_number = 9;
	write_file(h.msgs_dir + "0009.msg", "\001hHi");
	set_misc(h, 1, MISC_SHORT_MSG, ACTION_MAIN_MENU);
	// The code stands between two letters to show that the poll happens in the middle of a text,
	// with b following the message.
	bputs("a\001Sb");
	EXPECT_EQ(out(), "a\r\nHib");        /* the main menu gets a line feed first */
}
