/* quillet-pending, the operator's view of what waits, through a pseudo-
 * terminal against a test host tree: the users with text and their marks,
 * node messages, a file another program holds, --show in colour and on a
 * plain terminal; and the tree is left exactly as it was. */
#include "doortest.h"

#include <sys/file.h>

#include <map>

static const std::string PENDING = QUILLET_PENDING_BIN;

struct PendingTest : DoorTest {
	std::string two_notices;
	void SetUp() override
	{
		DoorTest::SetUp();
		two_notices = notice("Ugly Uploader", "A.ZIP", "Corrupt", "It fails its test")
		              + notice("Ugly Uploader", "B.ZIP", "Duplicate", "Already here");
		write_file(message_file(), two_notices);
		write_file(h.msgs_dir + "0002.msg", "hello\r\n");
		write_file(h.msgs_dir + "0005.msg", "");             /* empty: nothing waits */
		write_file(h.msgs_dir + "n003.msg", "\001hNode text\r\n");
		write_file(h.msgs_dir + "7.msg", "not the kit's name");
		write_file(h.msgs_dir + "00002.msg", "nor this");
		node_t sysop = in_use(1, ACTION_EXTERNAL_PROGRAM, MISC_NODE_MSG);
		node_t uploader = in_use(UPLOADER, ACTION_MAIN_MENU, MISC_SHORT_MSG);
		node_t hidden = uploader;
		hidden.status = NODE_IN_USE_HIDDEN;
		node_t stale = in_use(6, ACTION_MAIN_MENU, MISC_SHORT_MSG);  /* a mark with no text */
		write_nodes(h.node_file, { sysop, uploader, node_t{}, hidden, stale });
	}
	/* every file of the tree with its bytes */
	std::map<std::string, std::string> tree(void) const
	{
		std::map<std::string, std::string> files;
		for (auto &f : { h.node_file, h.name_file, h.node_dir + "xtrn.dat", message_file(),
		                 h.msgs_dir + "0002.msg", h.msgs_dir + "0005.msg", h.msgs_dir + "n003.msg" })
			files[f] = read_file(f);
		return files;
	}
	int pending(const std::vector<std::string> &args, std::string *out,
	            const std::vector<std::string> &env = { "LANG=C.UTF-8", "TERM=xterm" })
	{
		std::vector<std::string> argv = { PENDING };
		argv.insert(argv.end(), args.begin(), args.end());
		std::vector<std::string> e = { "PATH=/usr/bin:/bin" };
		e.insert(e.end(), env.begin(), env.end());
		Pty p = pty_spawn(argv, e);
		int code = pty_wait_exit(p, 8000);
		*out = p.output;
		pty_close(p);
		return code;
	}
};

TEST_F(PendingTest, ListsTextsMarksAndNodeMessages)
{
	auto before = tree();
	std::string out;
	EXPECT_EQ(pending({ "-n", h.node_dir }, &out), 0);
	const std::string bytes = std::to_string(two_notices.size());
	EXPECT_EQ(out,
	          "Short messages in " + h.msgs_dir + ":\r\n"
	          " user  name                       bytes  notices  marked on nodes\r\n"
	          "    2  Alice Adams                    7        0  -\r\n"
	          "    3  Ugly Uploader                " + bytes + "        2  2 4\r\n"
	          "    6  Lonnie Longname                0        0  5\r\n"
	          "Node messages in " + h.msgs_dir + ":\r\n"
	          " node  bytes  marked\r\n"
	          "    1      0  yes\r\n"
	          "    3     13  no\r\n");
	EXPECT_EQ(tree(), before);

	/* VELMNODE when no -n is given; nothing waiting at all */
	for (auto &f : { message_file(), h.msgs_dir + "0002.msg", h.msgs_dir + "n003.msg" })
		unlink(f.c_str());
	write_nodes(h.node_file, nodes());
	EXPECT_EQ(pending({}, &out, { "VELMNODE=" + h.node_dir }), 0);
	EXPECT_EQ(out, "No short message is waiting.\r\nNo node message is waiting.\r\n");
}

TEST_F(PendingTest, NameColumnIsAsWideAsTheIndex)
{
	write_file(h.name_file, name_index({ "Sysop Sam", "Alice Adams", "Ugly Uploader" }, 30));
	unlink((h.msgs_dir + "n003.msg").c_str());
	write_nodes(h.node_file, nodes());
	std::string out;
	EXPECT_EQ(pending({ "-n", h.node_dir }, &out), 0);
	EXPECT_NE(out.find(" user  name                            bytes  notices"), std::string::npos) << out;
	EXPECT_NE(out.find("    2  Alice Adams                         7        0  -\r\n"), std::string::npos);
}

