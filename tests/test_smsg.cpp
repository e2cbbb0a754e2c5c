/* User short messages: the append, the marks on the user's nodes, and the
 * read-and-empty, also with other processes appending at the same time. */
#include "harness.h"
#include "hosttree.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

struct SmsgTest : HostTest {};

TEST_F(SmsgTest, AppendMarksEveryNodeOfTheUserInUse)
{
	node_t hidden = in_use(7);
	hidden.status = NODE_IN_USE_HIDDEN;
	node_t waiting = {};
	waiting.useron = 7;                                 /* gone: waiting for a call */
	open_host({ in_use(7), in_use(8), hidden, waiting, in_use(7, 0, MISC_SHORT_MSG | 0x4000) });
	putsmsg(7, "one\r\n");
	putsmsg(7, "two\r\n");
	EXPECT_EQ(read_file(h.msgs_dir + "0007.msg"), "one\r\ntwo\r\n");
	EXPECT_EQ(misc(1), MISC_SHORT_MSG);
	EXPECT_EQ(misc(2), 0);
	EXPECT_EQ(misc(3), MISC_SHORT_MSG);
	EXPECT_EQ(misc(4), 0);
	EXPECT_EQ(misc(5), MISC_SHORT_MSG | 0x4000);
	EXPECT_EQ(out(), "");
}

TEST_F(SmsgTest, MarkedNodeIsNotWrittenAgain)
{
	open_host({ in_use(2), in_use(7, 0, MISC_SHORT_MSG) });
	struct timespec old[2] = { { 1000000, 0 }, { 1000000, 0 } };
	utimensat(AT_FDCWD, h.node_file.c_str(), old, 0);
	putsmsg(7, "x");
	struct stat st;
	stat(h.node_file.c_str(), &st);
	EXPECT_EQ(st.st_mtim.tv_sec, 1000000);
}

TEST_F(SmsgTest, FileNames)
{
	open_host({ node_t{} });
	putsmsg(12345, "a");
	putsmsg(7, "b");
	EXPECT_TRUE(file_exists(h.msgs_dir + "12345.msg"));
	EXPECT_TRUE(file_exists(h.msgs_dir + "0007.msg"));
}

/* A message file the kit created is found after the host has renamed its
 * directory in another case, as a file the kit had only looked up is: by
 * fexist, by flength and by the next append, whether putsmsg or fappend
 * made it. */
TEST_F(SmsgTest, CreatedFileIsFoundInItsRenamedDirectory)
{
	const struct { bool short_msg; const char *renamed; } rows[] = {
		{ true, "MSGS" }, { true, "Msgs" }, { false, "MSGS" },
	};
	for (auto &r : rows) {
		session_begin();
		open_host({ in_use(7) });
		const std::string path = h.data_dir + "MSGS\\0007.MSG", moved = h.data_dir + r.renamed;
		auto send = [&](const char *text) {
			if (r.short_msg)
				putsmsg(7, text);
			else
				EXPECT_EQ(fappend(path.c_str(), text), 0);
		};
		send("one\r\n");
		ASSERT_EQ(rename((h.data_dir + "msgs").c_str(), moved.c_str()), 0);
		const std::string row = std::string(r.short_msg ? "putsmsg " : "fappend ") + r.renamed;
		EXPECT_EQ(fexist(path.c_str()), 1) << row;
		EXPECT_EQ(flength(path.c_str()), 5) << row;
		send("two\r\n");
		EXPECT_EQ(read_file(moved + "/0007.msg"), "one\r\ntwo\r\n") << row;
		EXPECT_EQ(take_out(), "") << row;
	}
}

TEST_F(SmsgTest, NoMessageDirectory)
{
	open_host({ in_use(7) });
	rm_rf(h.msgs_dir);
	putsmsg(7, "lost");
	EXPECT_EQ(out(), dos("\a" + h.data_dir + "MSGS/0007.MSG: No such file or directory\r\n"
	                     "\aError opening/creating " + h.data_dir + "MSGS/0007.MSG for creat/append access\r\n"));
	EXPECT_EQ(misc(1), 0);
}

