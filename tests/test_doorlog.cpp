/* A door's log (pumo_log): the line's form, its file named by the door or
 * by PUMO_LOG, no log for an empty name or /dev/null, code page 437 in
 * UTF-8 and control bytes visible, and whole lines from many processes at
 * once. */
#include "harness.h"
#include "hosttree.h"

#include <stdlib.h>
#include <unistd.h>

#include <sstream>

struct DoorLogTest : KitTest {
	std::string dir;
	void SetUp() override
	{
		KitTest::SetUp();
		dir = make_temp_dir();
		node_num = 2;
		snprintf(user_name, sizeof user_name, "Modem Mouse");
		unsetenv("PUMO_LOG");
	}
	void TearDown() override
	{
		unsetenv("PUMO_LOG");
		rm_rf(dir);
	}
};

static std::vector<std::string> lines_of(const std::string &path)
{
	std::vector<std::string> lines;
	std::istringstream in(file_exists(path) ? read_file(path) : "");
	for (std::string l; std::getline(in, l);)
		lines.push_back(l);
	return lines;
}

/* the line less its date and time, which must have the form
 * YYYY-MM-DD HH:MM:SS */
static std::string undated(const std::string &line)
{
	int y, mo, d, h, mi, s, end = 0;
	if (sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %n", &y, &mo, &d, &h, &mi, &s, &end) != 6
	    || end != 20)
		return "undated: " + line;
	return line.substr(20);
}

TEST_F(DoorLogTest, OneLineACallAsTheDoorNamesIt)
{
	const std::string log = dir + "door.log";
	pumo_logfile(log.c_str());
	EXPECT_EQ(pumo_log("voted for %d", 3), 0);
	EXPECT_EQ(pumo_log_as("Static Fox", "cheered"), 0);
	snprintf(user_name, sizeof user_name, "Caf\x82");
	EXPECT_EQ(pumo_log("bell\a, escape \x1b[2J, line\r\nend, DEL \x7f, box \xcd"), 0);
	auto lines = lines_of(log);
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(undated(lines[0]), "node 2, Modem Mouse: voted for 3");
	EXPECT_EQ(undated(lines[1]), "node 2, Static Fox: cheered");
	EXPECT_EQ(undated(lines[2]), "node 2, Caf\xc3\xa9: bell\\x07, escape \\x1b[2J, line\\x0d\\x0aend, "
	                             "DEL \\x7f, box \xe2\x95\x90");
}

/* PUMO_LOG until the door names a file; an empty name or /dev/null keeps
 * none, and writes nowhere */
TEST_F(DoorLogTest, WhereTheLinesGo)
{
	const std::string env_log = dir + "env.log", own = dir + "own.log";
	EXPECT_EQ(pumo_log("nowhere"), 0);
	setenv("PUMO_LOG", env_log.c_str(), 1);
	EXPECT_EQ(pumo_log("to the environment's"), 0);
	for (const char *off : { "", "/dev/null" }) {
		setenv("PUMO_LOG", off, 1);
		EXPECT_EQ(pumo_log("off"), 0) << off;
	}
	setenv("PUMO_LOG", env_log.c_str(), 1);
	pumo_logfile(own.c_str());
	EXPECT_EQ(pumo_log("to the door's"), 0);
	pumo_logfile(nullptr);
	EXPECT_EQ(pumo_log("none named"), 0);
	EXPECT_EQ(lines_of(env_log).size(), 1u);
	EXPECT_EQ(lines_of(own).size(), 1u);
	ASSERT_EQ(lines_of(own).size(), 1u);
	EXPECT_EQ(undated(lines_of(own)[0]), "node 2, Modem Mouse: to the door's");
}

TEST_F(DoorLogTest, FailureIsTheCallersToTell)
{
	pumo_logfile((dir + "none/door.log").c_str());
	EXPECT_EQ(pumo_log("lost"), -1);
	EXPECT_EQ(errno, ENOENT);
	EXPECT_EQ(symlink((dir + "elsewhere").c_str(), (dir + "link.log").c_str()), 0);
	pumo_logfile((dir + "link.log").c_str());
	EXPECT_EQ(pumo_log("through a link"), -1);
	EXPECT_FALSE(file_exists(dir + "elsewhere"));
}

static std::string shared_log;

/* Eight processes at once, long lines that a torn write would show: every
 * line whole and there. */
TEST_F(DoorLogTest, EveryNodeAtOnceWritesWholeLines)
{
	enum { WRITERS = 8, LINES = 50 };
	shared_log = dir + "door.log";
	std::vector<int> codes = run_at_once(WRITERS, [](int k) {
		plat_real_clock();
		node_num = (uint8_t)(k + 1);
		pumo_logfile(shared_log.c_str());
		std::string text(3000, (char)('a' + k));
		int bad = 0;
		for (int i = 0; i < LINES; i++)
			bad |= pumo_log("%s", text.c_str());
		return bad ? 1 : 0;
	});
	EXPECT_EQ(codes, std::vector<int>(WRITERS, 0));
	auto lines = lines_of(shared_log);
	ASSERT_EQ(lines.size(), (size_t)WRITERS * LINES);
	for (auto &l : lines) {
		std::string rest = undated(l);
		ASSERT_EQ(rest.size(), 21u + 3000u) << rest.substr(0, 40);
		char node = rest[5];
		EXPECT_EQ(rest.substr(rest.size() - 3000), std::string(3000, (char)('a' + node - '1')));
	}
}
