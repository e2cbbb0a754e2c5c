/* What putsmsg_result tells its caller: the nodes that carry the user's
 * mark, or why the text was not appended, with the error of the call that
 * failed even when a pause prompt came after it. */
#include "harness.h"
#include "hosttree.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static std::vector<int> marked(const smsg_result_t &r)
{
	return std::vector<int>(r.node, r.node + r.nodes);
}

struct SmsgResultTest : HostTest {};

TEST_F(SmsgResultTest, NodesMarkedNowAndBefore)
{
	node_t hidden = in_use(7, 0, MISC_SHORT_MSG);
	hidden.status = NODE_IN_USE_HIDDEN;
	node_t gone = in_use(7, 0, MISC_SHORT_MSG);
	gone.status = NODE_WAITING_FOR_CALL;            /* a mark left behind: not his now */
	open_host({ in_use(2), in_use(7), gone, hidden, in_use(7) });
	smsg_result_t r = putsmsg_result(7, "notice\r\n");
	EXPECT_EQ(r.failed, SMSG_APPENDED);
	EXPECT_EQ(r.error, 0);
	EXPECT_EQ(marked(r), (std::vector<int>{ 2, 4, 5 }));

	r = putsmsg_result(2, "notice\r\n");            /* each call starts afresh */
	EXPECT_EQ(marked(r), (std::vector<int>{ 1 }));
	r = putsmsg_result(9, "notice\r\n");
	EXPECT_EQ(r.failed, SMSG_APPENDED);
	EXPECT_EQ(r.nodes, 0);
}

/* A record that cannot be read may be his: it is no mark, and it is told
 * with its reason, so that nobody takes the text for delivered to him. */
TEST_F(SmsgResultTest, UnreadableRecordIsNotCountedButTold)
{
	open_host({ in_use(7), in_use(7), in_use(2) });
	sys_nodes = 4;                                  /* node 4 has no record */
	pid_t holder = hold_record(h.node_file, 2, 0);
	smsg_result_t r = putsmsg_result(7, "notice\r\n");
	reap(holder, true);
	EXPECT_EQ(marked(r), (std::vector<int>{ 1 }));
	EXPECT_EQ(std::vector<int>(r.unmarked_node, r.unmarked_node + r.unmarked), (std::vector<int>{ 2, 4 }));
	EXPECT_EQ(std::vector<int>(r.unmarked_error, r.unmarked_error + r.unmarked),
	          (std::vector<int>{ EWOULDBLOCK, ENODATA }));
}

/* The text is on the disk before anybody is told it is there: a failed
 * force to the disk is a failed write, the text taken back, no node
 * marked. */
TEST_F(SmsgResultTest, TextNotForcedToTheDiskIsTakenBack)
{
	open_host({ in_use(7) });
	write_file(h.msgs_dir + "0007.msg", "before");
	plat_fail_call(SYS_sync, EIO, 1);
	smsg_result_t r = putsmsg_result(7, "notice\r\n");
	EXPECT_EQ(r.failed, SMSG_NOT_WRITTEN);
	EXPECT_EQ(r.error, EIO);
	EXPECT_EQ(r.nodes, 0);
	EXPECT_EQ(read_file(h.msgs_dir + "0007.msg"), "before");
	EXPECT_EQ((int)read_node(h.node_file, 1).misc, 0);
	r = putsmsg_result(7, "notice\r\n");
	EXPECT_EQ(r.failed, SMSG_APPENDED);
	EXPECT_EQ(read_file(h.msgs_dir + "0007.msg"), "beforenotice\r\n");
}

TEST_F(SmsgResultTest, FailuresAndTheirReasons)
{
	open_host({ in_use(7) });
	rm_rf(h.msgs_dir);
	smsg_result_t r = putsmsg_result(7, "lost");
	EXPECT_EQ(r.failed, SMSG_NOT_OPENED);
	EXPECT_EQ(r.error, ENOENT);
	EXPECT_EQ(r.nodes, 0);

	make_dirs(h.msgs_dir);
	write_file(h.msgs_dir + "0007.msg", "");
	pid_t holder = hold_file(h.msgs_dir + "0007.msg", LOCK_EX, 0);
	r = putsmsg_result(7, "held");
	reap(holder, true);
	EXPECT_EQ(r.failed, SMSG_NOT_OPENED);
	EXPECT_EQ(r.error, EWOULDBLOCK);

	pid_t pid = fork();
	if (pid == 0) {
		struct rlimit rl = { 10, 10 };
		setrlimit(RLIMIT_FSIZE, &rl);
		r = putsmsg_result(7, std::string(100, 'n').c_str());
		_exit(r.failed == SMSG_NOT_WRITTEN && r.error == EFBIG && r.nodes == 0 ? 0 : 1);
	}
	int st;
	waitpid(pid, &st, 0);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
	EXPECT_EQ((int)read_node(h.node_file, 1).misc, 0);
}

/* The append holds the file long enough for the collision report, which
 * fills a screen of two lines while the file is held; the write then fails,
 * and letting go of the file shows the owed pause prompt, whose wait for a
 * key leaves errno changed.  The failure still tells the write's error,
 * through putsmsg_result and through fappend alike. */
static int held_fd = -1;
static void let_go(void)
{
	close(held_fd);
	held_fd = -1;
}
static void answer_pause(void)
{
	const std::string &o = out();
	if (o.size() >= 12 && o.compare(o.size() - 12, 12, "[Hit a key] ") == 0)
		keys("\r");
}

static int putsmsg_error(const char *)
{
	smsg_result_t r = putsmsg_result(7, "lost");
	return r.failed == SMSG_NOT_WRITTEN ? r.error : -1;
}
static int fappend_error(const char *path)
{
	return fappend(path, "lost") == -2 ? errno : -1;
}

TEST_F(SmsgResultTest, ErrorOfTheFailedWriteOutlivesThePausePrompt)
{
	const struct { const char *what; int (*error_of)(const char *path); } rows[] = {
		{ "putsmsg_result", putsmsg_error }, { "fappend", fappend_error },
	};
	for (auto &row : rows) {
		open_host({ in_use(7) });
		ansi_caller();
		user_rows = 2;
		std::string file = h.msgs_dir + "0007.msg";
		write_file(file, "before\r\n");
		held_fd = open(file.c_str(), O_RDWR);
		ASSERT_EQ(flock(held_fd, LOCK_EX), 0);
		plat_call_at(1200, let_go);            /* after some thirty retries */
		plat_fault(FAULT_WRITE, ENOSPC, 0, 1);
		plat_on_idle = answer_pause;
		std::string dos_path = data_dir + std::string("MSGS\\0007.MSG");
		EXPECT_EQ(row.error_of(dos_path.c_str()), ENOSPC) << row.what;
		plat_on_idle = nullptr;
		EXPECT_NE(out().find("NOPEN COLLISION"), std::string::npos) << row.what;
		EXPECT_NE(out().find("[Hit a key] "), std::string::npos) << row.what;
		EXPECT_EQ(read_file(file), "before\r\n") << row.what;
		TearDown();
		session_begin();
	}
	open_host({ in_use(7) });              /* for TearDown */
}
