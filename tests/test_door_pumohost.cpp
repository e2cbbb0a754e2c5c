/* pumo-host, the local host for trying a door, run on a pseudo-terminal as
 * a door author runs it in his own, with a tiny door built on the kit: the
 * tree it lays out and the drop file the kit reads from its options, the
 * door's exit code passed on, the report of what the door left (its
 * messages as their users will see them, the marks), code page 437 shown
 * as UTF-8 on a UTF-8 terminal and the keys the other way, the terminal
 * given back however the run ends, the tree removed, kept or used again,
 * and laid out anew only where it holds nothing pumo-host did not make. */
#include "doortest.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

// The tests run pumo-host with the tiny door behind it on a pty, then compare the exit code, the
// text on the screen and the files in the host tree. host() spawns, types, waits and collects; the
// terminal test at the end does those steps itself, because it has to read the pty's settings
// before the run and again after it. records(), entries() and tree_named() turn tree files and
// report text into values that a table row can state. The fixture gives a test its own scratch
// directory, and runs that share a tree path there rely on --fresh or on its absence.
static const std::string HOST = PUMO_HOST_BIN, DOOR = TINY_DOOR_BIN;
static const std::vector<std::string> UTF8 = { "LANG=C.UTF-8", "TERM=xterm" };
static const std::vector<std::string> PLAIN_C = { "LANG=C", "TERM=xterm" };

// answered is true when the text of each step appeared and its keys were typed, so a run without
// steps expects a count of 0. code follows the shell's way for signals: 128 plus the signal
// number.
struct HostRun {
	int code;
	std::string screen;
	bool answered;
};

/* pumo-host with args on a pty of `rows` rows, each step's keys typed once
 * its text has appeared; then (when given) `when_waiting` on the pty, at
 * the last step, before the run ends */
static HostRun host(const std::vector<std::string> &args, const std::vector<std::string> &env = UTF8,
                    const std::vector<Step> &steps = {}, int rows = 24,
                    void (*when_waiting)(Pty &) = nullptr)
{
	std::vector<std::string> argv = { HOST };
	argv.insert(argv.end(), args.begin(), args.end());
	std::vector<std::string> e = { "PATH=/usr/bin:/bin" };
	e.insert(e.end(), env.begin(), env.end());
	Pty p = pty_spawn(argv, e, 0, 80, rows);
	HostRun r;
	// The steps come first, so when_waiting finds the program stopped at whatever follows the last
	// answer.
	r.answered = pty_answer(p, steps) == steps.size();
	if (when_waiting)
		when_waiting(p);
	r.code = pty_wait_exit(p, 8000);
	// Copied after the wait for the exit, because the report comes when the door has already
	// ended.
	r.screen = p.output;
	pty_close(p);
	return r;
}

/* the tree the report says it removed or kept */
static std::string tree_named(const std::string &screen)
{
	// The two sentences end differently. "The host tree in /tmp/x/ is removed" stops the path at
	// the space; "The host tree is kept in /tmp/x/." stops it at the carriage return, with the
	// full stop before it. The comparison with '.' counts as 1 there and drops that stop, so both
	// give /tmp/x/. A path with a space in it would be cut short.
	for (const char *lead : { "The host tree in ", "The host tree is kept in " }) {
		size_t at = screen.find(lead);
		if (at == std::string::npos)
			continue;
		at += strlen(lead);
		size_t end = screen.find_first_of(" \r", at);
		return screen.substr(at, end - at - (screen[end - 1] == '.'));
	}
	return "";
}

/* node records as status/action/user/aux, one word each */
static std::string records(const std::string &node_file)
{
	std::string all = read_file(node_file), s;
	// A node record is 15 bytes, and a shorter rest at the end is left out. Four nodes give four
	// words, such as "3/8/1/3 3/0/7/0 0/0/0/0 4/1/10/0", so the number of words also checks the
	// size of the file.
	for (size_t at = 0; at + 15 <= all.size(); at += 15) {
		node_t n = node_from(all.substr(at, 15));
		s += (s.empty() ? "" : " ") + std::to_string(n.status) + "/" + std::to_string(n.action) + "/"
		     + std::to_string(n.useron) + "/" + std::to_string(n.aux);
	}
	return s;
}

struct PumoHostTest : ::testing::Test {
	// tree is built from scratch, so scratch must stay declared first. The path is joined without
	// a slash, which means scratch has to end in one. tree itself is not created here: pumo-host
	// has to lay it out.
	std::string scratch = make_temp_dir(), tree = scratch + "t/";
	void TearDown() override { rm_rf(scratch); }
};

