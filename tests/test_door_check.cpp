/* The door's check of a host, quillet --check, run as a host's door command
 * runs the door (with a umask of its own, and as the user nobody when the
 * tests run as root, so that a file's permissions count): a good host gives
 * only ok lines and exit 0, a host with one fault its problem line naming
 * the path and exit 1, and the tree is the same after every run. */
#include "doortest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

static std::vector<std::string> lines_of(const std::string &out)
{
	std::vector<std::string> lines;
	std::istringstream in(out);
	for (std::string l; std::getline(in, l);) {
		if (!l.empty() && l.back() == '\r')
			l.pop_back();
		lines.push_back(l);
	}
	return lines;
}

struct CheckTest : DoorTest {
	void SetUp() override
	{
		DoorTest::SetUp();
		prepare();
	}
	/* A host as doc/HOSTING.md lays it out: a message directory of the shared
	 * group, a message and INTRVELM.DAT waiting, all of it open to the user
	 * the check runs as. */
	void prepare(void)
	{
		write_file(h.node_dir + "intrvelm.dat", "12345\r\n");
		write_file(message_file(), "waiting");
		std::string cmd = "chmod -R a+rwX '" + h.root + "'";
		ASSERT_EQ(std::system(cmd.c_str()), 0);
		chmod(h.msgs_dir.c_str(), 02777);
	}
	void fresh(void)
	{
		rm_rf(h.root);
		DoorTest::SetUp();
		prepare();
	}
	DropSpec drop(void) const
	{
		DropSpec d;
		d.ctrl_dir = h.ctrl_dir;
		d.data_dir = h.data_dir;
		d.sys_nodes = std::to_string(nodes().size());
		return d;
	}
	void write_drop(const DropSpec &d, size_t lines = 0)
	{
		std::vector<std::string> all = drop_lines(d);
		if (lines)
			all.resize(lines);
		write_file(h.node_dir + "xtrn.dat", join_lines(all));
	}
	/* the check's lines and exit code; the tree must be as it was */
	int check(std::vector<std::string> *lines, const std::vector<std::string> &args = {},
	          const std::vector<std::string> &env = {}, const std::string &mask = "002",
	          bool velmnode = true)
	{
		std::string before = tree_snapshot(h.root);
		int as_nobody = geteuid() == 0;
		std::vector<std::string> argv = { "/bin/sh", "-c", "umask " + mask + "; exec \"$0\" \"$@\"",
		                                  as_nobody ? runnable_by_all(BIN) : BIN, "--check" };
		const std::vector<std::string> &given = args.empty() ? std::vector<std::string>{ reasons } : args;
		argv.insert(argv.end(), given.begin(), given.end());
		std::vector<std::string> e = velmnode ? door_env(h.node_dir)
		                                      : std::vector<std::string>{ "PATH=/usr/bin:/bin" };
		e.insert(e.end(), env.begin(), env.end());
		Pty p = pty_spawn(argv, e, as_nobody ? PTY_AS_NOBODY : 0);
		int code = pty_wait_exit(p);
		*lines = lines_of(p.output);
		pty_close(p);
		EXPECT_TRUE(before == tree_snapshot(h.root)) << "the check changed the tree";
		return code;
	}
};

static size_t count_starting(const std::vector<std::string> &lines, const std::string &lead)
{
	size_t n = 0;
	for (auto &l : lines)
		n += l.rfind(lead, 0) == 0;
	return n;
}

static std::string joined(const std::vector<std::string> &lines)
{
	std::string s;
	for (auto &l : lines)
		s += l + "\n";
	return s;
}

/* a text of chars characters after codes kit codes, which take no column */
static std::string coded(int codes, int chars)
{
	std::string s;
	for (int i = 0; i < codes; i++)
		s += "\001h";
	return s + std::string((size_t)chars, 'x');
}

