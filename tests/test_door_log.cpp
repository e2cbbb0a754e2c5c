/* The door's log through a pseudo-terminal: one whole line for each way a
 * run ends, many doors writing it at once, a log that cannot be written
 * (which changes nothing else), and the log turned off or moved. */
#include "doortest.h"

#include <stdio.h>
#include <sys/file.h>
#include <time.h>

#include <sstream>

struct LogTest : DoorTest {
	std::string log_file(void) const { return h.root + "quillet.log"; }
	std::vector<std::string> log_lines(const std::string &path) const
	{
		std::vector<std::string> lines;
		std::istringstream in(read_file(path));
		for (std::string l; std::getline(in, l);)
			lines.push_back(l);
		return lines;
	}
};

/* The line without its date and time, which must be this minute's. */
static std::string undated(const std::string &line)
{
	struct tm tm = {};
	int end = 0;
	if (line.size() < 20 || line[4] != '-' || line[7] != '-' || line[10] != ' ' || line[13] != ':'
	    || line[16] != ':' || line[19] != ' '
	    || sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
	              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &end) != 6 || end != 20)
		return "undated: " + line;
	tm.tm_year -= 1900;
	tm.tm_mon -= 1;
	tm.tm_isdst = -1;
	long age = (long)(time(nullptr) - mktime(&tm));
	if (age < 0 || age > 60)
		return "stale: " + line;
	return line.substr(20);
}

static const std::string WHO = "node 1, Sysop Sam: uploader ";

TEST_F(LogTest, EachWayARunEndsLeavesOneLine)
{
	const std::vector<node_t> offline = { in_use(1), node_t{}, node_t{}, node_t{}, node_t{} };
	const struct {
		const char *what;
		std::vector<node_t> nodes;
		std::vector<std::string> args;
		std::vector<Step> steps;
		int code;
		std::string line;
	} rows[] = {
		{ "marked", nodes(), { reasons, "/D" }, answer("bad.zip\r", "ugly uploader\r", "2"), 1,
		  "\"Ugly Uploader\" (user 3), file \"BAD.ZIP\", reason \"Corrupt\": delivered, nodes 2 4 marked" },
		{ "waiting", offline, { reasons, "two\tparts.zip" }, answer("", "ugly uploader\r", "5"), 1,
		  "\"Ugly Uploader\" (user 3), file \"two\\x09parts.zip\", reason \"Wrong area\": delivered, waiting" },
		{ "not found", nodes(), { reasons, "X" }, answer("", "nobody here\r", "1"), 1,
		  "\"Nobody Here\", file \"X\", reason \"Duplicate\": user not found" },
		{ "full disk", nodes(), { reasons, "X" }, answer("", "ugly uploader\r", "1"), 1,
		  "\"Ugly Uploader\" (user 3), file \"X\", reason \"Duplicate\": not delivered, the message "
		  "file could not be written: File too large" },
		{ "menu", nodes(), { reasons, "X" }, answer("", "ugly uploader\r", "q"), 0,
		  "\"Ugly Uploader\", file \"X\", reason \"\": no notice" },
		{ "empty entry", nodes(), { reasons, "/D" }, { { FILE_PROMPT, "\r" }, { "[Hit a key] ", "k" } }, 1,
		  "\"\", file \"\", reason \"\": no notice" },
		{ "empty title", nodes(), { reasons, "X" },
		  { { USER_PROMPT, "ugly uploader\r" }, { MENU_END, "o" }, { "Reason: ", "\r" } }, 1,
		  "\"Ugly Uploader\", file \"X\", reason \"\": no notice" },
	};
	for (auto &r : rows) {
		unlink(log_file().c_str());
		unlink(message_file().c_str());
		write_nodes(h.node_file, r.nodes);
		std::vector<std::string> prefix;
		if (std::string(r.what) == "full disk") {
			write_file(message_file(), std::string(1000, 'o'));
			prefix = { "/usr/bin/prlimit", "--fsize=1050", "--" };
		}
		std::string screen;
		EXPECT_EQ(run_door(*this, r.args, r.steps, &screen, prefix), r.code) << r.what;
		auto lines = log_lines(log_file());
		ASSERT_EQ(lines.size(), 1u) << r.what;
		EXPECT_EQ(undated(lines[0]), WHO + r.line) << r.what;
		EXPECT_EQ(screen.find("log file"), std::string::npos) << r.what;
	}
}