TEST_F(PumoHostTest, LaysOutTheHostFromItsOptions)
{
	// The inner rows is the height of the pty. It reaches the drop file unless --rows is given:
	// the second case has 30 from the pty, the third has 30 from the option on a pty of 24. "night
	// owl" finds user 4 whatever the case, yet the drop keeps the name as typed. An unknown name,
	// in --user or --online, is added as user 13, so users goes from 12 to 13. --online replaces
	// the usual callers on the other nodes, and --alone leaves those nodes empty.
	const struct {
		std::vector<std::string> options;
		int rows;
		std::string drop, records;
		size_t users;
	} rows[] = {
		{ {}, 24, "user=Harbor Master number=1 node=1 nodes=4 level=99 time=5400 ansi=3 rows=24",
		  "3/8/1/3 3/0/7/0 0/0/0/0 4/1/10/0", 12 },
		{ { "--node", "3", "--user", "Night Owl" }, 30,
		  "user=Night Owl number=4 node=3 nodes=4 level=20 time=3600 ansi=3 rows=30",
		  "3/20/1/0 3/0/7/0 3/8/4/3 4/1/10/0", 12 },
		{ { "--node", "3", "--nodes", "5", "--user", "night owl", "--level", "42", "--time", "1234",
		    "--ansi", "M", "--rows", "30", "--online", "1:Harbor Master", "--online", "5:New Caller" }, 24,
		  "user=night owl number=4 node=3 nodes=5 level=42 time=1234 ansi=1 rows=30",
		  "3/0/1/0 0/0/0/0 3/8/4/3 0/0/0/0 3/0/13/0", 13 },
		{ { "--node", "2", "--user", "Modem Mouse", "--alone", "--ansi", "n" }, 33,
		  "user=Modem Mouse number=7 node=2 nodes=4 level=20 time=2700 ansi=0 rows=33",
		  "0/0/0/0 3/8/7/3 0/0/0/0 0/0/0/0", 12 },
		{ { "--nodes", "2", "--user", "Someone New" }, 24,
		  "user=Someone New number=13 node=1 nodes=2 level=20 time=3600 ansi=3 rows=24",
		  "3/8/13/3 3/0/7/0", 13 },
	};
	for (auto &r : rows) {
		// The cases share one tree path, so --fresh must clear what the case before laid out;
		// without it the layout options would be refused.
		std::vector<std::string> args = { "--tree", tree, "--fresh" };
		args.insert(args.end(), r.options.begin(), r.options.end());
		args.insert(args.end(), { "--", DOOR, "drop" });
		HostRun run = host(args, UTF8, {}, r.rows);
		EXPECT_EQ(run.code, 0) << run.screen;
		// The line end is part of the search, so rows=30 cannot pass for the start of a longer
		// number.
		EXPECT_NE(run.screen.find(r.drop + "\r\n"), std::string::npos) << run.screen;
		HostTree t = host_tree(tree);
		EXPECT_EQ(records(t.node_file), r.records) << r.drop;
		EXPECT_EQ(index_names(read_file(t.name_file)).size(), r.users) << r.drop;
	}
	/* the host's own list of programs names the door */
	std::string drop = read_file(tree + "node1/xtrn.dat");
	// This reads the tree of the last case, whose caller is on node 1. The line ends on both sides
	// make the names match as whole lines, in this order.
	EXPECT_NE(drop.find("\r\nHarbor Trivia\r\nLighthouse Chess\r\ntinydoor\r\n"), std::string::npos);
	host({ "--tree", tree, "--fresh", "--program", "Test Door", "--", DOOR });
	EXPECT_NE(read_file(tree + "node1/xtrn.dat").find("\r\nTest Door\r\n"), std::string::npos);
}