TEST_F(CheckTest, GoodHostIsAllOk)
{
	/* a row of exactly 80 columns on lines of 78 bytes */
	std::vector<std::string> wide = REASONS;
	wide[0] = coded(34, 10);
	wide[1] = coded(8, 62);
	const struct {
		const char *what;
		std::vector<std::string> args, env;
		bool velmnode;
		std::vector<std::string> reason_lines;
	} runs[] = {
		{ "VELMNODE, the door's arguments", { reasons, "/D" }, {}, true, REASONS },
		{ "-n NODEDIR", { "-n", h.node_dir, reasons }, {}, false, REASONS },
		{ "the log off", {}, { "QUILLET_LOG=" }, true, REASONS },
		{ "the log elsewhere", {}, { "QUILLET_LOG=" + h.root + "door.log" }, true, REASONS },
		{ "a full menu row", {}, {}, true, wide },
	};
	for (auto &r : runs) {
		write_reasons(r.reason_lines);
		std::vector<std::string> lines;
		EXPECT_EQ(check(&lines, r.args, r.env, "002", r.velmnode), 0) << r.what << "\n" << joined(lines);
		EXPECT_EQ(lines.size(), 6u) << r.what << "\n" << joined(lines);
		EXPECT_EQ(count_starting(lines, "ok "), lines.size()) << r.what << "\n" << joined(lines);
	}
}

/* One fault each: the problem line that names it, and how many problem
 * lines in all (a control directory without its slash also hides the
 * node file). */
struct Fault {
	const char *what;
	void (*make)(CheckTest &t);
	std::string (*path)(const CheckTest &t);
	const char *says;
	size_t problems;
	const char *mask, *env;
};

static std::string drop_file_path(const CheckTest &t) { return t.h.node_dir + "xtrn.dat"; }
static std::string node_file_path(const CheckTest &t) { return t.h.node_file; }
static std::string name_file_path(const CheckTest &t) { return t.h.name_file; }
static std::string msgs_path(const CheckTest &t) { return t.h.msgs_dir; }
static std::string reasons_file(const CheckTest &t) { return t.reasons; }
static std::string data_log(const CheckTest &t) { return t.h.data_dir + "quillet.log"; }
static std::string lost_log(const CheckTest &t) { return t.h.root + "nowhere/door.log"; }

static void replace_reason(CheckTest &t, size_t line, const std::string &text)
{
	std::vector<std::string> lines = REASONS;
	lines[line] = text;
	t.write_reasons(lines);
}

