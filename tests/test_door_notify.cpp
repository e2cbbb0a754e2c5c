/* quillet-notify, the door's notice sent from a script: the notice, the
 * marks and the log line are the door's own (each compared with a door
 * run's); every exit code with its line on standard error and nothing on
 * standard output unless asked; the shell's terminal left alone; and 32
 * commands at once beside a host's poller losing nothing. */
#include "doortest.h"

#include <fcntl.h>
#include <pwd.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

static const std::string NOTIFY = QUILLET_NOTIFY_BIN;

struct Notified {
	int code;
	std::string out, err;
};

/* Runs the command (prefix, such as a limit setter, before it) with the
 * door's environment and standard output and error apart, in files of
 * dir. */
static Notified run_notify(const std::string &dir, const std::vector<std::string> &env,
                           const std::vector<std::string> &args,
                           const std::vector<std::string> &prefix = {})
{
	std::vector<std::string> argv = prefix;
	argv.push_back(NOTIFY);
	argv.insert(argv.end(), args.begin(), args.end());
	std::string out = dir + "notify.out", err = dir + "notify.err";
	fflush(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		int in = open("/dev/null", O_RDONLY);
		int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
			_exit(126);
		std::vector<char *> a, v;
		for (auto &s : argv)
			a.push_back((char *)s.c_str());
		for (auto &s : env)
			v.push_back((char *)s.c_str());
		a.push_back(nullptr);
		v.push_back(nullptr);
		execve(a[0], a.data(), v.data());
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	Notified n = { WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out),
	               read_file(err) };
	unlink(out.c_str());
	unlink(err.c_str());
	return n;
}

/* how the log names this command and the Unix user running the tests */
static std::string sender(void)
{
	const struct passwd *pw = getpwuid(getuid());
	return "quillet-notify (Unix user " + (pw ? std::string(pw->pw_name) : std::to_string(getuid())) + ")";
}

struct NotifyTest : DoorTest {
	std::string log_file(void) const { return h.data_dir + "quillet.log"; }
	Notified notify(const std::vector<std::string> &args, const std::vector<std::string> &prefix = {})
	{
		return run_notify(h.root, door_env(h.node_dir), args, prefix);
	}
	/* the log's one line, undated; "" when there is none */
	std::string logged(void) const
	{
		std::string log = file_exists(log_file()) ? read_file(log_file()) : "";
		if (log.empty() || log.find('\n') != log.size() - 1)
			return log.empty() ? "" : "not one line: " + log;
		return undated(log.substr(0, log.size() - 1));
	}
	/* the host as it was: no message, no log, the fixture's marks */
	void fresh(void)
	{
		unlink(message_file().c_str());
		unlink(log_file().c_str());
		write_nodes(h.node_file, nodes());
	}
};

/* What the door leaves on the host after a run: the message file, the
 * marks of every node, the log line. */
struct Left {
	std::string message, line;
	std::vector<uint16_t> marks;
};

static Left left_on(const NotifyTest &t)
{
	Left l = { file_exists(t.message_file()) ? read_file(t.message_file()) : "", t.logged(), {} };
	for (int n = 1; n <= 5; n++)
		l.marks.push_back(t.misc(n) & MISC_SHORT_MSG);
	return l;
}

static std::vector<Step> other(const std::string &owner, const std::string &title, const std::string &text)
{
	std::vector<Step> s = answer("", owner + "\r", "o");
	s.push_back({ "Reason: ", title + "\r" });
	s.push_back({ "Explanation: ", text + "\r" });
	return s;
}