TEST_F(LogTest, SixteenDoorsAtOnceWriteWholeLines)
{
	enum { DOORS = 16 };
	std::vector<Pty> doors;
	std::vector<std::string> lines;
	for (int k = 0; k < DOORS; k++) {
		/* long lines, so that an interleaved write would show */
		std::string spec = "F" + std::to_string(k) + std::string(1500, (char)('a' + k));
		doors.push_back(pty_spawn({ BIN, reasons, spec }, door_env(h.node_dir)));
		lines.push_back(WHO + "\"Ugly Uploader\" (user 3), file \"" + spec
		                + "\", reason \"Duplicate\": delivered, nodes 2 4 marked");
	}
	for (auto &p : doors) {
		ASSERT_TRUE(pty_wait_for(p, USER_PROMPT));
		pty_send(p, "ugly uploader\r");
	}
	for (auto &p : doors)
		ASSERT_TRUE(pty_wait_for(p, MENU_END));
	for (auto &p : doors)
		pty_send(p, "1");
	for (auto &p : doors) {
		EXPECT_EQ(pty_wait_exit(p, 10000), 1);
		pty_close(p);
	}
	auto logged = log_lines(log_file());
	ASSERT_EQ(logged.size(), (size_t)DOORS);
	for (auto &l : logged)
		l = undated(l);
	std::sort(logged.begin(), logged.end());
	std::sort(lines.begin(), lines.end());
	EXPECT_EQ(logged, lines);
	/* and every notice arrived whole */
	std::string all = read_file(message_file());
	for (int k = 0; k < DOORS; k++) {
		std::string spec = "F" + std::to_string(k) + std::string(1500, (char)('a' + k));
		EXPECT_NE(all.find(notice("Ugly Uploader", spec, REASONS[0], REASONS[1])), std::string::npos);
	}
}

TEST_F(LogTest, UnwritableLogChangesNothingButSaysSo)
{
	std::string held = h.root + "held.log";
	write_file(held, "");
	const struct { std::string path, why, key; int code; } rows[] = {
		{ h.root + "none/quillet.log", "No such file or directory", "1", 1 },
		{ h.root, "Is a directory", "q", 0 },
		{ held, "held by another program", "3", 1 },
	};
	for (auto &r : rows) {
		std::string good, bad;
		unlink(message_file().c_str());
		EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", r.key), &good), r.code);
		std::string delivered = file_exists(message_file()) ? read_file(message_file()) : "";
		unlink(message_file().c_str());
		write_nodes(h.node_file, nodes());
		pid_t holder = r.path == held ? hold_file(held, LOCK_EX, 0) : -1;
		EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", r.key), &bad,
		                   { "/usr/bin/env", "QUILLET_LOG=" + r.path }), r.code) << r.path;
		if (holder > 0)
			reap(holder, true);
		EXPECT_EQ(file_exists(message_file()) ? read_file(message_file()) : "", delivered);
		std::string told = "\r\r\nCould not write the log file " + r.path + ": " + r.why + "\r\n";
		if (r.path == held)
			told = "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a" + told;
		if (r.path == h.root)              /* the kit's own word on it first */
			told = "\a" + h.root + " is not a regular file\r\r\n" + told;
		/* the colours go back to normal last of all */
		ASSERT_TRUE(ends_with(good, COLOURS_BACK));
		good.resize(good.size() - COLOURS_BACK.size());
		EXPECT_EQ(bad, good + told + COLOURS_BACK) << r.path;
		EXPECT_EQ(read_file(held), "");
	}
}

TEST_F(LogTest, LogTurnedOffOrMoved)
{
	EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "q"), nullptr,
	                   { "/usr/bin/env", "QUILLET_LOG=" }), 0);
	EXPECT_FALSE(file_exists(log_file()));

	std::string elsewhere = h.root + "node1/door.log";
	EXPECT_EQ(run_door(*this, { reasons, "X" }, answer("", "ugly uploader\r", "q"), nullptr,
	                   { "/usr/bin/env", "QUILLET_LOG=" + elsewhere }), 0);
	EXPECT_FALSE(file_exists(log_file()));
	EXPECT_EQ(log_lines(elsewhere).size(), 1u);

	/* by default beside the reason list file, wherever that is */
	make_dirs(h.root + "cfg");
	std::string moved = h.root + "cfg/reasons.txt";
	write_file(moved, read_file(reasons));
	EXPECT_EQ(run_door(*this, { moved, "X" }, answer("", "ugly uploader\r", "q")), 0);
	EXPECT_EQ(log_lines(h.root + "cfg/quillet.log").size(), 1u);
	EXPECT_FALSE(file_exists(log_file()));
}

TEST_F(LogTest, RunEndedByTheKitIsLoggedToo)
{
	/* the caller hangs up at the menu: the kit ends the run with code 0 */
	bool ok;
	Pty p = door_at_menu(*this, &ok);
	ASSERT_TRUE(ok);
	close(p.fd);
	p.fd = -1;
	EXPECT_EQ(pty_wait_exit(p, 2000), 0);
	pty_close(p);
	auto lines = log_lines(log_file());
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(undated(lines[0]), WHO + "\"Ugly Uploader\", file \"X\", reason \"\": no notice");
}