TEST_F(PumoHostTest, ExitCodesAndFailures)
{
	const struct { std::vector<std::string> args; int code; std::string says; } rows[] = {
		{ { "--", DOOR, "exit", "0" }, 0, "The door ended with exit code 0.\r\nNothing is waiting on the host.\r\n" },
		{ { DOOR, "exit", "3" }, 3, "The door ended with exit code 3.\r\n" },
		{ { "--", DOOR, "kill" }, 128 + SIGTERM, "The door was ended by SIGTERM.\r\n" },
		{ { "--", "/nonexistent/door" }, 127, "pumo-host: /nonexistent/door: No such file or directory\r\n" },
		{ { "--", "/etc" }, 126, "pumo-host: /etc: Permission denied\r\n" },
		{ { "--bogus", "--", DOOR }, 125, "pumo-host: unknown option '--bogus'\r\n" },
		{ { "--node" }, 125, "pumo-host: --node needs a value\r\n" },
		{ { "--node", "0", "--", DOOR }, 125, "pumo-host: --node needs a number from 1 to 255, not '0'\r\n" },
		{ { "--node", "5", "--", DOOR }, 125, "pumo-host: node 5 is not one of the host's 4 nodes (--nodes)\r\n" },
		{ { "--online", "1:Kestrel Dune", "--", DOOR }, 125, "pumo-host: --online names node 1, which is taken\r\n" },
		{ { "--online", "2", "--", DOOR }, 125, "pumo-host: --online needs NODE:NAME, not '2'\r\n" },
		{ { "--user", std::string(26, 'x'), "--", DOOR }, 125, "pumo-host: --user needs a name of 1 to 25" },
		{ { "--ansi", "X", "--", DOOR }, 125, "pumo-host: --ansi needs Y, M or N, not 'X'\r\n" },
		/* what it echoes is shown, never sent to the terminal */
		{ { "--ansi", "\x1b]0;x\a\x9b", "--", DOOR }, 125,
		  "pumo-host: --ansi needs Y, M or N, not '^[]0;x^G\\x9b'\r\n" },
		{ { "--fresh", "--", DOOR }, 125, "pumo-host: --fresh needs --tree\r\n" },
		{ { "--keep" }, 125, "pumo-host: no door to run: give it after --\r\n" },
		{ { "--version" }, 0, "pumo-host 1.1\r\nPUMO door kit 2.32\r\n" },
		{ { "--help" }, 0, "Usage: pumo-host [OPTIONS] -- DOOR [ARGS...]\r\n" },
	};
	std::vector<std::string> env = UTF8;
	env.push_back("TMPDIR=" + scratch);
	for (auto &r : rows) {
		HostRun run = host(r.args, env);
		EXPECT_EQ(run.code, r.code) << run.screen;
		EXPECT_NE(run.screen.find(r.says), std::string::npos) << run.screen;
		EXPECT_EQ(dir_names(scratch).size(), 0u) << "a temporary tree was left: " << run.screen;
	}
}

TEST_F(PumoHostTest, ReportsWhatTheDoorLeft)
{
	/* a notice for Modem Mouse, on line on node 2, with bytes that must not
	 * act on the terminal; a message for a user who is not on line; a node
	 * message for node 2 */
	HostRun run = host({ "--", DOOR, "smsg", "7", "\001h\001rHello \x1b]0;title\x07\001L\r\n",
	                     "smsg", "3", "Later\r\n", "nmsg", "2", "\001gPing\r\n" });
	EXPECT_EQ(run.code, 0);
	// Cut here so that the checks below see the report and not what the door wrote before it.
	std::string report = run.screen.substr(run.screen.find("The door ended"));
	EXPECT_NE(report.find("Short messages for Pixel Wrangler (user 3), no node marked:\r\n"
	                      "Later\r\r\n\r\n"), std::string::npos) << report;
	// The codes h and r become escape sequences, while the escape, the bell and the code L are
	// shown as ^[, ^G and ^A with its letter. The pty puts a carriage return before the newline,
	// which makes \r\n into \r\r\n. The reset at the end keeps the colour from running into the
	// next lines.
	EXPECT_NE(report.find("Short messages for Modem Mouse (user 7), marked on node 2:\r\n"
	                      "\x1b[1m\x1b[31mHello ^[]0;title^G^AL\r\r\n\x1b[0m"), std::string::npos) << report;
	EXPECT_NE(report.find("Node messages for node 2, marked, where Modem Mouse (user 7) is on line:\r\n"
	                      "\x1b[32mPing\r\r\n\x1b[0m"), std::string::npos) << report;
	EXPECT_EQ(report.find("\x1b]"), std::string::npos);
	EXPECT_EQ(report.find("Nothing is waiting"), std::string::npos);
	// Position 0 fixes the order: the exit line, an empty line, then user 3 before user 7,
	// although the door wrote to user 7 first.
	EXPECT_EQ(report.find("The door ended with exit code 0.\r\n\r\nShort messages for Pixel"), 0u) << report;
}