TEST_F(NotifyTest, LeavesWhatTheDoorLeaves)
{
	/* a title longer than a typed one, still within its menu row: the
	 * file's line is used whole */
	std::vector<std::string> lines = REASONS;
	lines[8] = "Uploaded to an area where it does not go";
	write_reasons(lines);
	const struct {
		const char *what;
		std::vector<Step> door;
		std::vector<std::string> args;
		int code;
	} rows[] = {
		{ "reason 5, its long title", answer("", "ugly uploader\r", "5"),
		  { "--user", "ugly uploader", "--file", "X", "--reason", "5", reasons }, 0 },
		{ "by number", answer("", "ugly uploader\r", "1"),
		  { "--user", "3", "--file", "X", "--reason", "1", reasons }, 0 },
		{ "capitalised as typed", other("UGLY uPLOADER", "data-LOSS_in.the  archive", "please READ the-rules"),
		  { "--user", "UGLY uPLOADER", "--file", "X", "--title", "data-LOSS_in.the  archive",
		    "--text", "please READ the-rules" }, 0 },
		{ "no text", other("ugly uploader", "spam", ""),
		  { "--file", "X", "--user", "ugly uploader", "--title", "spam" }, 0 },
		{ "not found", answer("", "nobody here\r", "1"),
		  { "--user", "nobody here", "--file", "X", "--reason", "1", reasons }, 1 },
	};
	const std::string door_who = "node 1, Sysop Sam: ", notify_who = "node 1, " + sender() + ": ";
	for (auto &r : rows) {
		fresh();
		EXPECT_EQ(run_door(*this, { reasons, "X" }, r.door), 1) << r.what;
		Left door = left_on(*this);
		ASSERT_EQ(door.line.rfind(door_who, 0), 0u) << r.what << ": " << door.line;
		fresh();
		write_file(h.node_dir + "intrvelm.dat", "0\r\n");   /* the door's, not the command's */
		Notified n = notify(r.args);
		EXPECT_EQ(n.code, r.code) << r.what;
		EXPECT_EQ(n.out, "") << r.what;
		if (r.code == 0) {
			EXPECT_EQ(n.err, "") << r.what;
		}
		Left sent = left_on(*this);
		EXPECT_EQ(sent.message, door.message) << r.what;
		EXPECT_EQ(sent.marks, door.marks) << r.what;
		EXPECT_EQ(sent.line, notify_who + door.line.substr(door_who.size())) << r.what;
		EXPECT_TRUE(file_exists(h.node_dir + "intrvelm.dat")) << r.what;
	}
	EXPECT_EQ(read_file(message_file()), "") << "not found, nothing written";
}

/* A number is named as the index names him, a name as the door's prompt
 * capitalises it; either finds the same user. */
TEST_F(NotifyTest, ByNumberTheIndexsName)
{
	write_file(h.name_file, name_index({ "Sysop Sam", "Alice Adams", "DJ McCoy" }));
	for (auto who : { "3", "dj mccoy" }) {
		fresh();
		Notified n = notify({ "--user", who, "--file", "X", "--title", "t" });
		EXPECT_EQ(n.code, 0) << who << n.err;
		std::string name = who == std::string("3") ? "DJ McCoy" : "Dj Mccoy";
		EXPECT_EQ(read_file(message_file()), notice(name, "X", "T", "")) << who;
		EXPECT_NE(logged().find("uploader \"" + name + "\" (user 3)"), std::string::npos) << logged();
	}
}

