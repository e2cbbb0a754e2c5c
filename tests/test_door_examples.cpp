/* The example doors (examples/) as a door author builds them: against the
 * kit's staged install, with pkg-config and with CMake's find_package (the
 * kit_stage test, kitstage/run.sh), each build run on a pseudo-terminal
 * against a host tree of its own (two one-liner doors on one tree at
 * once): the bytes on the screen, the logs, the wall and one-liner files,
 * the node messages and the node marks they leave. */
#include "doorrun.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

/* Every build of the examples the stage made, as listed in its builds
 * file; PUMO_EXAMPLE_DOORS may name another stage's doors (CI's, from a
 * fresh clone's make install). */
static std::vector<std::string> builds(void)
{
	const char *dir = getenv("PUMO_EXAMPLE_DOORS");
	std::string root = std::string(dir ? dir : STAGED_DOORS) + "/";
	std::vector<std::string> found;
	std::string list = read_file(root + "builds");
	for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1)
		found.push_back(root + list.substr(at, end - at) + "/");
	if (found.empty())
		ADD_FAILURE() << "no example doors built in " << root << " (the kit_stage test makes them)";
	return found;
}

/* A host of four nodes: the caller (Sysop Sam) on node 1, Alice on node 2,
 * node 3 waiting for a call, Bob on node 4 not to be disturbed. */
static HostTree example_host(void)
{
	return make_door_host({ in_use(1), in_use(2), node_t{}, in_use(3, ACTION_MAIN_MENU, MISC_DO_NOT_DISTURB) },
	                      { "Sysop Sam", "Alice Adams", "Bob Brown" });
}

/* ---- Hello, the door in C ---- */

/* It greets the caller on his node and asks him a question; its end hook
 * logs how he left, however the run ends: by his answer, a hang-up, a
 * signal. */
TEST(ExampleHello, GreetsAndLogsHowTheCallerLeft)
{
	static const std::string COLOUR_PROMPT = "Your favourite colour? ";
	const struct { int sig; const char *send; int code; const char *says, *logged; } rows[] = {
		{ 0, "deep blue\r", 0, "Deep Blue it is. Bye!", "Sysop Sam left\n" },
		{ SIGHUP, "", 0, "", "Sysop Sam hung up\n" },
		{ SIGTERM, "", 128 + SIGTERM, "", "Sysop Sam was stopped\n" },
	};
	for (const std::string &build : builds()) {
		for (auto &r : rows) {
			SCOPED_TRACE(build + " " + r.logged);
			HostTree h = example_host();
			Pty p = pty_spawn({ build + "hello" }, door_env(h.node_dir));
			ASSERT_TRUE(pty_wait_for(p, COLOUR_PROMPT)) << p.output;
			EXPECT_NE(p.output.find("Sysop Sam"), std::string::npos) << p.output;
			EXPECT_NE(p.output.find(", on node 1 of Test BBS!"), std::string::npos) << p.output;
			if (r.sig)
				kill(p.pid, r.sig);
			else
				pty_send(p, r.send);
			EXPECT_EQ(pty_wait_exit(p), r.code) << p.output;
			EXPECT_NE(p.output.find(r.says), std::string::npos) << p.output;
			pty_close(p);
			EXPECT_EQ(read_file(h.data_dir + "HELLO.LOG"), r.logged);
			rm_rf(h.root);
		}
	}
}

/* ---- The wall ---- */

static const std::string LINE_PROMPT = "Your line (Enter to add none):";
static const std::string READ_ALL = "Read the whole wall (Y/n) ? ";

static std::string wall_line(const std::string &who, const std::string &text)
{
	return "\001h\001c" + who + "\001n\001c: " + text + "\r\n";
}

/* n lines of Alice's, "line 01" on */
static std::string alices_lines(int n, int first = 1)
{
	std::string lines;
	for (int i = first; i < first + n; i++) {
		char text[32];
		snprintf(text, sizeof text, "line %02d", i);
		lines += wall_line("Alice Adams", text);
	}
	return lines;
}