static const Fault faults[] = {
	{ "a drop file cut at line 30", [](CheckTest &t) { t.write_drop(t.drop(), 30); },
	  drop_file_path, "30 lines, the door needs 37", 1, "002", nullptr },
	{ "a control directory without its slash",
	  [](CheckTest &t) { DropSpec d = t.drop(); d.ctrl_dir.pop_back(); t.write_drop(d); },
	  drop_file_path, "line 5, the control directory", 2, "002", nullptr },
	{ "a node number above the count",
	  [](CheckTest &t) { DropSpec d = t.drop(); d.node_num = "6"; t.write_drop(d); },
	  drop_file_path, "line 8 gives node 6, not one of the 5 nodes of line 7", 1, "002", nullptr },
	{ "a node number past 255, node 1 in its low bits",
	  [](CheckTest &t) { DropSpec d = t.drop(); d.node_num = "257"; t.write_drop(d); },
	  drop_file_path, "line 8 gives node 257, not one of the 5 nodes of line 7", 1, "002", nullptr },
	{ "a node file of too few records",
	  [](CheckTest &t) { write_nodes(t.h.node_file, { in_use(1), node_t{} }); },
	  node_file_path, "2 records, the drop file counts 5 nodes", 1, "002", nullptr },
	{ "a read-only node file", [](CheckTest &t) { chmod(t.h.node_file.c_str(), 0444); },
	  node_file_path, "this user may not write it", 1, "002", nullptr },
	{ "no user index", [](CheckTest &t) { unlink(t.h.name_file.c_str()); },
	  name_file_path, "No such file or directory", 1, "002", nullptr },
	{ "no message directory", [](CheckTest &t) { rm_rf(t.h.msgs_dir); },
	  [](const CheckTest &t) { return t.h.data_dir + "MSGS/"; },
	  "No such file or directory: make the message directory (mkdir -m 2775 ", 1, "002", nullptr },
	{ "a reason list file of 9 lines",
	  [](CheckTest &t) { t.write_reasons(std::vector<std::string>(REASONS.begin(), REASONS.end() - 1)); },
	  reasons_file, "9 lines, the menu reads ten", 1, "002", nullptr },
	{ "a reason line of 100 characters",
	  [](CheckTest &t) { replace_reason(t, 2, std::string(100, 'x')); },
	  reasons_file, "line 3 has 100 characters, at most 78", 1, "002", nullptr },
	{ "a line of 79 characters", [](CheckTest &t) { replace_reason(t, 4, coded(0, 79)); },
	  reasons_file, "line 5 has 79 characters, at most 78", 1, "002", nullptr },
	{ "a last line the door cuts", [](CheckTest &t) { replace_reason(t, 9, coded(0, 80)); },
	  reasons_file, "line 10 has 80 characters: the door reads only the first 79", 1, "002",
	  nullptr },
	{ "a blank title", [](CheckTest &t) { replace_reason(t, 2, ""); },
	  reasons_file, "line 3, reason 2's title, is blank", 1, "002", nullptr },
	{ "a text of nothing but codes and blanks", [](CheckTest &t) { replace_reason(t, 1, "\001h \001w "); },
	  reasons_file, "line 2, reason 1's text, is blank", 1, "002", nullptr },
	{ "an eleventh line",
	  [](CheckTest &t) {
		  std::vector<std::string> lines = REASONS;
		  lines.push_back("Sixth reason");
		  t.write_reasons(lines);
	  },
	  reasons_file, "line 11 shows text, but the door reads only ten lines", 1, "002", nullptr },
	{ "a blank line that shifts the pairs",
	  [](CheckTest &t) {
		  std::vector<std::string> lines = REASONS;
		  lines.insert(lines.begin() + 2, "");
		  t.write_reasons(lines);
	  },
	  reasons_file, "line 3, reason 2's title, is blank", 2, "002", nullptr },
	{ "a message file this user may not append to",
	  [](CheckTest &t) { write_file(t.h.msgs_dir + "0004.msg", "x"); chmod((t.h.msgs_dir + "0004.msg").c_str(), 0444); },
	  [](const CheckTest &t) { return t.h.msgs_dir + "0004.msg"; }, "this user may not append to it", 1,
	  "002", nullptr },
	{ "a node message file that is a symbolic link",
	  [](CheckTest &t) { symlink("/etc/passwd", (t.h.msgs_dir + "n002.msg").c_str()); },
	  [](const CheckTest &t) { return t.h.msgs_dir + "n002.msg"; }, "a symbolic link", 1, "002",
	  nullptr },
	{ "a menu row of 81 columns",
	  [](CheckTest &t) { replace_reason(t, 3, coded(2, 73 - (int)REASONS[2].size())); },
	  reasons_file, "reason 2's menu row takes 81 columns, at most 80", 1, "002", nullptr },
	{ "a log this user may not write",
	  [](CheckTest &t) { write_file(data_log(t), ""); chmod(data_log(t).c_str(), 0444); },
	  data_log, "this user may not write it", 1, "002", nullptr },
	{ "QUILLET_LOG in a directory that is not there", [](CheckTest &) {},
	  lost_log, "its directory", 1, "002", "nowhere/door.log" },
};

TEST_F(CheckTest, EachFaultIsAProblemNamingItsPath)
{
	for (auto &f : faults) {
		fresh();
		f.make(*this);
		std::vector<std::string> env;
		if (f.env)
			env.push_back("QUILLET_LOG=" + h.root + f.env);
		std::vector<std::string> lines;
		EXPECT_EQ(check(&lines, {}, env, f.mask), 1) << f.what;
		std::string lead = "problem: " + f.path(*this) + ": ", all = joined(lines);
		bool named = false;
		for (auto &l : lines)
			named |= l.rfind(lead, 0) == 0 && l.find(f.says) != std::string::npos;
		EXPECT_TRUE(named) << f.what << ": no " << lead << f.says << " in\n" << all;
		EXPECT_EQ(count_starting(lines, "problem: "), f.problems) << f.what << "\n" << all;
		EXPECT_EQ(count_starting(lines, "problem: ") + count_starting(lines, "ok "), lines.size())
		    << f.what << "\n" << all;
	}
}