TEST_F(NotifyTest, ExitCodesAndWhatTheySay)
{
	const std::vector<node_t> offline = { in_use(1), node_t{}, node_t{}, node_t{}, node_t{} };
	const std::string USAGE = "Usage: quillet-notify [-n NODEDIR]", BY = "--user";
	const std::string title30(30, 'x'), text45(45, 'y');
	const std::string msgs = h.msgs_dir + "0003.msg";
	/* a message directory not there is named as the kit would create it */
	const std::string no_msgs = h.data_dir + "MSGS/0003.MSG";
	const struct {
		const char *what;
		std::vector<std::string> args;
		int code;
		std::string out, err;      /* err: its first line */
		bool logged;
	} rows[] = {
		{ "delivered", { BY, "3", "--file", "X", "--title", title30, "--text", text45 }, 0, "", "", true },
		{ "-v", { "-v", BY, "ugly uploader", "--file", "X", "--reason", "1", reasons }, 0,
		  "delivered to user 3 (Ugly Uploader), nodes 2 4 marked\n", "", true },
		{ "-v, nobody on line", { "-v", BY, "3", "--file", "X", "--title", "t" }, 0,
		  "delivered to user 3 (Ugly Uploader), waiting\n", "", true },
		{ "no such name", { BY, "ugly uploaders", "--file", "X", "--title", "t" }, 1, "",
		  "quillet-notify: no user \"ugly uploaders\" in " + h.name_file, true },
		{ "a deleted user", { BY, "4", "--file", "X", "--title", "t" }, 1, "",
		  "quillet-notify: user 4 is deleted in " + h.name_file, true },
		{ "a name with a C1 byte, shown visibly", { BY, "Mo\x9b" "2Jdem", "--file", "X", "--title", "t" }, 1, "",
		  "quillet-notify: no user \"Mo\\x9b2Jdem\" in " + h.name_file, true },
		{ "past the index", { BY, "7", "--file", "X", "--title", "t" }, 1, "",
		  "quillet-notify: no user 7 in " + h.name_file, true },
		{ "user 0", { BY, "0", "--file", "X", "--title", "t" }, 1, "",
		  "quillet-notify: no user 0 in " + h.name_file, true },
		{ "no message directory", { BY, "3", "--file", "X", "--title", "t" }, 3, "",
		  "quillet-notify: " + no_msgs + ": No such file or directory", true },
		{ "full disk", { BY, "3", "--file", "X", "--title", "t" }, 3, "",
		  "quillet-notify: " + msgs + ": File too large", true },
		{ "no drop file", { "-n", h.root, BY, "3", "--file", "X", "--title", "t" }, 3, "",
		  "quillet-notify: " + h.root + "XTRN.DAT: No such file or directory", false },
		{ "title too long", { BY, "3", "--file", "X", "--title", title30 + "x" }, 2, "",
		  "quillet-notify: --title: 31 characters, at most 30", false },
		{ "text too long", { BY, "3", "--file", "X", "--title", "t", "--text", text45 + "y" }, 2, "",
		  "quillet-notify: --text: 46 characters, at most 45", false },
		{ "name too long", { BY, std::string(31, 'n'), "--file", "X", "--title", "t" }, 2, "",
		  "quillet-notify: --user: 31 characters, at most 30", false },
		{ "a tab in the title", { BY, "3", "--file", "X", "--title", "a\tb" }, 2, "",
		  "quillet-notify: --title: a control character (^I) at character 2", false },
		{ "ESC in the text", { BY, "3", "--file", "X", "--title", "t", "--text", "\x1b[2J" }, 2, "",
		  "quillet-notify: --text: a control character (^[) at character 1", false },
		{ "a title sequence in the file", { BY, "3", "--file", "X\x1b]0;t\a", "--title", "t" }, 2, "",
		  "quillet-notify: --file: a control character (^[) at character 2", false },
		{ "a reason list file the check refuses", { BY, "3", "--file", "X", "--reason", "1", reasons }, 2,
		  "", "quillet-notify: " + reasons + ": line 3, reason 2's title, is blank: the menu and the "
		  "notice would show it empty; give each reason a title and a text, with no blank line "
		  "between them", false },
		{ "empty title", { BY, "3", "--file", "X", "--title", "" }, 2, "", "quillet-notify: --title is empty", false },
		{ "no user", { "--file", "X", "--title", "t" }, 2, "",
		  "quillet-notify: --user is missing: give the uploader's name or user number", false },
		{ "no reason", { BY, "3", "--file", "X" }, 2, "",
		  "quillet-notify: give --reason K with the reason list file, or --title", false },
		{ "reason 6", { BY, "3", "--file", "X", "--reason", "6", reasons }, 2, "",
		  "quillet-notify: --reason: K is a reason from 1 to 5, not '6'", false },
		{ "a reason that sets the title", { BY, "3", "--file", "X", "--reason", "\x1b]0;X\a", reasons }, 2,
		  "", "quillet-notify: --reason: K is a reason from 1 to 5, not '^[]0;X^G'", false },
		{ "no reason list file", { BY, "3", "--file", "X", "--reason", "1", h.root + "none.txt" }, 2, "",
		  "quillet-notify: the reason list file " + h.root + "none.txt: No such file or directory", false },
		{ "both reasons", { BY, "3", "--file", "X", "--reason", "1", reasons, "--title", "t" }, 2, "",
		  "quillet-notify: --reason and --title exclude each other: give one", false },
		{ "unknown option", { "--bogus", BY, "3" }, 2, "", "quillet-notify: unknown option '--bogus'", false },
		{ "a value missing", { BY, "3", "--file" }, 2, "", "quillet-notify: --file needs a value", false },
	};
	for (auto &r : rows) {
		std::string what = r.what;
		fresh();
		std::vector<std::string> prefix;
		if (what == "-v, nobody on line")
			write_nodes(h.node_file, offline);
		if (what == "no message directory")
			rename(h.msgs_dir.c_str(), (h.root + "gone").c_str());
		if (what == "a reason list file the check refuses") {
			std::vector<std::string> lines = REASONS;
			lines[2] = "";
			write_reasons(lines);
		}
		if (what == "full disk") {
			write_file(msgs, std::string(1000, 'o'));
			prefix = { "/usr/bin/prlimit", "--fsize=1050", "--" };
		}
		Notified n = notify(r.args, prefix);
		if (what == "no message directory")
			rename((h.root + "gone").c_str(), h.msgs_dir.c_str());
		write_reasons(REASONS);
		EXPECT_EQ(n.code, r.code) << what;
		EXPECT_EQ(n.out, r.out) << what;
		EXPECT_EQ(n.err.substr(0, n.err.find('\n')), r.err) << what;
		/* a wrong command line is followed by the synopsis, a wrong file not */
		bool usage = r.code == 2 && what != "a reason list file the check refuses";
		EXPECT_EQ(n.err.find(USAGE) != std::string::npos, usage) << what << ": " << n.err;
		EXPECT_EQ(!logged().empty(), r.logged) << what << ": " << logged();
		if (r.code != 0) {
			EXPECT_EQ(file_exists(msgs) ? read_file(msgs).size() : 0u, what == "full disk" ? 1000u : 0u) << what;
		}
	}
}