TEST_F(SmsgTest, FullDiskLeavesFileAsItWasAndMarksNothing)
{
	open_host({ in_use(7) });
	write_file(h.msgs_dir + "0007.msg", std::string(1000, 'o'));
	pid_t pid = fork();
	if (pid == 0) {
		struct rlimit rl = { 1010, 1010 };
		setrlimit(RLIMIT_FSIZE, &rl);
		putsmsg(7, std::string(100, 'n').c_str());
		_exit(out().find("\aError writing 100 bytes to") == 0 ? 0 : 1);
	}
	int st;
	waitpid(pid, &st, 0);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
	EXPECT_EQ(read_file(h.msgs_dir + "0007.msg"), std::string(1000, 'o'));
	EXPECT_EQ(misc(1), 0);
}

/* The host renames the message directory after the session has learnt
 * it, to capitals or to another mix of cases: the notice goes to the
 * directory as it is now, appended to the file there or in a new one, which
 * is named as a file created in that directory always is. */
TEST_F(SmsgTest, MessageDirectoryRenamedDuringTheSession)
{
	const struct { const char *dir; uint16_t user; const char *file, *text; } rows[] = {
		{ "MSGS", 7, "0007.msg", "one\r\ntwo\r\n" }, { "MSGS", 8, "0008.MSG", "two\r\n" },
		{ "Msgs", 7, "0007.msg", "one\r\ntwo\r\n" }, { "Msgs", 8, "0008.msg", "two\r\n" },
	};
	for (auto &r : rows) {
		TearDown();
		session_begin();
		open_host({ in_use(7), in_use(8) });
		write_file(h.msgs_dir + "0007.msg", "one\r\n");
		putsmsg(9, "learnt\r\n");                      /* nobody's node: marks nothing */
		ASSERT_TRUE(file_exists(h.msgs_dir + "0009.msg"));
		std::string moved = h.data_dir + r.dir + "/";
		ASSERT_EQ(rename(h.msgs_dir.c_str(), moved.c_str()), 0);
		putsmsg(r.user, "two\r\n");
		EXPECT_EQ(out(), "") << r.dir << " " << r.user;
		EXPECT_EQ(read_file(moved + r.file), r.text) << r.dir << " " << r.user;
		EXPECT_EQ(misc(1), r.user == 7 ? MISC_SHORT_MSG : 0) << r.dir << " " << r.user;
		EXPECT_EQ(misc(2), r.user == 8 ? MISC_SHORT_MSG : 0) << r.dir << " " << r.user;
	}
}

/* A directory the session learnt and the host took away: looked for
 * again, it is still not there, and the notice fails as in a session that
 * never found it, naming the path as the kit wrote it, not the directory
 * that was. */
TEST_F(SmsgTest, LearntMessageDirectoryRemoved)
{
	open_host({ in_use(7) });
	putsmsg(9, "learnt");
	rm_rf(h.msgs_dir);
	putsmsg(7, "lost");
	EXPECT_EQ(out(), dos("\a" + h.data_dir + "MSGS/0007.MSG: No such file or directory\r\n"
	                     "\aError opening/creating " + h.data_dir + "MSGS/0007.MSG for creat/append access\r\n"));
	EXPECT_EQ(misc(1), 0);
}

/* The same through the test platform's seam: the disk fills after a few
 * bytes of the append, whatever the file system has room for. */
TEST_F(SmsgTest, FullDiskThroughTheSeam)
{
	for (long kept : { 0L, 10L, 99L }) {
		open_host({ in_use(7) });
		write_file(h.msgs_dir + "0007.msg", "before\r\n");
		plat_fault(FAULT_WRITE, ENOSPC, kept, 1);
		putsmsg(7, std::string(100, 'n').c_str());
		EXPECT_EQ(take_out().find("\aError writing 100 bytes to " + h.msgs_dir + "0007.msg"), 0u) << kept;
		EXPECT_EQ(read_file(h.msgs_dir + "0007.msg"), "before\r\n") << kept;
		EXPECT_EQ(misc(1), 0) << kept;
	}
}

