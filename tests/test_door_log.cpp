/* The door's log through a pseudo-terminal: one whole line for each way a
 * run ends, with its reason, many doors writing it at once, a log that
 * cannot be written (which changes nothing else), its fixed place, the log
 * turned off or moved to a path taken as written; and the kit's own end on
 * inactivity, reached on the kit's test platform. */
#include "doortest.h"
#include "log.h"
#include "session.h"

#include <stdio.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>

#include <sstream>

struct LogTest : DoorTest {
	std::string log_file(void) const { return h.data_dir + "quillet.log"; }
	std::vector<std::string> log_lines(const std::string &path) const
	{
		std::vector<std::string> lines;
		std::istringstream in(read_file(path));
		for (std::string l; std::getline(in, l);)
			lines.push_back(l);
		return lines;
	}
};

static const std::string WHO = "node 1, Sysop Sam: uploader ";

TEST_F(LogTest, EachWayARunEndsLeavesOneLine)
{
	const std::vector<node_t> offline = { in_use(1), node_t{}, node_t{}, node_t{}, node_t{} };
	const std::string &PAUSE = PAUSE_PROMPT;
	auto other = [](const std::string &title, const std::string &text) {
		std::vector<Step> s = answer("", "ugly uploader\r", "o");
		s.push_back({ "Reason: ", title });
		if (!text.empty())
			s.push_back({ "Explanation: ", text });
		return s;
	};
	const std::string UGLY = "\"Ugly Uploader\", file \"X\", reason ";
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
		{ "full disk", nodes(), { reasons, "X" }, then_pause(answer("", "ugly uploader\r", "1")), 1,
		  "\"Ugly Uploader\" (user 3), file \"X\", reason \"Duplicate\": not delivered, the message "
		  "file could not be written: File too large" },
		/* code page 437 in UTF-8, and no byte a terminal acts on: ESC and
		 * DEL as \x, the 8-bit CSI 0x9b a cent sign as code page 437 has it */
		{ "terminal-safe", nodes(), { reasons, "caf\x82\x1b[2J\x7f\x9b" "6n" }, answer("", "ugly uploader\r", "1"), 1,
		  "\"Ugly Uploader\" (user 3), file \"caf\xc3\xa9\\x1b[2J\\x7f\xc2\xa2" "6n\", reason \"Duplicate\": "
		  "delivered, nodes 2 4 marked" },
		{ "menu Q", nodes(), { reasons, "X" }, answer("", "ugly uploader\r", "q"), 0,
		  UGLY + "\"\": no notice: Q at the menu" },
		{ "menu 6", nodes(), { reasons, "X" }, answer("", "ugly uploader\r", "6"), 0,
		  UGLY + "\"\": no notice: 6 at the menu" },
		{ "menu Enter", nodes(), { reasons, "X" }, answer("", "ugly uploader\r", "\r"), 0,
		  UGLY + "\"\": no notice: \\x0d at the menu" },
		{ "empty file name", nodes(), { reasons, "/D" }, { { FILE_PROMPT, "\r" }, { PAUSE, "k" } }, 1,
		  "\"\", file \"\", reason \"\": no notice: empty file name" },
		{ "empty uploader", nodes(), { reasons, "/D" },
		  { { FILE_PROMPT, "a.zip\r" }, { USER_PROMPT, "\r" }, { PAUSE, "k" } }, 1,
		  "\"\", file \"A.ZIP\", reason \"\": no notice: empty uploader" },
		{ "empty title", nodes(), { reasons, "X" }, other("\r", ""), 1,
		  UGLY + "\"\": no notice: empty reason title" },
		{ "abort file name", nodes(), { reasons, "/D" }, { { FILE_PROMPT, "a.z\x03" }, { PAUSE, "k" } }, 1,
		  "\"\", file \"\", reason \"\": no notice: aborted at the file name" },
		{ "abort uploader", nodes(), { reasons, "/D" },
		  { { FILE_PROMPT, "a.zip\r" }, { USER_PROMPT, "ugly\x03" }, { PAUSE, "k" } }, 1,
		  "\"\", file \"A.ZIP\", reason \"\": no notice: aborted at the uploader" },
		{ "abort title", nodes(), { reasons, "X" }, other("Spa\x03", ""), 1,
		  UGLY + "\"\": no notice: aborted at the reason title" },
		{ "abort explanation", nodes(), { reasons, "X" }, other("spam\r", "half\x03"), 1,
		  UGLY + "\"Spam\": no notice: aborted at the explanation" },
		{ "no reason list file", nodes(), { h.root + "none.txt", "X" },
		  then_pause({ { USER_PROMPT, "ugly uploader\r" } }), 1,
		  UGLY + "\"\": no notice: the reason list file could not be opened: " + h.root
		  + "none.txt: No such file or directory" },
		/* the drop file read, the node file not there: logged all the same */
		{ "no node file", nodes(), { reasons, "X" }, {}, 1,
		  "\"\", file \"\", reason \"\": no notice: the session could not be loaded: " + h.ctrl_dir
		  + "NODE.DAB: No such file or directory" },
	};
	for (auto &r : rows) {
		unlink(log_file().c_str());
		unlink(message_file().c_str());
		write_nodes(h.node_file, r.nodes);
		if (std::string(r.what) == "no node file")
			unlink(h.node_file.c_str());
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
	std::string held = h.root + "held.log", fifo = h.root + "log.fifo";
	write_file(held, "");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	/* what is there when it is no file, not the open's errno */
	const struct { std::string path, why, key; int code; } rows[] = {
		{ h.root + "none/quillet.log", "No such file or directory", "1", 1 },
		{ h.root, "a directory, not a file", "q", 0 },
		{ held, "held by another program", "3", 1 },
		{ "/dev/zero", "a character device, not a regular file", "q", 0 },
		{ fifo, "a FIFO, not a regular file", "q", 0 },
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
		if (r.path == h.root || r.path == fifo || r.path == "/dev/zero")
			told = "\a" + r.path + " is not a regular file\r\r\n" + told;   /* the kit's word first */
		/* the colours go back to normal last of all */
		ASSERT_TRUE(ends_with(good, COLOURS_BACK));
		good.resize(good.size() - COLOURS_BACK.size());
		EXPECT_EQ(bad, good + told + COLOURS_BACK) << r.path;
		EXPECT_EQ(read_file(held), "");
	}
}