/* A node the uploader is on whose record another program holds through
 * every retry: the notice is written and waits for his next call there,
 * which the command (exit 4) and the log (the door's too) say, naming the
 * node and the file; never "delivered". */
TEST_F(NotifyTest, NodeLeftUnmarkedIsNotDelivered)
{
	const std::string waits = "node 2: its record is held by another program: the notice waits in "
	                          + message_file();
	pid_t holder = hold_record(h.node_file, 2, 0);
	Notified n = notify({ "-v", "--user", "3", "--file", "X", "--title", "t" });
	EXPECT_EQ(n.code, 4);
	EXPECT_EQ(n.err, "quillet-notify: " + waits + "\n");
	EXPECT_EQ(n.out, "written to user 3 (Ugly Uploader), node 4 marked\n");
	EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", "T", ""));
	EXPECT_NE(logged().find(": written, node 4 marked; " + waits), std::string::npos) << logged();

	fresh();
	EXPECT_EQ(run_door(*this, { reasons, "X" }, then_pause(answer("", "ugly uploader\r", "1"))), 1);
	EXPECT_NE(logged().find(": written, node 4 marked; " + waits), std::string::npos) << logged();
	reap(holder, true);
	EXPECT_EQ(misc(2), 0);
	EXPECT_EQ(misc(4), MISC_SHORT_MSG);
}