TEST_F(PumoHostTest, UsesATreeAgain)
{
	HostRun first = host({ "--tree", tree, "--", DOOR, "smsg", "3", "First\r\n" });
	EXPECT_NE(first.screen.find("The host tree is kept in " + tree + ".\r\n"), std::string::npos) << first.screen;
	/* another program marks node 4 for a message that is not there */
	HostTree t = host_tree(tree);
	std::vector<node_t> nodes;
	for (int n = 1; n <= 4; n++)
		nodes.push_back(read_node(t.node_file, n));
	nodes[3].misc |= MISC_SHORT_MSG;
	nodes[1].misc |= MISC_NODE_MSG;
	write_nodes(t.node_file, nodes);

	HostRun again = host({ "--tree", tree, "--node", "2", "--user", "modem mouse", "--", DOOR, "drop" });
	EXPECT_NE(again.screen.find("user=modem mouse number=7 node=2 nodes=4"), std::string::npos) << again.screen;
	EXPECT_NE(again.screen.find("Short messages for Pixel Wrangler (user 3), no node marked:\r\nFirst"),
	          std::string::npos) << again.screen;
	EXPECT_NE(again.screen.find("Node 2 is marked for a node message, but none waits.\r\n"
	                            "Node 4 is marked for a short message to Static Fox (user 10), but none waits.\r\n"),
	          std::string::npos) << again.screen;
	node_t taken = read_node(t.node_file, 2);
	EXPECT_EQ((int)taken.useron, 7);
	EXPECT_EQ((int)taken.action, ACTION_EXTERNAL_PROGRAM);
	EXPECT_EQ((int)taken.misc, MISC_NODE_MSG);                  /* its mark is kept */
	EXPECT_EQ(read_file(t.msgs_dir + "0003.msg"), "First\r\n");  /* nothing is taken */

	const struct { std::vector<std::string> options; std::string says; } refused[] = {
		{ { "--nodes", "8" }, "holds a host tree already: --nodes, --online and --alone lay out a new one" },
		{ { "--alone" }, "holds a host tree already" },
		{ { "--node", "5" }, "node.dab holds 4 node records: there is no node 5\r\n" },
	};
	for (auto &r : refused) {
		std::vector<std::string> args = { "--tree", tree };
		args.insert(args.end(), r.options.begin(), r.options.end());
		args.insert(args.end(), { "--", DOOR });
		HostRun run = host(args);
		EXPECT_EQ(run.code, 125);
		EXPECT_NE(run.screen.find(r.says), std::string::npos) << run.screen;
	}
}

/* Callers on each node of one new tree, their pumo-hosts started at once,
 * as two terminals started together do: one lays the tree out, the others
 * wait for it and use it, each caller added to the index once. */
TEST_F(PumoHostTest, HostsStartedAtOnceOnANewTreeLayItOutOnce)
{
	static const char *const callers[] = { "Caller One", "Caller Two", "Caller Three", "Caller Four" };
	for (int round = 0; round < 5; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		rm_rf(tree);
		std::vector<Pty> runs;
		for (int n = 1; n <= 4; n++)
			runs.push_back(pty_spawn({ HOST, "--tree", tree, "--node", std::to_string(n), "--user",
			                           callers[n - 1], "--", DOOR, "drop" },
			                         { "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=xterm" }));
		for (Pty &p : runs) {
			EXPECT_EQ(pty_wait_exit(p, 8000), 0) << p.output;
			pty_close(p);
		}
		HostTree t = host_tree(tree);
		std::vector<std::string> names = index_names(read_file(t.name_file));
		for (int n = 1; n <= 4; n++) {
			auto at = std::find(names.begin(), names.end(), callers[n - 1]);
			ASSERT_NE(at, names.end()) << callers[n - 1];
			EXPECT_EQ(std::count(names.begin(), names.end(), callers[n - 1]), 1);
			EXPECT_EQ((long)read_node(t.node_file, n).useron, at - names.begin() + 1);
			EXPECT_NE(runs[n - 1].output.find(std::string("user=") + callers[n - 1] + " number="
			                                  + std::to_string(at - names.begin() + 1)),
			          std::string::npos) << runs[n - 1].output;
		}
		EXPECT_EQ(names.size(), 12u + 4) << "a new tree's twelve users and the callers";
	}
}

TEST_F(PumoHostTest, TemporaryTreeIsRemovedUnlessKept)
{
	// TMPDIR is not set in this test, so the temporary trees lie outside scratch and TearDown does
	// not reach them.
	HostRun run = host({ "--", DOOR, "smsg", "7", "x" });
	std::string removed = tree_named(run.screen);
	ASSERT_FALSE(removed.empty()) << run.screen;
	EXPECT_NE(run.screen.find("The host tree in " + removed + " is removed (--keep keeps it).\r\n"), std::string::npos);
	EXPECT_FALSE(file_exists(removed));

	run = host({ "--keep", "--", DOOR, "smsg", "7", "x" });
	std::string kept = tree_named(run.screen);
	// This must stop the test on an empty name, since the path is then read from and handed to
	// rm_rf().
	ASSERT_FALSE(kept.empty()) << run.screen;
	EXPECT_EQ(read_file(kept + "data/msgs/0007.msg"), "x");
	rm_rf(kept);

	/* --fresh removes only a tree pumo-host made */
	make_dirs(scratch + "mine");
	write_file(scratch + "/mine/notes", "keep me");
	run = host({ "--tree", scratch + "mine", "--fresh", "--", DOOR });
	EXPECT_EQ(run.code, 125);
	EXPECT_NE(run.screen.find("pumo-host: " + scratch + "mine is not a tree pumo-host made: not removing it\r\n"),
	          std::string::npos) << run.screen;
	// Without --fresh the directory is refused as well, for another reason, and the notes must
	// have survived both runs.
	run = host({ "--tree", scratch + "mine", "--", DOOR });
	EXPECT_NE(run.screen.find("is neither empty nor a host tree\r\n"), std::string::npos) << run.screen;
	EXPECT_EQ(read_file(scratch + "/mine/notes"), "keep me");
}

