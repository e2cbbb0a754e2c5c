/* A host's side of the door, as examples/host/ gives it: a tree prepared by
 * share-tree.sh for two Unix users of one group, the host's (daemon) and
 * the door's (nobody), and the door started by quillet-door.sh as the
 * second.  What the door creates and writes there, the first user's
 * process can read and empty.  Needs root, to make the group and to run as
 * the two users. */
#include "doortest.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

static const std::string EXAMPLES = QUILLET_SOURCE_DIR "/examples/host/";

struct Account {
	uid_t uid;
	gid_t gid;
};

/* A user's ids, kept (getpwnam's answer lasts only to its next call). */
static bool account(const char *name, Account *a)
{
	const struct passwd *pw = getpwnam(name);
	if (pw)
		*a = { pw->pw_uid, pw->pw_gid };
	return pw != nullptr;
}

struct HostSideTest : DoorTest {
	std::string group;
	gid_t gid = 0;
	Account host, door;
	void SetUp() override
	{
		DoorTest::SetUp();
		const char *tools[] = { "/usr/sbin/groupadd", "/usr/sbin/groupdel", "/usr/bin/setpriv" };
		for (const char *tool : tools)
			if (access(tool, X_OK) != 0)
				GTEST_SKIP() << tool << " is missing";
		if (geteuid() != 0)
			GTEST_SKIP() << "only root can make a group and run as two users";
		if (!account("daemon", &host) || !account("nobody", &door))
			GTEST_SKIP() << "the users daemon and nobody are not both there";
		group = "quillet-test-" + std::to_string(getpid());
		ASSERT_EQ(std::system(("/usr/sbin/groupadd " + group).c_str()), 0);
		const struct group *g = getgrnam(group.c_str());
		ASSERT_TRUE(g);
		gid = g->gr_gid;
	}
	void TearDown() override
	{
		if (!group.empty()) {
			EXPECT_EQ(std::system(("/usr/sbin/groupdel " + group).c_str()), 0);
		}
		DoorTest::TearDown();
	}
	/* what runs argv as the user u with the shared group beside his own */
	std::vector<std::string> as(const Account &u, std::vector<std::string> argv) const
	{
		std::vector<std::string> run = { "/usr/bin/setpriv", "--reuid=" + std::to_string(u.uid),
		                                 "--regid=" + std::to_string(u.gid),
		                                 "--groups=" + std::to_string(gid), "--" };
		run.insert(run.end(), argv.begin(), argv.end());
		return run;
	}
	/* quillet-door.sh as the door's user, on this tree and this build's door */
	std::vector<std::string> door_command(void) const
	{
		std::string bbs = h.root.substr(0, h.root.size() - 1);
		return as(door, { "/usr/bin/env", "BBS=" + bbs, "QUILLET=" + runnable_by_all(BIN),
		                  "REASONS=" + reasons, "/bin/sh", runnable_by_all(EXAMPLES + "quillet-door.sh") });
	}
};

TEST_F(HostSideTest, TheDoorAsAnotherUserDeliversWhatTheHostEmpties)
{
	/* the host's tree as its user has it before it is shared */
	std::string own = "chown -R " + std::to_string(host.uid) + ":" + std::to_string(host.gid)
	                  + " '" + h.root + "' && chmod -R go-w '" + h.root + "'";
	ASSERT_EQ(std::system(own.c_str()), 0);
	std::string out;
	ASSERT_EQ(pipe_run({ "/bin/sh", EXAMPLES + "share-tree.sh", h.root, group }, door_env(""), &out), 0)
		<< out;
	struct stat st;
	ASSERT_EQ(stat(h.msgs_dir.c_str(), &st), 0);
	EXPECT_EQ(st.st_gid, gid);
	EXPECT_EQ(st.st_mode & 07070, 02070u);

	/* the door's own check, started as the door is, finds nothing to say */
	std::vector<std::string> check = door_command();
	check.insert(check.end(), { "1", "--check" });
	EXPECT_EQ(pipe_run(check, door_env(""), &out), 0) << out;
	EXPECT_EQ(out.find("note:"), std::string::npos) << out;
	EXPECT_EQ(out.find("problem:"), std::string::npos) << out;

	std::vector<std::string> command = door_command();
	std::vector<std::string> prefix(command.begin(), command.end() - 1);
	DoorRun r = door_run(command.back(), "", { "1" }, answer("BAD.ZIP\r", "ugly uploader\r", "1"), prefix);
	EXPECT_EQ(r.code, 1) << r.screen;
	std::string sent = notice("Ugly Uploader", "BAD.ZIP", REASONS[0], REASONS[1]);
	ASSERT_EQ(read_file(message_file()), sent) << r.screen;
	EXPECT_NE(misc(2) & MISC_SHORT_MSG, 0);

	/* the host's program reads the notice and empties the file, and its
	 * door appends to the log the other one created */
	std::string log = h.data_dir + "quillet.log";
	EXPECT_EQ(pipe_run(as(host, { "/bin/sh", "-c", "cat \"$1\" && : >\"$1\" && : >>\"$2\"", "sh",
	                              message_file(), log }),
	                   door_env(""), &out),
	          0) << out;
	EXPECT_EQ(out, sent);
	EXPECT_EQ(read_file(message_file()), "");
	EXPECT_NE(read_file(log).find("delivered"), std::string::npos);
}