TEST(ExampleWall, FirstLineStartsTheWall)
{
	for (const std::string &build : builds()) {
		SCOPED_TRACE(build);
		HostTree h = example_host();
		DoorRun r = door_run(build + "wall", h.node_dir, {},
		                     { { LINE_PROMPT, "Hello wall\r" }, { READ_ALL, "n" } });
		EXPECT_EQ(r.answered, 2u) << r.screen;
		EXPECT_EQ(r.code, 0);
		EXPECT_NE(r.screen.find("Nothing is written on the wall yet."), std::string::npos) << r.screen;
		EXPECT_EQ(read_file(h.data_dir + "WALL.TXT"), wall_line("Sysop Sam", "Hello wall"));
		rm_rf(h.root);
	}
}

/* Thirty lines on the wall: the last ten shown first; the whole wall, the
 * new line last, paged at the 24-line screen's end. */
TEST(ExampleWall, ShowsTheLastLinesThenPagesThroughAll)
{
	for (const std::string &build : builds()) {
		SCOPED_TRACE(build);
		HostTree h = example_host();
		std::string wall = alices_lines(30);
		write_file(h.data_dir + "WALL.TXT", wall);
		DoorRun r = door_run(build + "wall", h.node_dir, {},
		                     { { LINE_PROMPT, "Last word\r" }, { READ_ALL, "y" },
		                       { "[Hit a key] ", " " } });
		EXPECT_EQ(r.answered, 3u) << r.screen;
		EXPECT_EQ(r.code, 0);
		std::string first = r.screen.substr(0, r.screen.find(LINE_PROMPT));
		EXPECT_EQ(first.find(": line 20\r"), std::string::npos) << first;
		EXPECT_NE(first.find(": line 21\r"), std::string::npos) << first;
		EXPECT_NE(first.find(": line 30\r"), std::string::npos) << first;
		std::string all = r.screen.substr(r.screen.find(READ_ALL));
		size_t one = all.find(": line 01\r"), pause = all.find("[Hit a key]"),
		       last = all.find(": Last word\r");
		EXPECT_LT(one, pause) << all;
		EXPECT_LT(pause, last) << all;
		EXPECT_NE(last, std::string::npos) << all;
		EXPECT_EQ(read_file(h.data_dir + "WALL.TXT"), wall + wall_line("Sysop Sam", "Last word"));
		rm_rf(h.root);
	}
}

/* ---- The pager ---- */

static const std::string PAGE_PROMPT = "Enter to look again, Q to quit: ";

/* A node message for node n from another node's program: the text in its
 * file, then the node's record marked, written in place as a program
 * changes one record. */