/* every name below root, sorted: directories with a slash after them,
 * links with an @ */
static void list_below(const std::string &root, const std::string &rel, std::vector<std::string> *names)
{
	for (auto &name : dir_names(root + rel)) {
		struct stat st;
		lstat((root + rel + name).c_str(), &st);
		std::string shown = rel + name + (S_ISDIR(st.st_mode) ? "/" : S_ISLNK(st.st_mode) ? "@" : "");
		names->push_back(shown);
		if (S_ISDIR(st.st_mode))
			list_below(root, shown, names);
	}
}

static std::string listing(const std::string &root)
{
	std::vector<std::string> names;
	list_below(root, "", &names);
	std::string s;
	for (auto &n : names)
		s += (s.empty() ? "" : " ") + n;
	return s;
}

TEST_F(PumoHostTest, FreshRefusesATreeHoldingWhatItDidNotMake)
{
	const struct {
		const char *what;
		void (*add)(const std::string &t);
		std::string named;
	} rows[] = {
		{ "the user's own files", [](const std::string &t) {
			write_file(t + "MY-NOTES.txt", "mine");
			make_dirs(t + "p");
			write_file(t + "p/main.c", "int main(void) { return 0; }\n");
			write_file(t + "data/msgs/notes.txt", "mine too");
		  }, "MY-NOTES.txt, data/msgs/notes.txt, p/" },
		{ "symbolic links, to a file and for a directory", [](const std::string &t) {
			unlink((t + "node1/xtrn.dat").c_str());
			symlink("../ctrl/node.dab", (t + "node1/xtrn.dat").c_str());
			rm_rf(t + "data/msgs");
			symlink("../ctrl", (t + "data/msgs").c_str());
		  }, "data/msgs, node1/xtrn.dat" },
		{ "a file for a directory, a directory for a file", [](const std::string &t) {
			rm_rf(t + "node3");
			write_file(t + "node3", "");
			make_dirs(t + "data/msgs/0012.msg");
		  }, "data/msgs/0012.msg/, node3" },
		{ "names of no file pumo-host makes, the first few named", [](const std::string &t) {
			for (const char *name : { "ctrl/node.dab~", "data/msgs/007.msg", "data/msgs/n0002.msg",
			                          "data/msgs/0007.txt", "node1/XTRN.DAT" })
				write_file(t + name, "");
			make_dirs(t + "node5");     /* the tree has 4 nodes */
			make_dirs(t + "node01");
		  }, "ctrl/node.dab~, data/msgs/0007.txt, data/msgs/007.msg, data/msgs/n0002.msg, node01/ "
		     "and 2 more" },
		{ "the log of a door run with QUILLET_LOG in the tree, as make demo runs it",
		  [](const std::string &t) { write_file(t + "quillet.log", "a line\n"); }, "quillet.log" },
	};
	for (auto &r : rows) {
		rm_rf(scratch + "t");
		host({ "--tree", tree, "--", DOOR, "smsg", "7", "x", "nmsg", "2", "y" });
		r.add(tree);
		std::string before = listing(tree);
		HostRun run = host({ "--tree", tree, "--fresh", "--", DOOR });
		EXPECT_EQ(run.code, 125) << r.what << ": " << run.screen;
		EXPECT_NE(run.screen.find("pumo-host: " + tree + " holds what pumo-host did not make, so --fresh "
		                          "removes nothing: " + r.named + "\r\n"), std::string::npos)
			<< r.what << ": " << run.screen;
		EXPECT_EQ(listing(tree), before) << r.what;
	}
}

TEST_F(PumoHostTest, FreshLaysOutAnewATreeOfItsLayoutAndMessages)
{
	host({ "--tree", tree, "--nodes", "6", "--", DOOR, "smsg", "7", "x", "nmsg", "2", "y" });
	host({ "--tree", tree, "--node", "5", "--", DOOR });
	/* messages as the kit names them on a tree of either case */
	for (const char *name : { "0012.MSG", "N003.MSG", "12345.msg", "n006.msg" })
		write_file(tree + "data/msgs/" + name, "z");
	HostRun run = host({ "--tree", tree, "--fresh", "--nodes", "2", "--", DOOR });
	EXPECT_EQ(run.code, 0) << run.screen;
	EXPECT_NE(run.screen.find("Nothing is waiting on the host.\r\n"), std::string::npos) << run.screen;
	EXPECT_EQ(listing(tree), ".pumo-host ctrl/ ctrl/node.dab data/ data/msgs/ data/user/ data/user/name.dat "
	                         "node1/ node1/xtrn.dat node2/");
}

/* make demo's run of the door on pumo-host, on this build, twice: the door
 * logs in the tree, and the second run lays out the tree anew all the same */
