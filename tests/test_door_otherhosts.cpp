/* The door started by a host of another kind than an XTRN.DAT host, as
 * such a host starts it: the drop file's path first, no VELMNODE.  A host
 * that writes DOOR32.SYS, DOOR.SYS or DORINFOx.DEF keeps no message files,
 * and the door tells the caller so and ends with code 1, touching nothing;
 * an XTRN.DAT named so is the node's, and the door runs as under
 * VELMNODE. */
#include "doortest.h"

#include <sys/stat.h>

struct OtherHostTest : DoorTest {};

/* on standard error, which is the caller's terminal here */
static const std::string NEEDS = "Quillet needs a BBS host that keeps a node file, a user index\r\n"
                                 "and message files, as one that writes XTRN.DAT does: this one\r\n"
                                 "keeps none.\r\n";

TEST_F(OtherHostTest, HostWithoutMessageFilesIsToldAndNothingTouched)
{
	const struct { const char *file; std::vector<std::string> (*lines)(const CallerSpec &); } hosts[] = {
		{ "door32.sys", door32_lines }, { "DOOR.SYS", doorsys_lines }, { "dorinfo1.def", dorinfo_lines },
	};
	for (auto &host : hosts) {
		SCOPED_TRACE(host.file);
		std::string drop = h.node_dir + host.file;
		write_file(drop, join_lines(host.lines(CallerSpec())));
		std::string before = tree_snapshot(h.root);
		Pty p = pty_spawn({ BIN, drop, reasons, "/D" }, { "PATH=/usr/bin:/bin" });
		ASSERT_TRUE(pty_wait_for(p, PAUSE_PROMPT)) << p.output;
		pty_send(p, " ");
		EXPECT_EQ(pty_wait_exit(p), 1) << p.output;
		EXPECT_NE(p.output.find(NEEDS), std::string::npos) << p.output;
		EXPECT_EQ(p.output.find("Quillet v"), std::string::npos) << p.output;   /* no banner */
		pty_close(p);
		EXPECT_EQ(tree_snapshot(h.root), before);
		EXPECT_FALSE(file_exists("quillet.log"));
		unlink(drop.c_str());
	}
}

TEST_F(OtherHostTest, XtrnDatNamedFirstIsTheNodes)
{
	Pty p = pty_spawn({ BIN, h.node_dir + "xtrn.dat", reasons, "/D" }, { "PATH=/usr/bin:/bin" });
	EXPECT_EQ(pty_answer(p, answer("bigdemo.zip\r", "ugly uploader\r", "1")), 3u) << p.output;
	EXPECT_EQ(pty_wait_exit(p, 8000), 1) << p.output;
	pty_close(p);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "BIGDEMO.ZIP", REASONS[0], REASONS[1]));
	EXPECT_TRUE(misc(2) & MISC_SHORT_MSG);
}

/* A drop file that cannot be used ends the door as a bad XTRN.DAT does,
 * with nothing touched. */
TEST_F(OtherHostTest, BadDropFileEndsTheStartUp)
{
	std::vector<std::string> lines = door32_lines(CallerSpec());
	lines[10] = "0";
	std::string drop = h.node_dir + "door32.sys";
	write_file(drop, join_lines(lines));
	std::string before = tree_snapshot(h.root), out;
	EXPECT_EQ(pipe_run({ BIN, drop, reasons, "/D" }, { "PATH=/usr/bin:/bin" }, &out), 1);
	EXPECT_EQ(out, "Can't use " + drop + ": line 11 gives \"0\", which is not the node number\r\n");
	EXPECT_EQ(tree_snapshot(h.root), before);
}