TEST_F(LogTest, LogTurnedOffOrMovedAsWritten)
{
	const std::vector<Step> quit = answer("", "ugly uploader\r", "q");
	/* set but empty, or /dev/null as an operator throws a log away: no
	 * log, and no word of one */
	for (const char *off : { "QUILLET_LOG=", "QUILLET_LOG=/dev/null" }) {
		std::string screen;
		EXPECT_EQ(run_door(*this, { reasons, "X" }, quit, &screen, { "/usr/bin/env", off }), 0) << off;
		EXPECT_EQ(screen.find("log file"), std::string::npos) << off << ": " << screen;
		EXPECT_EQ(screen.find("not a regular file"), std::string::npos) << off << ": " << screen;
		EXPECT_FALSE(file_exists(log_file())) << off;
	}

	/* a Linux path: a backslash is a byte of the name, and capitals are
	 * not the lower-case file beside them */
	make_dirs(h.root + "logs");
	write_file(h.root + "door.log", "");
	for (std::string name : { "logs\\door.log", "DOOR.LOG", "node1/door.log" }) {
		EXPECT_EQ(run_door(*this, { reasons, "X" }, quit, nullptr,
		                   { "/usr/bin/env", "QUILLET_LOG=" + h.root + name }), 0) << name;
		EXPECT_EQ(log_lines(h.root + name).size(), 1u) << name;
	}
	EXPECT_FALSE(file_exists(h.root + "logs/door.log"));
	EXPECT_EQ(read_file(h.root + "door.log"), "");
	EXPECT_FALSE(file_exists(log_file()));
}

/* The data directory, wherever the reason list file is and whatever the
 * arguments or the working directory: not beside argument 1. */