TEST_F(PumoHostTest, DemoRunsRunAfterRun)
{
	std::vector<std::string> make = { "/usr/bin/make", "-C", QUILLET_SOURCE_DIR, "demo-run",
	                                  std::string("BUILD=") + QUILLET_BUILD_DIR, "DEMO_TREE=" + scratch + "demo" };
	std::string log = scratch + "demo/quillet.log", logs[2];
	for (auto &logged : logs) {
		std::string out;
		EXPECT_EQ(pipe_run(make, { "PATH=/usr/bin:/bin", "LANG=C" }, &out, 20000), 0) << out;
		EXPECT_NE(out.find("The door logged the run in " + log + ".\n"), std::string::npos) << out;
		logged = read_file(log);
	}
	EXPECT_FALSE(logs[0].empty());
	EXPECT_EQ(std::count(logs[1].begin(), logs[1].end(), '\n'), std::count(logs[0].begin(), logs[0].end(), '\n'))
		<< "the log of one run: " << logs[1];
}

TEST_F(PumoHostTest, ScreenOfFewerThanTwoRowsIsNotPaged)
{
	const struct { const char *rows; bool paused; } rows[] = { { "0", false }, { "1", false }, { "5", true } };
	for (auto &r : rows) {
		std::vector<Step> steps;
		if (r.paused)
			steps.push_back({ "[Hit a key]", "k" });
		steps.push_back({ "|", "k" });
		HostRun run = host({ "--rows", r.rows, "--", DOOR, "drop", "say", "1\r\n2\r\n3\r\n4\r\n|", "key" },
		                   UTF8, steps);
		EXPECT_TRUE(run.answered) << r.rows << ": " << run.screen;
		EXPECT_NE(run.screen.find(std::string(" rows=") + r.rows + "\r\n"), std::string::npos) << run.screen;
		EXPECT_EQ(run.screen.find("[Hit a key]") != std::string::npos, r.paused) << r.rows << ": " << run.screen;
	}
	HostRun help = host({ "--help" });
	EXPECT_NE(help.screen.find("--rows N         the screen's rows, 0 to 127; under 2 no pause prompt\r\n"
	                            "                   stops at a full screen (default: this terminal's, else 24)\r\n"),
	          std::string::npos) << help.screen;
}

TEST_F(PumoHostTest, NewUserOnATreeIsAddedToItsIndex)
{
	/* pumo-host's own tree, of 25-character names, and a host's of 30 */
	host({ "--tree", tree, "--", DOOR });
	HostTree thirty = make_host({ in_use(1), {}, {} }, { "Harbor Master", "", "Night Owl" }, false, 30);
	const struct { std::string root; int width; const char *number; } rows[] = {
		{ tree, 25, "13" },
		{ thirty.root, 30, "4" },
	};
	for (auto &r : rows) {
		HostTree t = host_tree(r.root);
		std::string index = read_file(t.name_file);
		for (const char *name : { "Nobody Known", "nobody known" }) {
			HostRun run = host({ "--tree", r.root, "--node", "2", "--user", name, "--", DOOR, "drop" });
			EXPECT_EQ(run.code, 0) << run.screen;
			EXPECT_NE(run.screen.find(std::string("user=") + name + " number=" + r.number + " node=2"),
			          std::string::npos) << run.screen;
			EXPECT_EQ(read_file(t.name_file), index + name_index({ "Nobody Known" }, r.width)) << "added once";
			EXPECT_EQ(std::to_string(read_node(t.node_file, 2).useron), r.number);
		}
	}
	/* an index cut within its last record would take the name out of line */
	std::string cut = read_file(thirty.name_file);
	cut.resize(cut.size() - 1);
	write_file(thirty.name_file, cut);
	HostRun run = host({ "--tree", thirty.root, "--user", "Someone Else", "--", DOOR });
	EXPECT_EQ(run.code, 125);
	EXPECT_NE(run.screen.find("pumo-host: " + thirty.name_file + " ends within a record: Someone Else "
	                          "is not added\r\n"), std::string::npos) << run.screen;
	EXPECT_EQ(read_file(thirty.name_file), cut);
	rm_rf(thirty.root);
}