static void message_for(const HostTree &h, int n, const std::string &text)
{
	char name[16];
	snprintf(name, sizeof name, "n%03d.msg", n);
	write_file(h.msgs_dir + name, text);
	node_t record = read_node(h.node_file, n);
	record.misc |= MISC_NODE_MSG;
	int fd = open(h.node_file.c_str(), O_WRONLY | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(pwrite(fd, node_bytes(record).data(), 15, (off_t)(n - 1) * 15), 15);
	close(fd);
}

TEST(ExamplePager, PagesANodeAndShowsWhatCameMeanwhile)
{
	for (const std::string &build : builds()) {
		SCOPED_TRACE(build);
		HostTree h = example_host();
		Pty p = pty_spawn({ build + "pager" }, door_env(h.node_dir));
		ASSERT_TRUE(pty_wait_for(p, PAGE_PROMPT)) << p.output;
		EXPECT_NE(p.output.find("Alice Adams"), std::string::npos) << p.output;
		EXPECT_NE(p.output.find("Bob Brown"), std::string::npos) << p.output;
		EXPECT_EQ(p.output.find("Node  3"), std::string::npos) << p.output;

		/* shown when the door next polls its node, and taken */
		message_for(h, 1, "Ping from node 2\r\n");
		size_t from = p.output.size();
		pty_send(p, "\r");
		ASSERT_TRUE(pty_wait_for(p, PAGE_PROMPT, 5000, from)) << p.output;
		EXPECT_NE(p.output.find("Ping from node 2", from), std::string::npos) << p.output;
		EXPECT_EQ(read_file(h.msgs_dir + "n001.msg"), "");
		EXPECT_FALSE(read_node(h.node_file, 1).misc & MISC_NODE_MSG);

		pty_send(p, "2");
		EXPECT_EQ(pty_answer(p, { { "Message: ", "Hi Alice\r" }, { "Sent to node 2.", "q" } }), 2u)
			<< p.output;
		EXPECT_EQ(pty_wait_exit(p), 0) << p.output;
		pty_close(p);
		EXPECT_EQ(read_file(h.msgs_dir + "n002.msg"),
		          "\a\001n\001h\001yPage from Sysop Sam on node 1:\r\n\001wHi Alice\001n\r\n");
		EXPECT_TRUE(read_node(h.node_file, 2).misc & MISC_NODE_MSG);
		rm_rf(h.root);
	}
}

TEST(ExamplePager, RefusesNodesNobodyMayPage)
{
	static const struct { const char *key, *says; } refused[] = {
		{ "1", "That is your own node." },
		{ "3", "Nobody is on line on node 3." },
		{ "4", "Node 4 does not want to be disturbed." },
	};
	for (const std::string &build : builds()) {
		SCOPED_TRACE(build);
		HostTree h = example_host();
		Pty p = pty_spawn({ build + "pager" }, door_env(h.node_dir));
		ASSERT_TRUE(pty_wait_for(p, PAGE_PROMPT)) << p.output;
		for (auto &r : refused) {
			size_t from = p.output.size();
			pty_send(p, r.key);
			EXPECT_TRUE(pty_wait_for(p, r.says, 5000, from)) << r.key << ": " << p.output.substr(from);
			EXPECT_TRUE(pty_wait_for(p, PAGE_PROMPT, 5000, from)) << p.output.substr(from);
		}
		pty_send(p, "q");
		EXPECT_EQ(pty_wait_exit(p), 0) << p.output;
		pty_close(p);
		for (const char *file : { "n001.msg", "n003.msg", "n004.msg" })
			EXPECT_FALSE(file_exists(h.msgs_dir + file)) << file;
		rm_rf(h.root);
	}
}

/* ---- The one-liners, the other door in C ---- */

static const std::string MENU_KEYS = "Q)uit: ", ONE_LINE = "Your line: ";

/* The caller's time left as his limit has it, his line added and shown,
 * A offered no more, W listing who is on line, and his line logged where
 * PUMO_LOG says (empty: no log), else in ONELINER.LOG. */
TEST(ExampleOneliner, ShowsTimeAddsALineAndLogsIt)
{
	static const std::string SAID = "You have 41 minutes left.",
	                         LOGGED = "node 1, Sysop Sam: added \"Hello all\"\n";
	const struct { const char *level, *pumo_log, *log; bool time_said; } rows[] = {
		{ "99", nullptr, "data/ONELINER.LOG", false },
		{ "20", "door.log", "door.log", true },
		{ "20", "", nullptr, true },
	};
	for (const std::string &build : builds()) {
		for (auto &r : rows) {
			SCOPED_TRACE(build + " level " + r.level + " log " + (r.log ? r.log : "none"));
			DropSpec d;
			d.level = r.level;
			d.timeleft = "2490";
			HostTree h = make_door_host({ in_use(1), in_use(2) }, { "Sysop Sam", "Alice Adams" }, d);
			std::vector<std::string> env = door_env(h.node_dir);
			if (r.pumo_log)
				env.push_back(std::string("PUMO_LOG=") + (*r.pumo_log ? h.root + r.pumo_log : ""));
			Pty p = pty_spawn({ build + "oneliner" }, env);
			EXPECT_EQ(pty_answer(p, { { MENU_KEYS, "a" }, { ONE_LINE, "Hello all\r" },
			                          { MENU_KEYS, "w" }, { "Alice Adams", "" }, { MENU_KEYS, "q" } }),
			          5u) << p.output;
			EXPECT_EQ(pty_wait_exit(p), 0) << p.output;
			pty_close(p);
			const std::string &o = p.output;
			EXPECT_NE(o.find("No one-liners yet"), std::string::npos) << o;
			EXPECT_EQ(o.find(SAID) != std::string::npos, r.time_said) << o;
			EXPECT_EQ(o.find("minutes left") != std::string::npos, r.time_said) << o;
			EXPECT_NE(o.find(": Hello all\r", o.find(ONE_LINE)), std::string::npos) << o;
			EXPECT_EQ(o.find("A)dd"), o.rfind("A)dd")) << o;
			EXPECT_EQ(read_file(h.data_dir + "ONELINER.TXT"), wall_line("Sysop Sam", "Hello all"));
			if (r.log) {
				/* "2027-01-03 18:22:10 " and the line */
				std::string log = read_file(h.root + r.log);
				EXPECT_EQ(log.size(), 20 + LOGGED.size()) << log;
				EXPECT_EQ(log.substr(std::min<size_t>(20, log.size())), LOGGED) << log;
			}
			EXPECT_EQ(file_exists(h.data_dir + "ONELINER.LOG"), r.log && !r.pumo_log);
			rm_rf(h.root);
		}
	}
}

/* The wall and the one-liners keep their last 50 lines: the new one last,
 * the oldest past 50 dropped whole, and nothing dropped from a file that
 * has room. */
TEST(ExampleOneliner, WallAndOnelinersKeepTheLastFiftyLines)
{
	const struct { const char *door, *file; std::vector<Step> steps; } doors[] = {
		{ "wall", "WALL.TXT", { { LINE_PROMPT, "Newest\r" }, { READ_ALL, "n" } } },
		{ "oneliner", "ONELINER.TXT", { { MENU_KEYS, "a" }, { ONE_LINE, "Newest\r" }, { MENU_KEYS, "q" } } },
	};
	static const struct { int before, first_kept; } rows[] = { { 48, 1 }, { 49, 1 }, { 50, 2 }, { 60, 12 } };
	for (const std::string &build : builds()) {
		for (auto &door : doors) {
			for (auto &row : rows) {
				SCOPED_TRACE(build + door.door + " " + std::to_string(row.before) + " lines");
				HostTree h = example_host();
				std::string path = h.data_dir + door.file;
				write_file(path, alices_lines(row.before));
				DoorRun r = door_run(build + door.door, h.node_dir, {}, door.steps);
				EXPECT_EQ(r.answered, door.steps.size()) << r.screen;
				EXPECT_EQ(r.code, 0);
				EXPECT_EQ(read_file(path), alices_lines(row.before - row.first_kept + 1, row.first_kept)
				                               + wall_line("Sysop Sam", "Newest"));
				EXPECT_FALSE(file_exists(path + ".pumo-new"));
				rm_rf(h.root);
			}
		}
	}
}

/* Two callers at once on one host tree: Sysop Sam on node 1, Alice on
 * node 2.  While Alice types her line, a page from node 1's program comes
 * for her node: it shows at her prompt without a key, her typing written
 * again after it and going on; then both add their lines at once, and the
 * file holds each whole. */
TEST(ExampleOneliner, TwoNodesAtOnce)
{
	static const std::string PAGE =
		"\a\001n\001h\001yPage from Sysop Sam on node 1:\r\n\001wAre you there?\001n\r\n";
	for (const std::string &build : builds()) {
		SCOPED_TRACE(build);
		HostTree h = example_host();
		DropSpec alice;
		alice.user_name = "Alice Adams";
		alice.user_number = "2";
		alice.node_num = "2";
		alice.ctrl_dir = h.ctrl_dir;
		alice.data_dir = h.data_dir;
		std::string node2 = host_node_dir(h, 2);
		write_file(node2 + "xtrn.dat", drop_file(alice));

		Pty one = pty_spawn({ build + "oneliner" }, door_env(h.node_dir));
		Pty two = pty_spawn({ build + "oneliner" }, door_env(node2));
		EXPECT_EQ(pty_answer(one, { { MENU_KEYS, "a" }, { ONE_LINE, "From node 1" } }), 2u) << one.output;
		EXPECT_EQ(pty_answer(two, { { MENU_KEYS, "a" }, { ONE_LINE, "From no" }, { "From no", "" } }), 3u)
			<< two.output;

		size_t from = two.output.size();
		message_for(h, 2, PAGE);
		ASSERT_TRUE(pty_wait_for(two, "Are you there?", 5000, from)) << two.output.substr(from);
		size_t page = two.output.find("Are you there?", from);
		EXPECT_TRUE(pty_wait_for(two, "From no", 5000, page)) << two.output.substr(from);
		EXPECT_EQ(read_file(h.msgs_dir + "n002.msg"), "");
		EXPECT_FALSE(read_node(h.node_file, 2).misc & MISC_NODE_MSG);

		pty_send(two, "de 2");
		ASSERT_TRUE(pty_wait_for(two, "de 2", 5000, page)) << two.output.substr(page);
		pty_send(one, "\r");
		pty_send(two, "\r");
		for (Pty *p : { &one, &two }) {
			EXPECT_EQ(pty_answer(*p, { { ONE_LINE, "" }, { "W)ho is on line, Q)uit: ", "q" } }), 2u)
				<< p->output;
			EXPECT_EQ(pty_wait_exit(*p), 0) << p->output;
			pty_close(*p);
		}
		EXPECT_EQ(one.output.find("Are you there?"), std::string::npos) << one.output;
		std::string lines = read_file(h.data_dir + "ONELINER.TXT"),
		            sams = wall_line("Sysop Sam", "From node 1"),
		            alices = wall_line("Alice Adams", "From node 2");
		EXPECT_TRUE(lines == sams + alices || lines == alices + sams) << lines;
		rm_rf(h.root);
	}
}

/* ---- Under the other kinds of host ----
 *
 * Each example started as a host that writes DOOR32.SYS, DOOR.SYS or
 * DORINFOx.DEF starts it: the drop file's path as its first argument, no
 * VELMNODE, in a directory of its own, where such a host runs its doors
 * and where a door whose host gives no data directory keeps its files. */

/* each with the end of hello's greeting: only DORINFOx.DEF names the system */
struct OtherHost {
	const char *file;
	std::vector<std::string> (*lines)(const CallerSpec &);
	std::string greeted;
};
static const OtherHost other_hosts[] = {
	{ "door32.sys", door32_lines, ", on node 1!" },
	{ "DOOR.SYS", doorsys_lines, ", on node 1!" },
	{ "dorinfo1.def", dorinfo_lines, ", on node 1 of " + CallerSpec().sys_name + "!" },
};

/* door started in dir with the drop file of host there, on a pty */
static Pty start_in(const std::string &dir, const std::string &door, const OtherHost &host)
{
	std::string drop = dir + host.file;
	write_file(drop, join_lines(host.lines(CallerSpec())));
	return pty_spawn({ "/bin/sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\"", dir, door, drop },
	                 { "PATH=/usr/bin:/bin" });
}

TEST(ExamplesUnderOtherHosts, HelloTheWallAndTheOnelinersKeepTheirFilesWhereTheyRun)
{
	for (const std::string &build : builds()) {
		for (auto &host : other_hosts) {
			SCOPED_TRACE(build + " " + host.file);
			std::string dir = make_temp_dir();
			Pty p = start_in(dir, build + "hello", host);
			ASSERT_TRUE(pty_wait_for(p, "Your favourite colour? ")) << p.output;
			EXPECT_NE(p.output.find("Hello \x1b[33mSysop Sam\x1b[36m" + host.greeted), std::string::npos)
				<< p.output;
			pty_send(p, "teal\r");
			EXPECT_EQ(pty_wait_exit(p), 0) << p.output;
			pty_close(p);
			EXPECT_EQ(read_file(dir + "HELLO.LOG"), "Sysop Sam left\n");

			DoorRun r = { 0, "", 0 };
			p = start_in(dir, build + "wall", host);
			r.answered = pty_answer(p, { { LINE_PROMPT, "From afar\r" }, { READ_ALL, "n" } });
			EXPECT_EQ(r.answered, 2u) << p.output;
			EXPECT_EQ(pty_wait_exit(p), 0) << p.output;
			pty_close(p);
			EXPECT_EQ(read_file(dir + "WALL.TXT"), wall_line("Sysop Sam", "From afar"));

			/* no node file to watch: the one-liners still add and list */
			p = start_in(dir, build + "oneliner", host);
			r.answered = pty_answer(p, { { MENU_KEYS, "a" }, { ONE_LINE, "Afar too\r" }, { MENU_KEYS, "q" } });
			EXPECT_EQ(r.answered, 3u) << p.output;
			EXPECT_EQ(pty_wait_exit(p), 0) << p.output;
			pty_close(p);
			EXPECT_EQ(read_file(dir + "ONELINER.TXT"), wall_line("Sysop Sam", "Afar too"));
			EXPECT_NE(read_file(dir + "ONELINER.LOG").find("added \"Afar too\""), std::string::npos);
			rm_rf(dir);
		}
	}
}

TEST(ExamplesUnderOtherHosts, PagerNeedsTheNodeFile)
{
	for (const std::string &build : builds()) {
		for (auto &host : other_hosts) {
			SCOPED_TRACE(build + " " + host.file);
			std::string dir = make_temp_dir();
			Pty p = start_in(dir, build + "pager", host);
			EXPECT_EQ(pty_wait_exit(p), 1) << p.output;
			EXPECT_NE(p.output.find("The pager needs a host that keeps a node file"), std::string::npos)
				<< p.output;
			pty_close(p);
			rm_rf(dir);
		}
	}
}