TEST_F(SmsgTest, GetsmsgShowsEmptiesAndClears)
{
	const struct { uint8_t action; const char *lead; } rows[] = {
		{ ACTION_MAIN_MENU, "\r\n" }, { ACTION_TRANSFER_MENU, "\r\n" }, { ACTION_READING_MAIL, "" },
	};
	for (auto &r : rows) {
		session_begin();
		open_host({ in_use(7, r.action, MISC_SHORT_MSG | MISC_NODE_MSG) });
		user_misc = 3;
		curatr = 7;
		write_file(h.msgs_dir + "0007.msg", "\001hHello\r\n");
		getsmsg(7);
		EXPECT_EQ(out(), std::string(r.lead) + "\x1b[1mHello\r\r\n");
		EXPECT_TRUE(file_exists(h.msgs_dir + "0007.msg"));
		EXPECT_EQ(read_file(h.msgs_dir + "0007.msg"), "");
		EXPECT_EQ(misc(1), MISC_NODE_MSG);
		plat_close(nodefile);
		rm_rf(h.root);
	}
	open_host({ in_use(7) });              /* for TearDown */
}

TEST_F(SmsgTest, MissingOrEmptyFileIsSilentAndKeepsMark)
{
	open_host({ in_use(7, 0, MISC_SHORT_MSG) });
	getsmsg(7);
	write_file(h.msgs_dir + "0007.msg", "");
	getsmsg(7);
	EXPECT_EQ(out(), "");
	EXPECT_EQ(misc(1), MISC_SHORT_MSG);
}

TEST_F(SmsgTest, LargeFileIsShownWhole)
{
	open_host({ in_use(7, ACTION_READING_MAIL, MISC_SHORT_MSG) });
	std::string big(40000, 'm');
	write_file(h.msgs_dir + "0007.msg", big);
	getsmsg(7);
	EXPECT_EQ(out(), big);
	EXPECT_EQ(misc(1), 0);
}

TEST_F(SmsgTest, HeldFileIsReportedAndLeftMarked)
{
	open_host({ in_use(7, 0, MISC_SHORT_MSG) });
	write_file(h.msgs_dir + "0007.msg", "waiting");
	pid_t pid = hold_file(h.msgs_dir + "0007.msg", LOCK_EX, 0);
	getsmsg(7);                            /* the retries pass on the fake clock */
	EXPECT_EQ(out(), dos("\a\r\nNOPEN: ACCESS DENIED\r\n\a\aError opening " + h.msgs_dir
	                     + "0007.msg for read/write access\r\n"));
	EXPECT_EQ(misc(1), MISC_SHORT_MSG);
	EXPECT_EQ(read_file(h.msgs_dir + "0007.msg"), "waiting");
	reap(pid, true);
}

/* A read that fails leaves the text in the file and the mark back on. */
TEST_F(SmsgTest, FailedReadIsReportedAndLeftMarked)
{
	open_host({ in_use(7, 0, MISC_SHORT_MSG) });
	write_file(h.msgs_dir + "0007.msg", "waiting");
	plat_fault(FAULT_READ, EIO, 0, 1);
	getsmsg(7);
	EXPECT_EQ(out(), dos("\aError reading 7 bytes from " + h.msgs_dir + "0007.msg\r\n"));
	EXPECT_EQ(misc(1), MISC_SHORT_MSG);
	EXPECT_EQ(read_file(h.msgs_dir + "0007.msg"), "waiting");
}

/* process k's text number i, thirty bytes */
static std::string short_text(int k, int i)
{
	char msg[64];
	snprintf(msg, sizeof msg, "<%d:%03d %s>\r\n", k, i, std::string(20, (char)('a' + k)).c_str());
	return msg;
}

TEST_F(SmsgTest, TwoProcessesAppendingAtOnceLoseNothing)
{
	open_host({ in_use(7) });
	EXPECT_EQ(send_at_once(2, 200, [](int k, int i) { putsmsg(7, short_text(k, i).c_str()); }), 0);
	std::string all = read_file(h.msgs_dir + "0007.msg");
	for (int k = 0; k < 2; k++) {
		size_t last = 0;
		for (int i = 0; i < 200; i++) {
			std::string msg = short_text(k, i);
			size_t at = all.find(msg);
			ASSERT_NE(at, std::string::npos) << msg;
			EXPECT_GE(at, last);
			last = at;
		}
	}
	EXPECT_EQ(all.size(), 400u * 30u);
	EXPECT_EQ(misc(1), MISC_SHORT_MSG);
}