TEST_F(LogTest, LogIsInTheDataDirectoryWhateverTheArguments)
{
	make_dirs(h.root + "cfg");
	write_file(h.root + "cfg/reasons.txt", read_file(reasons));
	const struct { std::vector<std::string> args; std::vector<Step> steps; int code; std::string result; } rows[] = {
		{ { h.root + "cfg/reasons.txt", "X" }, answer("", "ugly uploader\r", "q"), 0, "Q at the menu" },
		/* from another directory, with a relative name */
		{ { "cfg/reasons.txt", "X" }, answer("", "ugly uploader\r", "q"), 0, "Q at the menu" },
		/* swapped: /D is the reason list file, which is not there */
		{ { "/D", "cfg/reasons.txt" }, then_pause({ { USER_PROMPT, "ugly uploader\r" } }), 1,
		  "the reason list file could not be opened: /D: No such file or directory" },
	};
	for (auto &r : rows) {
		unlink(log_file().c_str());
		EXPECT_EQ(run_door(*this, r.args, r.steps, nullptr, { "/usr/bin/env", "-C", h.root }), r.code)
		    << r.args[0];
		auto lines = log_lines(log_file());
		ASSERT_EQ(lines.size(), 1u) << r.args[0];
		EXPECT_EQ(undated(lines[0]), WHO + "\"Ugly Uploader\", file \"" + r.args[1] + "\", reason \"\": no notice: "
		                             + r.result) << r.args[0];
		EXPECT_FALSE(file_exists(h.root + "cfg/quillet.log"));
		EXPECT_FALSE(file_exists(h.root + "quillet.log"));
	}
}

/* The kit's own ends of a run: each its own reason. */
TEST_F(LogTest, RunEndedByTheKitIsLoggedToo)
{
	const struct { const char *what; std::string owner; } rows[] = {
		{ "the caller hung up", "Ugly Uploader" },
		{ "time used up", "" },                /* at the first prompt */
		{ "the host interrupted the node", "Ugly Uploader" },
	};
	for (auto &r : rows) {
		unlink(log_file().c_str());
		std::string what = r.what;
		DropSpec d;
		d.ctrl_dir = h.ctrl_dir;
		d.data_dir = h.data_dir;
		d.sys_nodes = "5";
		if (what == "time used up") {
			d.level = "10";                /* a caller with a limit, and no time left */
			d.timeleft = "0";
		}
		write_file(h.node_dir + "xtrn.dat", drop_file(d));
		if (what == "the host interrupted the node") {
			/* the menu's Ctrl-A S polls the node and finds the host's flag */
			std::vector<std::string> lines = REASONS;
			lines[0] += "\001S";
			write_reasons(lines);
			write_nodes(h.node_file, { in_use(1, ACTION_MAIN_MENU, MISC_INTERRUPT) });
		}
		Pty p = pty_spawn({ BIN, reasons, "X" }, door_env(h.node_dir));
		if (what != "time used up") {
			EXPECT_EQ(pty_answer(p, { { USER_PROMPT, "ugly uploader\r" } }), 1u) << what;
		}
		if (what == "the caller hung up") {
			ASSERT_TRUE(pty_wait_for(p, MENU_END));
			close(p.fd);
			p.fd = -1;
		}
		EXPECT_EQ(pty_wait_exit(p, 3000), 0) << what;
		pty_close(p);
		auto lines = log_lines(log_file());
		ASSERT_EQ(lines.size(), 1u) << what;
		EXPECT_EQ(undated(lines[0]), WHO + "\"" + r.owner + "\", file \"X\", reason \"\": no notice: " + what);
	}
}

/* Five idle minutes, on the kit's test platform, whose clock each wait
 * moves at once: the door's end hook is told, as at the kit's other ends,
 * when the kit ends the run with the program's exit. */
TEST_F(LogTest, InactivityIsLoggedToo)
{
	fflush(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		session_begin();
		session_on_host(h, 5);
		snprintf(user_name, sizeof user_name, "Sysop Sam");
		unsetenv("QUILLET_LOG");
		plat_init();
		log_begin();
		run.loaded = 1;                    /* as the door sets it after initdata */
		run.owner = "Ugly Uploader";
		run.file = "X";
		plat_exit_hook = nullptr;          /* the kit's exit as the door has it */
		getkey(0);
		_exit(99);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	auto lines = log_lines(log_file());
	ASSERT_EQ(lines.size(), 1u);
	/* dated by the kit's clock, the test platform's here */
	ASSERT_GT(lines[0].size(), 20u);
	EXPECT_EQ(lines[0].substr(20), WHO + "\"Ugly Uploader\", file \"X\", reason \"\": no notice: inactive too long");
}