/* Many message files that the door could not append to: the first ten
 * named, then how many more; the cost is one directory read and one test
 * of each file. */
TEST_F(CheckTest, UnwritableMessageFilesAreNamedThenCounted)
{
	for (int user = 10; user < 22; user++) {
		std::string file = h.msgs_dir + "00" + std::to_string(user) + ".msg";
		write_file(file, "x");
		chmod(file.c_str(), 0444);
	}
	write_file(h.msgs_dir + "notes.txt", "not a message file");
	chmod((h.msgs_dir + "notes.txt").c_str(), 0444);
	std::vector<std::string> lines;
	EXPECT_EQ(check(&lines), 1);
	std::string all = joined(lines);
	EXPECT_EQ(count_starting(lines, "problem: " + h.msgs_dir + "00"), 10u) << all;
	EXPECT_EQ(count_starting(lines, "problem: " + h.msgs_dir + ": 2 more message files this user "
	                                "may not append to"), 1u) << all;
	EXPECT_EQ(count_starting(lines, "problem: "), 11u) << all;
}

/* The mkdir the check suggests makes the directory where the door looks
 * for it: in the case the tree keeps its names in. */
TEST_F(CheckTest, SuggestedMessageDirectoryFollowsTheTreesCase)
{
	for (bool upper : { false, true }) {
		rm_rf(h.root);
		h = make_host(nodes(), { "Sysop Sam", "Alice", "Ugly Uploader" }, upper);
		write_file(h.node_dir + (upper ? "XTRN.DAT" : "xtrn.dat"), drop_file(drop()));
		reasons = reasons_path(h);
		write_reasons(REASONS);
		prepare();
		rm_rf(h.msgs_dir);
		std::vector<std::string> lines;
		EXPECT_EQ(check(&lines), 1) << upper;
		std::string make = "(mkdir -m 2775 " + h.data_dir + (upper ? "MSGS/)" : "msgs/)");
		EXPECT_NE(joined(lines).find(make), std::string::npos) << joined(lines);
	}
}

/* A drop file copied from another node's directory: the door goes by the
 * drop file, so it is a note. */
TEST_F(CheckTest, NodeDirectoryNamedForAnotherNodeIsANote)
{
	DropSpec d = drop();
	d.node_num = "3";
	write_drop(d);
	std::vector<std::string> lines;
	EXPECT_EQ(check(&lines), 0) << joined(lines);
	EXPECT_EQ(count_starting(lines, "note: " + h.node_dir + "xtrn.dat: the node directory's name "
	                                "ends in 1, but line 8 gives node 3"), 1u) << joined(lines);
}

/* What the check names came from the tree and the environment: a title
 * sequence, a bell and a C1 byte in them are shown, never sent. */
TEST_F(CheckTest, BytesFromTheTreeAndTheEnvironmentAreShownVisibly)
{
	DropSpec d = drop();
	d.ctrl_dir = h.root + "\033]0;owned\007\233x/";
	write_drop(d);
	/* a C1 character in UTF-8 is two bytes there, and a byte from 0xa0 up
	 * another locale's letter */
	const struct { const char *lang, *log; } rows[] = {
		{ "LANG=C.UTF-8", "log^[[2J\\xc2\\x9b" },
		{ "LANG=C", "log^[[2J\302\\x9b" },
	};
	for (auto &r : rows) {
		std::vector<std::string> lines;
		EXPECT_EQ(check(&lines, {}, { r.lang, "QUILLET_LOG=" + h.root + "log\033[2J\302\233" }), 1);
		std::string all = joined(lines);
		EXPECT_EQ(all.find_first_of("\033\007\233"), std::string::npos) << r.lang << "\n" << all;
		EXPECT_NE(all.find("^[]0;owned^G\\x9bx/"), std::string::npos) << r.lang << "\n" << all;
		EXPECT_NE(all.find(r.log), std::string::npos) << r.lang << "\n" << all;
	}
}

/* The log turned off as an operator does it, and one that names what is
 * no file: the advice says what to do, whole. */