TEST_F(PumoHostTest, CodePage437OnAUtf8Terminal)
{
	// In code page 437 these are a full block, a light shade, u with two dots and the sharp s. The
	// bar is the same byte in both sets, so it serves as the text to wait for before typing.
	const std::string door_bytes = "\xdb\xb0 \x81 \xe1|";
	const struct {
		std::vector<std::string> env, options;
		std::string shown, typed, key;
	} rows[] = {
		{ UTF8, {}, "\xe2\x96\x88\xe2\x96\x91 \xc3\xbc \xc3\x9f|", "\xc3\xbc", "81" },
		{ UTF8, {}, "|", "\xe2\x82\xac" "a", "61" },    /* the euro sign has no byte: dropped */
		{ UTF8, {}, "|", "\xc3" "z", "7a" },              /* so is a character cut short */
		{ UTF8, { "--raw" }, door_bytes, "\x81", "81" },
		{ PLAIN_C, {}, door_bytes, "\x81", "81" },
	};
	for (auto &r : rows) {
		std::vector<std::string> args = r.options;
		args.insert(args.end(), { "--", DOOR, "say", door_bytes, "key" });
		HostRun run = host(args, r.env, { { "|", r.typed } });
		EXPECT_TRUE(run.answered) << run.screen;
		EXPECT_NE(run.screen.find(r.shown), std::string::npos) << run.screen;
		EXPECT_NE(run.screen.find("key=" + r.key + "\r\n"), std::string::npos) << run.screen;
	}
}

static struct termios settings(Pty &p)
{
	// Asked through the test's end of the pty, which still answers when the program has ended.
	struct termios t;
	tcgetattr(p.fd, &t);
	return t;
}

static bool same(const struct termios &a, const struct termios &b)
{
	// The four flag words are compared; the control characters and speeds are not.
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag
	       && a.c_cflag == b.c_cflag;
}

// Kept at file level because when_waiting is a plain function pointer and can hand nothing back; a
// row's callback overwrites during before it is checked.
static struct termios before, during;
static void look(Pty &p) { during = settings(p); }
static void look_and_end(Pty &p)
{
	// Read before the signal is sent, because pumo-host gives the settings back on its way out.
	during = settings(p);
	kill(p.pid, SIGTERM);
}

TEST_F(PumoHostTest, TerminalIsGivenBackHoweverTheRunEnds)
{
	const struct {
		const char *what;
		std::vector<std::string> env;
		std::vector<std::string> door;
		void (*when_waiting)(Pty &);
		int code;
	} rows[] = {
		{ "the door ends", UTF8, { "say", "|", "key" }, look, 0 },
		{ "pumo-host gets SIGTERM", UTF8, { "say", "|", "key" }, look_and_end, 128 + SIGTERM },
		{ "the door is killed", UTF8, { "say", "|", "crash" }, look, 128 + SIGKILL },
		{ "the door on the terminal is killed", PLAIN_C, { "say", "|", "crash" }, look, 128 + SIGKILL },
	};
	for (auto &r : rows) {
		std::vector<std::string> argv = { HOST, "--", DOOR };
		argv.insert(argv.end(), r.door.begin(), r.door.end());
		std::vector<std::string> e = { "PATH=/usr/bin:/bin" };
		e.insert(e.end(), r.env.begin(), r.env.end());
		Pty p = pty_spawn(argv, e);
		before = settings(p);
		// The bar shows that the door is running, so the settings taken next are those of the
		// middle of the run.
		EXPECT_TRUE(pty_wait_for(p, "|")) << r.what;
		r.when_waiting(p);
		// In the SIGTERM case the signal ends the run, so no key is sent.
		if (r.code != 128 + SIGTERM)
			pty_send(p, "k");
		EXPECT_EQ(pty_wait_exit(p, 8000), r.code) << r.what << ": " << p.output;
		// Compared before pty_close(), which gives up the descriptor the settings are read
		// through.
		EXPECT_TRUE(same(settings(p), before)) << r.what;
		// Either flag still being set fails the check.
		EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << r.what << ": raw while the door runs";
		pty_close(p);
	}
}

/* A signal sent to pumo-host reaches the door in either mode, as a
 * host's would; one its terminal sends (Ctrl-C on a terminal in its usual
 * mode) reaches the door once, from the terminal, and pumo-host lives on
 * to report. */
TEST_F(PumoHostTest, SignalsReachTheDoorInEitherMode)
{
	const struct {
		const char *what;
		std::vector<std::string> env;
		int sig;
		bool typed;
	} rows[] = {
		{ "SIGINT, raw bytes", PLAIN_C, SIGINT, false },
		{ "SIGQUIT, raw bytes", PLAIN_C, SIGQUIT, false },
		{ "SIGINT, UTF-8", UTF8, SIGINT, false },
		{ "SIGQUIT, UTF-8", UTF8, SIGQUIT, false },
		{ "Ctrl-C typed, raw bytes", PLAIN_C, SIGINT, true },
	};
	for (auto &r : rows) {
		std::vector<std::string> e = { "PATH=/usr/bin:/bin" };
		e.insert(e.end(), r.env.begin(), r.env.end());
		/* a door that the signal ends, and that tells when it runs */
		Pty p = pty_spawn({ HOST, "--", "/bin/sh", "-c", "echo waiting; exec sleep 30" }, e);
		ASSERT_TRUE(pty_wait_for(p, "waiting")) << r.what;
		pty_drain(p, 100);
		if (r.typed)
			pty_send(p, "\x03");
		else
			kill(p.pid, r.sig);
		EXPECT_EQ(pty_wait_exit(p, 5000), 128 + r.sig) << r.what << ": " << p.output;
		std::string said = std::string("The door was ended by SIG") + sigabbrev_np(r.sig) + ".";
		EXPECT_NE(p.output.find(said), std::string::npos) << r.what << ": " << p.output;
		pty_close(p);
	}
}