TEST_F(PendingTest, HeldFileIsWaitedForThenShownUnread)
{
	auto before = tree();
	pid_t reader = hold_file(message_file(), LOCK_SH, 0);      /* another reader: no wait */
	pid_t writer = hold_file(h.msgs_dir + "0002.msg", LOCK_EX, 0);
	std::string out;
	EXPECT_EQ(pending({ "-n", h.node_dir }, &out), 0);
	EXPECT_EQ(out.find("\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\aShort messages in "), 0u) << out;
	EXPECT_NE(out.find("    2  Alice Adams                    7        ?  -\r\n"), std::string::npos);
	EXPECT_NE(out.find("        2  2 4\r\n"), std::string::npos);
	EXPECT_EQ(pending({ "-n", h.node_dir, "--show", "2" }, &out), 1);
	EXPECT_EQ(out, "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\aquillet-pending: could not read "
	               + h.msgs_dir + "0002.msg\r\n");
	reap(reader, true);
	reap(writer, true);
	EXPECT_EQ(tree(), before);
}

TEST_F(PendingTest, ShowInColourAndPlain)
{
	write_file(message_file(), notice("Ugly Uploader", "X", "M\x81ll", "gone")
	                           + "\001SPolled?\001P\001.\r\n");
	auto before = tree();
	const struct { std::vector<std::string> env; std::string title; bool colour; } rows[] = {
		{ { "LANG=C.UTF-8", "TERM=xterm" }, "M\xc3\xbcll", true },
		{ { "LANG=C", "TERM=xterm" }, "M\x81ll", true },
		{ { "LANG=C.UTF-8", "TERM=dumb" }, "M\xc3\xbcll", false },
		{ { "LANG=C.UTF-8" }, "M\xc3\xbcll", false },
	};
	for (auto &r : rows) {
		for (const char *who : { "3", "ugly UPLOADER" }) {
			std::string out;
			EXPECT_EQ(pending({ "--show", who, "-n", h.node_dir }, &out, r.env), 0) << who;
			std::string plain = "Ugly Uploader: Your file(s) X have been removed because:\r\r\n[" + r.title
			                    + "] - gone\r\r\nPolled?\r\r\n";
			if (r.colour) {
				EXPECT_EQ(out.find("\x1b[1mUgly Uploader\x1b[34m: \x1b[0m\x1b[36mYour file(s) "), 0u) << out;
				EXPECT_NE(out.find("\x1b[44m\x1b[37m" + r.title), std::string::npos) << out;
				EXPECT_TRUE(ends_with(out, "Polled?\r\r\n\x1b[0m")) << out;
			} else {
				EXPECT_EQ(out, plain);
			}
		}
	}
	EXPECT_EQ(tree(), before);                 /* the poll code took nothing */
}

TEST_F(PendingTest, ShowWithNothingOrNobody)
{
	std::string out;
	EXPECT_EQ(pending({ "-n", h.node_dir, "--show", "Carol Cole" }, &out), 0);
	EXPECT_EQ(out, "Nothing is waiting for Carol Cole (user 5).\r\n");
	EXPECT_EQ(pending({ "-n", h.node_dir, "--show", "Nobody Here" }, &out), 1);
	EXPECT_EQ(out, "quillet-pending: Nobody Here is not in the user index\r\n");
}

TEST_F(PendingTest, CommandLine)
{
	const struct { std::vector<std::string> args; int code; std::string start; } rows[] = {
		{ {}, 2, "quillet-pending: give the node directory with -n or in VELMNODE\r\nUsage: " },
		{ { "-n" }, 2, "quillet-pending: an option lacks its value\r\n" },
		{ { "--bogus" }, 2, "quillet-pending: unknown argument\r\n" },
		{ { "--help" }, 0, "Usage: quillet-pending [-n NODEDIR] [--show USER]\r\n" },
		{ { "-n", "/tmp/nowhere/" }, 1, "Can't open /tmp/nowhere/XTRN.DAT\r\n" },
		{ { "--version" }, 0, "quillet-pending 1.1\r\nPUMO door kit 2.32\r\n" },
	};
	for (auto &r : rows) {
		std::string out;
		EXPECT_EQ(pending(r.args, &out, {}), r.code);
		EXPECT_EQ(out.rfind(r.start, 0), 0u) << out;
	}
}
