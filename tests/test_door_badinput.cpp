/* Bad input through the built door: whatever the host's files, the command
 * line and the caller send, the door ends with a clear message or does its
 * job, and never crashes, hangs, overruns or spins. */
#include "doortest.h"

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <random>

// Gives the built door damaged drop files, indexes, node files, reason files and keystrokes, then
// checks its exit code, its screen and the files it leaves. BadInputTest starts from a working
// host and a DropSpec that matches it, so a test spoils one part and leaves the rest good. works
// goes to the menu and quits, expecting 0, while delivers picks the first reason and expects 1,
// even where the name is not found. The random bytes come from fixed seeds, so a failing input can
// be had again.
static std::string random_bytes(size_t n, unsigned seed)
{
	std::mt19937 gen(seed);
	std::string s(n, 0);
	for (auto &c : s)
		c = (char)(gen() & 0xff);
	return s;
}

/* processor seconds the process has used so far */
static double cpu_seconds(pid_t pid)
{
	char path[64];
	snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
	FILE *f = fopen(path, "r");
	if (!f)
		return -1;
	char buf[1024];
	size_t n = fread(buf, 1, sizeof buf - 1, f);
	fclose(f);
	buf[n] = 0;
	// The program's name stands in parentheses and may itself hold spaces or a ')', so the fields
	// are counted from the last one.
	const char *p = strrchr(buf, ')');
	unsigned long utime = 0, stime = 0;
	// Skips eleven fields, from the state on, to reach user and system time, both in clock ticks:
	// 150 ticks at 100 a second give 1.5.
	if (p)
		sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
	return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

struct BadInputTest : DoorTest {
	DropSpec drop;
	void SetUp() override
	{
		DoorTest::SetUp();
		drop.ctrl_dir = h.ctrl_dir;
		drop.data_dir = h.data_dir;
		drop.sys_nodes = "5";
	}
	void write_drop(const std::string &bytes) { write_file(h.node_dir + "xtrn.dat", bytes); }
	void write_drop(const std::vector<std::string> &lines) { write_drop(join_lines(lines)); }
	/* the door up to the menu, then Q: a session that loads and works */
	int works(std::string *screen = nullptr)
	{
		return run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "Q"), screen);
	}
	int delivers(std::string *screen = nullptr)
	{
		return run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "1"), screen);
	}
};

TEST_F(BadInputTest, DropFilesThatDoNotLoad)
{
	auto lines = drop_lines(drop);
	lines[0] = std::string(10000, 'x');          /* spills into 125 lines */
	std::vector<std::string> rows = {
		join_lines(lines),
		random_bytes(4096, 1),
		random_bytes(100000, 2),
		std::string(5000, '\0'),
		"",
	};
	for (auto &bytes : rows) {
		write_drop(bytes);
		std::string screen;
		EXPECT_EQ(run_door(*this, { reasons, "X" }, {}, &screen), 1);
		/* fields shifted or missing name no node of the host, or no
		 * node file to open */
		EXPECT_TRUE(screen.find("Error opening") != std::string::npos
		            || screen.find("Can't use " + h.node_dir + "xtrn.dat: line ") != std::string::npos)
		    << screen.substr(0, 200);
	}
}

TEST_F(BadInputTest, DropFileWithNulBytesStillLoads)
{
	auto lines = drop_lines(drop);
	// The lengths are spelled out because a string made from a plain literal would stop at its
	// first NUL.
	lines[0] = std::string("Sy\0sop", 6);
	lines[2] = std::string("\0\0\0", 3);
	lines[12] = std::string("99\0junk", 7);
	write_drop(lines);
	EXPECT_EQ(works(), 0);
}

TEST_F(BadInputTest, DropFileWithMissingLines)
{
	auto lines = drop_lines(drop);
	lines.resize(8);                             /* the node, but no level, no time left */
	write_drop(lines);
	std::string screen;
	std::vector<Step> steps = { { USER_PROMPT, "" } };
	EXPECT_EQ(run_door(*this, { reasons, "X" }, steps, &screen), 0);
	EXPECT_NE(screen.find("Time's up."), std::string::npos);
}

TEST_F(BadInputTest, HugeProgramCountWithAShortFile)
{
	auto lines = drop_lines(drop);
	lines.resize(31);
	lines.push_back("65535");
	write_drop(lines);
	EXPECT_EQ(works(), 0);
}

TEST_F(BadInputTest, BrokenUserIndexes)
{
	for (std::string index : { std::string(), name_index({ "Sysop Sam", "Alice", "Ugly Uploader" }) + "odd",
	                           std::string(13, 'Z'), random_bytes(999, 3) }) {
		write_file(h.name_file, index);
		// Removed each round, so that a notice from the row before cannot pass for this one's.
		unlink(message_file().c_str());
		std::string screen;
		EXPECT_EQ(delivers(&screen), 1);
		// A damaged index may or may not still give the name; either is accepted, as long as a
		// message file exists exactly when the screen did not say the user was missing.
		bool found = screen.find("User Not Found!") == std::string::npos;
		EXPECT_TRUE(found || ends_with(screen, "User Not Found!" + COLOURS_BACK));
		EXPECT_EQ(file_exists(message_file()), found);
	}
}

TEST_F(BadInputTest, NodeFileShorterThanTheNodes)
{
	write_nodes(h.node_file, { in_use(1), in_use(UPLOADER) });
	std::string screen;
	/* node 4 may be his: the read error waits at the pause */
	EXPECT_EQ(run_door(*this, { reasons, "X" }, then_pause(answer("", "ugly uploader\r", "1")), &screen), 1);
	EXPECT_NE(screen.find("Error unlocking and reading NODE.DAB"), std::string::npos);
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", REASONS[0], REASONS[1]));
	EXPECT_EQ(misc(2), MISC_SHORT_MSG);
	EXPECT_EQ(read_file(h.node_file).size(), 30u);   /* never extended */
}