/* --drop writes the drop file of each kind of host and gives its path to
 * the door as its first argument, as such a host does; VELMNODE only for
 * XTRN.DAT.  The report then says what a host of that kind keeps. */
TEST_F(PumoHostTest, DropFileOfEachKindNamedFirst)
{
	const struct { std::vector<std::string> options; std::string file, drop, names, report; } rows[] = {
		{ { "--drop", "xtrn" }, "xtrn.dat", "user=Modem Mouse number=7 node=2 nodes=4 level=20 time=2700",
		  "files=1", "Nothing is waiting on the host." },
		{ { "--drop", "door32" }, "door32.sys", "user=Modem Mouse number=7 node=2 nodes=0 level=20 time=2700",
		  "realname=Milo Fenwick sysname= sysop= files=0", "A host that writes door32.sys keeps" },
		{ { "--drop", "doorsys", "--rows", "30" }, "door.sys",
		  "user=Modem Mouse number=7 node=2 nodes=0 level=20 time=2700 ansi=3 rows=30",
		  "realname=Milo Fenwick sysname= sysop=Harbor Master files=0", "A host that writes door.sys keeps" },
		{ { "--drop", "dorinfo", "--ansi", "N" }, "dorinfo2.def",
		  "user=Modem Mouse number=0 node=2 nodes=0 level=20 time=2700 ansi=0",
		  "realname=Modem Mouse sysname=Lamplight Harbor BBS sysop=Harbor Master files=0",
		  "A host that writes dorinfo2.def keeps no node file, user index or message files:\r\n"
		  "the door left nothing on it.\r\n" },
	};
	for (auto &r : rows) {
		SCOPED_TRACE(r.file);
		std::vector<std::string> args = { "--tree", tree, "--fresh", "--node", "2", "--user", "Modem Mouse" };
		args.insert(args.end(), r.options.begin(), r.options.end());
		args.insert(args.end(), { "--", DOOR, "names", "drop" });
		HostRun run = host(args);
		EXPECT_EQ(run.code, 0) << run.screen;
		EXPECT_NE(run.screen.find(r.names + "\r\n" + r.drop), std::string::npos) << run.screen;
		EXPECT_NE(run.screen.find(r.report), std::string::npos) << run.screen;
		EXPECT_TRUE(file_exists(tree + "node2/" + r.file));
	}
	const struct { std::vector<std::string> args; std::string says; } refused[] = {
		{ { "--drop", "pcboard", "--", DOOR }, "pumo-host: --drop needs xtrn, door32, doorsys or dorinfo, not 'pcboard'\r\n" },
		{ { "--socket", "--", DOOR }, "pumo-host: --socket needs --drop door32: only DOOR32.SYS hands a door a socket\r\n" },
		{ { "--drop", "dorinfo", "--nodes", "40", "--node", "36", "--", DOOR },
		  "pumo-host: --drop dorinfo names nodes 1 to 35 (DORINFO1.DEF to DORINFOZ.DEF), not 36\r\n" },
	};
	for (auto &r : refused) {
		HostRun run = host(r.args);
		EXPECT_EQ(run.code, 125);
		EXPECT_NE(run.screen.find(r.says), std::string::npos) << run.screen;
	}
}

/* --socket: the caller on a TCP connection of pumo-host's, handed to the
 * door by DOOR32.SYS's handle; pumo-host speaks telnet to the door, shows
 * its code page 437 in UTF-8 and sends the keys typed, a UTF-8 letter as
 * its byte. */
TEST_F(PumoHostTest, SocketHandedByDoor32Sys)
{
	HostRun run = host({ "--drop", "door32", "--socket", "--", DOOR, "names", "say", "\xe1\xdb", "key", "key" },
	                   UTF8, { { "files=0", "\xc3\xa9" }, { "key=82", "\r" } });
	EXPECT_TRUE(run.answered) << run.screen;
	EXPECT_EQ(run.code, 0) << run.screen;
	EXPECT_NE(run.screen.find("\xc3\x9f\xe2\x96\x88"), std::string::npos) << run.screen;   /* ß█ */
	EXPECT_NE(run.screen.find("key=82\r\nkey=0d\r\n"), std::string::npos) << run.screen;
	EXPECT_EQ(run.screen.find("\xff"), std::string::npos);                                 /* no telnet shown */
	EXPECT_NE(run.screen.find("A host that writes door32.sys keeps"), std::string::npos) << run.screen;
}
