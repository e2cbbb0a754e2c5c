/* The node directory from VELMNODE, and the load of a node for a program
 * that only looks at it: the same session as initdata reads, with nothing
 * on the host changed and nothing sent to the terminal. */
#include "harness.h"
#include "hosttree.h"

#include <sys/stat.h>

TEST(NodeDir, SeparatorIsAddedOnlyWhenMissing)
{
	const struct { std::string in; int result; std::string node_dir; } rows[] = {
		{ "/bbs/node1", 0, "/bbs/node1\\" },
		{ "/bbs/node1/", 0, "/bbs/node1/" },
		{ "C:\\NODE1\\", 0, "C:\\NODE1\\" },
		{ "C:\\NODE1", 0, "C:\\NODE1\\" },
		{ "", 0, "\\" },
		{ std::string(126, 'n'), 0, std::string(126, 'n') + "\\" },
		{ std::string(126, 'n') + "/", 0, std::string(126, 'n') + "/" },
		{ std::string(127, 'n'), -1, "kept" },
		{ std::string(127, 'n') + "/", -1, "kept" },
	};
	for (auto &r : rows) {
		strcpy(node_dir, "kept");
		EXPECT_EQ(setnodedir(r.in.c_str()), r.result) << r.in;
		EXPECT_EQ(std::string(node_dir), r.node_dir) << r.in;
	}
}

struct ViewLoadTest : KitTest {
	HostTree h;
	DropSpec d;
	void SetUp() override
	{
		KitTest::SetUp();
		h = make_host({ in_use(1), in_use(7) }, { "Sysop Sam", "Jane Doe" }, false, 30);
		d.ctrl_dir = h.ctrl_dir;
		d.data_dir = h.data_dir;
		d.sys_nodes = "2";
		d.node_num = "2";
		write_file(h.node_dir + "xtrn.dat", join_lines(drop_lines(d)));
	}
	void TearDown() override
	{
		if (nodefile > 0)
			plat_close(nodefile);
		rm_rf(h.root);
	}
	int load(void)
	{
		setnodedir(h.node_dir.c_str());
		return run_exit([] { initview(); });
	}
};

TEST_F(ViewLoadTest, ReadsTheSessionAndChangesNothing)
{
	write_file(h.node_dir + "intrvelm.dat", "12345\r\n");
	write_file(h.msgs_dir + "0007.msg", "waiting");
	struct stat before;
	stat(h.node_file.c_str(), &before);
	ASSERT_EQ(load(), -1);
	EXPECT_EQ(std::string(ctrl_dir), h.ctrl_dir);
	EXPECT_EQ(std::string(data_dir), h.data_dir);
	EXPECT_EQ(sys_nodes, 2);
	EXPECT_EQ(node_num, 2);
	EXPECT_STREQ(user_name, "Sysop Sam");
	EXPECT_EQ(name_len, 30);
	EXPECT_EQ(curatr, 0);                         /* no defaults: nothing was sent */
	EXPECT_EQ(out(), "");
	EXPECT_TRUE(file_exists(h.node_dir + "intrvelm.dat"));
	EXPECT_EQ(msr, 0u);
	/* the node file is open for reading: records read, and a write fails */
	node_t r;
	ASSERT_EQ(getnodedat(2, &r, 0), 0);
	EXPECT_EQ((int)r.useron, 7);
	EXPECT_TRUE(records_lockable(h.node_file, 1, 2, true));
	putnodedat(2, in_use(9));
	EXPECT_EQ((int)read_node(h.node_file, 2).useron, 7);
	struct stat after;
	stat(h.node_file.c_str(), &after);
	EXPECT_EQ(after.st_size, before.st_size);
}

TEST_F(ViewLoadTest, FailuresEndAsInitdataDoes)
{
	unlink(h.node_file.c_str());
	EXPECT_EQ(load(), 1);
	EXPECT_EQ(out(), dos("\a" + h.ctrl_dir + "NODE.DAB: No such file or directory\r\n"
	                     "\r\n\aError opening " + h.ctrl_dir + "NODE.DAB\r\n"));
	session_begin();
	unlink((h.node_dir + "xtrn.dat").c_str());
	EXPECT_EQ(load(), 1);
	EXPECT_EQ(out(), dos("\a" + h.node_dir + "XTRN.DAT: No such file or directory\n"
	                     "Can't open " + h.node_dir + "XTRN.DAT\n"));
}

/* readdrop, the loader's first step alone: the lines it read, for a check
 * that counts them, and nothing said when there is no drop file. */
TEST_F(ViewLoadTest, ReaddropCountsTheLinesItRead)
{
	std::vector<std::string> whole = drop_lines(d), spilled = whole;
	spilled[1] = std::string(100, 'x');           /* 79 characters, then the rest */
	const struct { const char *what; std::vector<std::string> lines; size_t keep; int read; } rows[] = {
		{ "whole", whole, whole.size(), (int)whole.size() },
		{ "cut at line 30", whole, 30, 30 },
		{ "a line that spills, cut at line 30", spilled, 30, 31 },
		{ "empty", whole, 0, 0 },
	};
	setnodedir(h.node_dir.c_str());
	for (auto &r : rows) {
		std::vector<std::string> lines(r.lines.begin(), r.lines.begin() + (long)r.keep);
		write_file(h.node_dir + "xtrn.dat", join_lines(lines));
		EXPECT_EQ(readdrop(), r.read) << r.what;
	}
	unlink((h.node_dir + "xtrn.dat").c_str());
	EXPECT_EQ(readdrop(), -1);
	EXPECT_EQ(out(), "");
}