TEST_F(CheckTest, LogThatIsNoFile)
{
	const struct { const char *log; int code; std::string line; } rows[] = {
		{ "/dev/null", 0, "ok QUILLET_LOG: /dev/null: no log is kept" },
		{ "", 0, "ok QUILLET_LOG: set but empty: no log is kept" },
		{ "/dev/zero", 1, "problem: /dev/zero: a character device, not a regular file: the door "
		  "appends its log only to a regular file: name one in QUILLET_LOG, or set it to "
		  "/dev/null or empty for no log" },
	};
	for (auto &r : rows) {
		std::vector<std::string> lines;
		EXPECT_EQ(check(&lines, {}, { std::string("QUILLET_LOG=") + r.log }), r.code) << r.log;
		EXPECT_EQ(lines.empty() ? "" : lines.back(), r.line) << joined(lines);
	}
	mkdir((h.data_dir + "quillet.log").c_str(), 0777);
	std::vector<std::string> lines;
	EXPECT_EQ(check(&lines), 1);
	EXPECT_EQ(lines.empty() ? "" : lines.back(), "problem: " + h.data_dir + "quillet.log: a directory, "
	          "not a file: the door appends its log only to a regular file: remove it for the door "
	          "to create the log there, or name another file in QUILLET_LOG") << joined(lines);
}

/* A message directory that another Unix user of the group could not write
 * in is a note, not a problem: a host whose nodes all run as one user
 * serves its callers with it. */
TEST_F(CheckTest, UnsharedMessageDirectoryIsANote)
{
	const struct { const char *what; mode_t mode; const char *mask, *says; } rows[] = {
		{ "not group-writable", 02757, "002", "not group-writable" },
		{ "not set-group-ID", 0777, "002", "not set-group-ID" },
		{ "a umask that takes group write", 02777, "022", "the umask 0022 takes group write" },
	};
	for (auto &r : rows) {
		fresh();
		chmod(h.msgs_dir.c_str(), r.mode);
		std::vector<std::string> lines;
		EXPECT_EQ(check(&lines, {}, {}, r.mask), 0) << r.what;
		std::string all = joined(lines), lead = "note: " + msgs_path(*this) + ": ";
		EXPECT_EQ(count_starting(lines, "note: "), 1u) << r.what << "\n" << all;
		EXPECT_NE(all.find(lead + r.says), std::string::npos) << r.what << "\n" << all;
		EXPECT_EQ(count_starting(lines, "problem: "), 0u) << r.what << "\n" << all;
	}
}

TEST_F(CheckTest, RecordHeldByAnotherProgramIsAProblem)
{
	pid_t holder = hold_record(h.node_file, 1, 0);
	std::vector<std::string> lines;
	EXPECT_EQ(check(&lines), 1);
	reap(holder, true);
	EXPECT_EQ(count_starting(lines, "problem: " + h.node_file + ": node 1's record is locked"), 1u)
	    << joined(lines);
}

TEST(DoorCheck, UsageErrorsAndHelp)
{
	std::string help;
	EXPECT_EQ(pipe_run({ BIN, "--help" }, { "PATH=/usr/bin:/bin" }, &help), 0);
	EXPECT_NE(help.find("\n       quillet --check [-n NODEDIR] REASON-FILE [/D | FILESPEC]\n"), std::string::npos)
	    << help;
	for (std::vector<std::string> args : { std::vector<std::string>{ "--check" },
	                                       { "--check", "-n" } }) {
		args.insert(args.begin(), BIN);
		std::string out;
		EXPECT_EQ(pipe_run(args, { "PATH=/usr/bin:/bin" }, &out), 2) << args.back();
		EXPECT_EQ(out.rfind("quillet: ", 0), 0u) << out;
		/* the check's usage is the command line --help shows for it */
		size_t at = out.find("Usage: quillet --check");
		ASSERT_NE(at, std::string::npos) << out;
		std::string usage = out.substr(at + 7, out.find('\n', at) - at - 7);
		EXPECT_NE(help.find("\n       " + usage + "\n"), std::string::npos) << usage << "\n" << help;
	}
}