TEST_F(BadInputTest, NodeCounts)
{
	for (const char *nodes : { "1", "255" }) {
		drop.sys_nodes = nodes;
		write_drop(drop_lines(drop));
		write_nodes(h.node_file, DoorTest::nodes());
		unlink(message_file().c_str());
		/* 250 nodes the file does not hold: a read error each, paged, so
		 * the operator's keys for the pauses are typed ahead */
		EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "1" + std::string(12, ' '))), 1);
		EXPECT_TRUE(file_exists(message_file()));
		EXPECT_EQ(misc(2), nodes[0] == '1' ? 0 : MISC_SHORT_MSG);
	}
}

/* A drop file naming a node the host has not is refused at start-up, as a
 * missing one is: node 257 kept to its low 8 bits would be node 1, another
 * caller's record.  Nothing of the host is touched. */
TEST_F(BadInputTest, NodeNumberOutsideTheHostIsRefused)
{
	const struct { const char *nodes, *node, *says; } rows[] = {
		{ "5", "257", "line 8 gives node 257, not one of the 5 nodes of line 7" },
		{ "5", "6", "line 8 gives node 6, not one of the 5 nodes of line 7" },
		{ "5", "0", "line 8 gives node 0, not one of the 5 nodes of line 7" },
		{ "5", "-1", "line 8 gives node -1, not one of the 5 nodes of line 7" },
		{ "0", "1", "line 7 gives 0 nodes: a host has 1 to 255" },
		{ "256", "1", "line 7 gives 256 nodes: a host has 1 to 255" },
	};
	for (auto &r : rows) {
		drop.sys_nodes = r.nodes;
		drop.node_num = r.node;
		write_drop(drop_lines(drop));
		write_file(h.node_dir + "intrvelm.dat", "12345\r\n");
		unlink(message_file().c_str());
		std::string nodes_before = read_file(h.node_file), screen;
		EXPECT_EQ(run_door(*this, { reasons, "X" }, {}, &screen), 1) << r.node;
		EXPECT_EQ(screen, "Can't use " + h.node_dir + "xtrn.dat: " + r.says + "\r\n" + COLOURS_BACK) << r.node;
		EXPECT_TRUE(file_exists(h.node_dir + "intrvelm.dat")) << r.node;
		EXPECT_EQ(read_file(h.node_file), nodes_before) << r.node;
		EXPECT_FALSE(file_exists(message_file())) << r.node;
		EXPECT_FALSE(file_exists(h.data_dir + "quillet.log")) << r.node;
	}
}

TEST_F(BadInputTest, OddScreenHeightsMeanNoPaging)
{
	for (const char *rows : { "0", "1", "-5" }) {
		drop.rows = rows;
		write_drop(drop_lines(drop));
		std::string screen;
		EXPECT_EQ(works(&screen), 0);
		EXPECT_EQ(screen.find("Hit a key"), std::string::npos) << rows;
	}
}

TEST_F(BadInputTest, HugeMessageFileAndFileSpec)
{
	std::string old(1 << 20, 'm');
	write_file(message_file(), old);
	// Large, yet under the 128 KiB that Linux allows a single argument, so the door does get
	// started.
	std::string spec(100 * 1024, 'S');
	EXPECT_EQ(run_door(*this, { reasons, spec }, answer("", "ugly uploader\r", "2")), 1);
	// The notice must follow the old bytes, not replace them. A reason takes two lines, so the
	// second is REASONS[2] and REASONS[3].
	EXPECT_EQ(read_file(message_file()), old + notice("Ugly Uploader", spec, REASONS[2], REASONS[3]));
}

TEST_F(BadInputTest, BrokenReasonFiles)
{
	for (std::string bytes : { std::string("Du\0p\nText\0more\n", 15), std::string(5000, 'n'),
	                           random_bytes(3000, 4), std::string() }) {
		write_file(reasons, bytes);
		unlink(message_file().c_str());
		EXPECT_EQ(delivers(), 1);
		EXPECT_TRUE(file_exists(message_file()));
	}
}

TEST_F(BadInputTest, CallerSendingNoise)
{
	Pty p = pty_spawn({ BIN, reasons, "/D" }, door_env(h.node_dir));
	ASSERT_TRUE(pty_wait_for(p, FILE_PROMPT));
	pty_send(p, random_bytes(100000, 5));
	pty_drain(p, 500);
	// Signal 0 only asks whether the process exists. One that has ended but is not yet reaped
	// passes too, and then uses no time below.
	if (p.status < 0 && kill(p.pid, 0) == 0) {
		/* still on line: it must be waiting, not spinning */
		double before = cpu_seconds(p.pid);
		pty_drain(p, 1000);
		double used = cpu_seconds(p.pid) - before;
		// A failed reading gives -1; if only the second fails, used comes out negative, and the
		// check is skipped in both cases.
		if (before >= 0 && used >= 0) {
			// A door busy in a loop would use nearly the whole second just drained.
			EXPECT_LT(used, 0.1);
		}
		close(p.fd);                             /* the caller hangs up */
		// Forgotten at once, since the system may give the same number to another file.
		p.fd = -1;
	}
	int code = pty_wait_exit(p, 5000);
	// The noise may or may not have delivered a notice, so both ordinary exit codes pass; a
	// timeout (-1) or a signal (128 and up) fails.
	EXPECT_TRUE(code == 0 || code == 1) << code;
	pty_close(p);
}