/* The arguments are the locale's text: under UTF-8 each character becomes
 * its code page 437 byte and counts one towards the limits, and one code
 * page 437 lacks is refused, shown as it is; elsewhere each byte is code
 * page 437 already. */
TEST_F(NotifyTest, ArgumentsAreTheLocalesText)
{
	std::string e30, e15;
	for (int i = 0; i < 30; i++)
		e30 += "\xc3\xa9";                  /* é */
	e15 = e30.substr(0, 30);
	const struct {
		const char *lang;
		std::string title;
		int code;
		std::string stored, err;
	} rows[] = {
		{ "LANG=C.UTF-8", e30, 0, std::string(30, '\x82'), "" },
		{ "LANG=C.UTF-8", "Caf\xc3\xa9 \xe2\x82\xac", 2, "",
		  "quillet-notify: --title: character 6, '\xe2\x82\xac', has no code page 437 form" },
		{ "LANG=C.UTF-8", "Caf\xc3", 2, "", "quillet-notify: --title: character 4 is no UTF-8 text (\\xc3)" },
		{ "LANG=C", e15, 0, e15, "" },
		{ "LANG=C", e30, 2, "", "quillet-notify: --title: 60 characters, at most 30" },
	};
	for (auto &r : rows) {
		fresh();
		std::vector<std::string> env = door_env(h.node_dir);
		env.push_back(r.lang);
		Notified n = run_notify(h.root, env, { "--user", "3", "--file", "X", "--title", r.title });
		EXPECT_EQ(n.code, r.code) << r.lang << " " << r.title;
		EXPECT_EQ(n.err.substr(0, n.err.find('\n')), r.err) << r.lang << " " << r.title;
		if (r.code == 0) {
			EXPECT_EQ(read_file(message_file()), notice("Ugly Uploader", "X", r.stored, "")) << r.title;
		}
	}
}

static termios settings(int fd)
{
	termios t = {};
	tcgetattr(fd, &t);
	return t;
}

static bool same_settings(const termios &a, const termios &b)
{
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
	       && a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

/* Started at a shell's terminal, the command leaves it as it is while it
 * runs and after, even where the kit has words for a caller (a message
 * file that is no file), and Ctrl-C there ends it as the shell's others. */
TEST_F(NotifyTest, LeavesTheTerminalAlone)
{
	int master, slave;
	ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
	const termios fresh_pty = settings(slave);
	close(master);
	close(slave);
	const std::vector<std::string> args = { "--user", "3", "--file", "X", "--title", "t" };
	std::vector<std::string> argv = { NOTIFY };
	argv.insert(argv.end(), args.begin(), args.end());

	make_dirs(message_file());
	Pty p = pty_spawn(argv, door_env(h.node_dir));
	EXPECT_EQ(pty_wait_exit(p), 3);
	EXPECT_EQ(p.output, "quillet-notify: " + message_file() + ": Is a directory\r\n");
	EXPECT_TRUE(same_settings(settings(p.fd), fresh_pty));
	pty_close(p);
	rm_rf(message_file());

	/* held, so that it waits for the file at the terminal */
	write_file(message_file(), "");
	pid_t holder = hold_file(message_file(), LOCK_EX, 0);
	p = pty_spawn(argv, door_env(h.node_dir));
	pty_drain(p, 300);
	EXPECT_TRUE(same_settings(settings(p.fd), fresh_pty));
	pty_send(p, "\x03");
	EXPECT_EQ(pty_wait_exit(p, 1000), 128 + SIGINT);
	pty_close(p);
	reap(holder, true);
	EXPECT_EQ(read_file(message_file()), "");
}

/* A batch of rejected files: 32 commands at once, one uploader on two
 * nodes, the host's poller showing and emptying his file meanwhile. */
TEST(NotifyCrowd, ThirtyTwoAtOnceLoseNothing)
{
	expect_nothing_lost(crowd_notify(NOTIFY, 32), 32);
}
