/* The example doors (examples/) as a door author builds them: against the
 * kit's staged install, with pkg-config and with CMake's find_package (the
 * kit_stage test, kitstage/run.sh), each build run on a pseudo-terminal
 * against a host tree of its own: the bytes on the screen, the log, the
 * wall file, the node messages and the node marks they leave. */
#include "doorrun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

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

/* The wall keeps its last 50 lines: the new one last, the oldest past 50
 * dropped whole, and nothing dropped from a wall that has room. */
TEST(ExampleWall, KeepsTheLastFiftyLines)
{
	static const struct { int before, first_kept; } rows[] = { { 48, 1 }, { 49, 1 }, { 50, 2 }, { 60, 12 } };
	for (const std::string &build : builds()) {
		for (auto &row : rows) {
			SCOPED_TRACE(build + " " + std::to_string(row.before) + " lines");
			HostTree h = example_host();
			write_file(h.data_dir + "WALL.TXT", alices_lines(row.before));
			DoorRun r = door_run(build + "wall", h.node_dir, {},
			                     { { LINE_PROMPT, "Newest\r" }, { READ_ALL, "n" } });
			EXPECT_EQ(r.answered, 2u) << r.screen;
			EXPECT_EQ(r.code, 0);
			EXPECT_EQ(read_file(h.data_dir + "WALL.TXT"),
			          alices_lines(row.before - row.first_kept + 1, row.first_kept)
			              + wall_line("Sysop Sam", "Newest"));
			EXPECT_FALSE(file_exists(h.data_dir + "WALL.TXT.pumo-new"));
			rm_rf(h.root);
		}
	}
}

/* ---- The pager ---- */

static const std::string PAGE_PROMPT = "Enter to look again, Q to quit: ";

/* A node message for node 1 from another node's program: the text in its
 * file and the node marked. */
static void message_for_node1(const HostTree &h, const std::string &text)
{
	write_file(h.msgs_dir + "n001.msg", text);
	node_t me = in_use(1, ACTION_MAIN_MENU, MISC_NODE_MSG);
	std::string records = read_file(h.node_file).replace(0, 15, node_bytes(me));
	write_file(h.node_file, records);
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
		message_for_node1(h, "Ping from node 2\r\n");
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
