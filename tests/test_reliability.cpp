/* Faults that the fuzzers and the many-nodes runs found, each pinned down
 * where it is easiest to see: file names are data and never Ctrl-A codes,
 * a load that fails closes what it opened, texts being shown when the
 * program ends are given back, and a node record that another node holds
 * for a moment is waited for. */
#include "harness.h"
#include "hosttree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

struct ReliabilityTest : KitTest {
	HostTree h;
	void SetUp() override
	{
		KitTest::SetUp();
		h = make_host({ in_use(1), node_t{} }, { "Sysop Sam" });
		ansi_caller();
		plat_init();                   /* its pipe is not the test's to count */
	}
	void TearDown() override
	{
		if (nodefile > 0)
			plat_close(nodefile);
		rm_rf(h.root);
	}
	void open_nodes(void)
	{
		int denied;
		nodefile = (int16_t)plat_open(h.node_file.c_str(), DOS_RDWR, SH_DENYNONE, &denied);
		sys_nodes = 2;
		node_num = 1;
		user_number = 1;
		snprintf(data_dir, sizeof data_dir, "%s", h.data_dir.c_str());
	}
};

/* Bytes of a path as every message shows them: a control byte in caret
 * notation, 0x80 to 0x9F as \xhh. */
static std::string visible(const std::string &s)
{
	std::string v;
	char hex[8];
	for (unsigned char c : s) {
		if (c < 0x20 || c == 0x7f)
			v += std::string("^") + (char)(c ^ 0x40);
		else if (c >= 0x80 && c < 0xa0)
			v += (snprintf(hex, sizeof hex, "\\x%02x", c), hex);
		else
			v += (char)c;
	}
	return v;
}

/* A control directory holding Ctrl-A P, Ctrl-A L and an escape sequence:
 * the loader names the node file it cannot open in visible form, with no
 * pause, no clear screen and nothing for the terminal to carry out, and
 * ends as a failed start-up does. */
TEST_F(ReliabilityTest, CodesInADirectoryNameAreNotCarriedOut)
{
	DropSpec d;
	d.ctrl_dir = h.root + "n\001P\001L\x1b]2;\x07\x9b/";   /* 40 characters at most */
	d.data_dir = h.data_dir;
	d.timeleft = "0";
	d.level = "10";
	write_file(h.node_dir + "XTRN.DAT", join_lines(drop_lines(d)));
	snprintf(node_dir, sizeof node_dir, "%s", h.node_dir.c_str());
	int fds = open_fds();
	EXPECT_EQ(run_exit([] { initdata(); }), 1);
	std::string o = out();
	EXPECT_NE(o.find("\aError opening " + visible(d.ctrl_dir) + "NODE.DAB\r\r\n"), std::string::npos) << o;
	EXPECT_NE(o.find("n^AP^AL^[]2;^G\\x9b/NODE.DAB"), std::string::npos) << o;
	EXPECT_EQ(o.find_first_of(std::string("\x01\x1b\x9b", 3)), std::string::npos) << o;
	EXPECT_EQ(o.find("Hit a key"), std::string::npos);
	EXPECT_EQ(open_fds(), fds);
}

TEST_F(ReliabilityTest, CodesInAFileNameAreShownInVisibleForm)
{
	std::string name = h.root + "gone\001S\001,\001Z.txt";
	std::vector<char> path(name.begin(), name.end());
	path.push_back(0);
	printfile(path.data());
	std::string lower = name;
	for (auto &c : lower)
		c = (char)tolower((unsigned char)c);
	std::string shown = visible(h.root + lower.substr(h.root.size()));
	EXPECT_EQ(out(), "\r\n\a" + shown + ": No such file or directory\r\r\nFile not Found: " + shown + "\r\r\n");
	EXPECT_EQ(plat_fake_ms(), 0u);                  /* the wait code did not wait */
}

/* A drop file whose joined directory is too long ends the load; the drop
 * file it was reading is closed on the way out. */
TEST_F(ReliabilityTest, FailedLoadLeavesNoFileOpen)
{
	DropSpec d;
	d.ctrl_dir = "./" + std::string(76, 'x') + "/";
	std::string nd = longer_dir(h.node_dir, 90);
	write_file(nd + "XTRN.DAT", join_lines(drop_lines(d)));
	snprintf(node_dir, sizeof node_dir, "%s", nd.c_str());
	int fds = open_fds();
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(run_exit([] { initdata(); }), 1);
	EXPECT_EQ(open_fds(), fds);
}

/* The session ends while a short message is on the screen (the text polls
 * the node again and finds the interrupt flag): the text is given back,
 * which the sanitizer build's leak check sees when this process ends. */
TEST_F(ReliabilityTest, EndWhileAMessageIsShownKeepsNothing)
{
	open_nodes();
	write_nodes(h.node_file, { in_use(1, ACTION_READING_MAIL, MISC_SHORT_MSG | MISC_INTERRUPT) });
	write_file(h.msgs_dir + "0001.msg", "first \001S never\r\n");
	EXPECT_EQ(run_exit([] { nodesync(); }), 0);
	EXPECT_EQ(out(), "first ");
	EXPECT_EQ(read_file(h.msgs_dir + "0001.msg"), "");
	EXPECT_EQ(uint16_t(read_node(h.node_file, 1).misc), MISC_INTERRUPT);
}

/* Another node holds this record for 30 ms, as a node that lost the
 * processor between its locked read and its write may: the read waits for
 * it instead of failing. */
TEST_F(ReliabilityTest, RecordHeldForAMomentIsWaitedFor)
{
	open_nodes();
	plat_real_clock();
	pid_t pid = hold_record(h.node_file, 1, 30);
	node_t r;
	EXPECT_EQ(getnodedat(1, &r, 1), 0);
	putnodedat(1, r);
	EXPECT_EQ(out(), "");
	int st = reap(pid);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}
