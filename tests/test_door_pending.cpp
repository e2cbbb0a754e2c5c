/* quillet-pending, the operator's view of what waits, through a pseudo-
 * terminal or a pipe against a test host tree: the users with text and
 * their marks, node messages, a file another program holds, --show in
 * colour and on a plain terminal, callers' bytes and names that must not
 * act on the operator's terminal, message files that are symbolic links,
 * the line ends, errors and exit codes of a shell tool; and the tree is
 * left exactly as it was. */
#include "doortest.h"

#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <map>

static const std::string PENDING = QUILLET_PENDING_BIN;

struct PendingTest : DoorTest {
	std::string two_notices;
	void SetUp() override
	{
		DoorTest::SetUp();
		two_notices = notice("Ugly Uploader", "A.ZIP", "Corrupt", "It fails its test")
		              + notice("Ugly Uploader", "B.ZIP", "Duplicate", "Already here");
		write_file(message_file(), two_notices);
		write_file(h.msgs_dir + "0002.msg", "hello\r\n");
		write_file(h.msgs_dir + "0005.msg", "");             /* empty: nothing waits */
		write_file(h.msgs_dir + "n003.msg", "\001hNode text\r\n");
		write_file(h.msgs_dir + "7.msg", "not the kit's name");
		write_file(h.msgs_dir + "00002.msg", "nor this");
		node_t sysop = in_use(1, ACTION_EXTERNAL_PROGRAM, MISC_NODE_MSG);
		node_t uploader = in_use(UPLOADER, ACTION_MAIN_MENU, MISC_SHORT_MSG);
		node_t hidden = uploader;
		hidden.status = NODE_IN_USE_HIDDEN;
		node_t stale = in_use(6, ACTION_MAIN_MENU, MISC_SHORT_MSG);  /* a mark with no text */
		write_nodes(h.node_file, { sysop, uploader, node_t{}, hidden, stale });
	}
	/* every file of the tree with its bytes */
	std::map<std::string, std::string> tree(void) const
	{
		std::map<std::string, std::string> files;
		for (auto &f : { h.node_file, h.name_file, h.node_dir + "xtrn.dat", message_file(),
		                 h.msgs_dir + "0002.msg", h.msgs_dir + "0005.msg", h.msgs_dir + "n003.msg" })
			files[f] = read_file(f);
		return files;
	}
	/* on a pty, or with its output on a pipe when on_pipe is set */
	int pending(const std::vector<std::string> &args, std::string *out,
	            const std::vector<std::string> &env = { "LANG=C.UTF-8", "TERM=xterm" },
	            bool on_pipe = false)
	{
		std::vector<std::string> argv = { PENDING };
		argv.insert(argv.end(), args.begin(), args.end());
		std::vector<std::string> e = { "PATH=/usr/bin:/bin" };
		e.insert(e.end(), env.begin(), env.end());
		if (on_pipe)
			return pipe_run(argv, e, out, 8000);
		Pty p = pty_spawn(argv, e);
		int code = pty_wait_exit(p, 8000);
		*out = p.output;
		pty_close(p);
		return code;
	}
};

TEST_F(PendingTest, ListsTextsMarksAndNodeMessages)
{
	auto before = tree();
	std::string out;
	EXPECT_EQ(pending({ "-n", h.node_dir }, &out), 0);
	const std::string bytes = std::to_string(two_notices.size());
	EXPECT_EQ(out,
	          "Short messages in " + h.msgs_dir + ":\r\n"
	          " user  name                       bytes  notices  marked on nodes\r\n"
	          "    2  Alice Adams                    7        0  -\r\n"
	          "    3  Ugly Uploader                " + bytes + "        2  2 4\r\n"
	          "    6  Lonnie Longname                0        0  5\r\n"
	          "Node messages in " + h.msgs_dir + ":\r\n"
	          " node  bytes  marked\r\n"
	          "    1      0  yes\r\n"
	          "    3     13  no\r\n");
	EXPECT_EQ(tree(), before);

	/* the same lines on a pipe, ended in LF as a shell tool's */
	EXPECT_EQ(pending({ "-n", h.node_dir }, &out, { "LANG=C.UTF-8" }, true), 0);
	EXPECT_EQ(out,
	          "Short messages in " + h.msgs_dir + ":\n"
	          " user  name                       bytes  notices  marked on nodes\n"
	          "    2  Alice Adams                    7        0  -\n"
	          "    3  Ugly Uploader                " + bytes + "        2  2 4\n"
	          "    6  Lonnie Longname                0        0  5\n"
	          "Node messages in " + h.msgs_dir + ":\n"
	          " node  bytes  marked\n"
	          "    1      0  yes\n"
	          "    3     13  no\n");

	/* VELMNODE when no -n is given; nothing waiting at all */
	for (auto &f : { message_file(), h.msgs_dir + "0002.msg", h.msgs_dir + "n003.msg" })
		unlink(f.c_str());
	write_nodes(h.node_file, nodes());
	EXPECT_EQ(pending({}, &out, { "VELMNODE=" + h.node_dir }), 0);
	EXPECT_EQ(out, "No short message is waiting.\r\nNo node message is waiting.\r\n");
}

TEST_F(PendingTest, NameColumnIsAsWideAsTheIndex)
{
	write_file(h.name_file, name_index({ "Sysop Sam", "Alice Adams", "Ugly Uploader" }, 30));
	unlink((h.msgs_dir + "n003.msg").c_str());
	write_nodes(h.node_file, nodes());
	std::string out;
	EXPECT_EQ(pending({ "-n", h.node_dir }, &out), 0);
	EXPECT_NE(out.find(" user  name                            bytes  notices"), std::string::npos) << out;
	EXPECT_NE(out.find("    2  Alice Adams                         7        0  -\r\n"), std::string::npos);
}

TEST_F(PendingTest, HeldFileIsWaitedForThenShownUnread)
{
	auto before = tree();
	pid_t reader = hold_file(message_file(), LOCK_SH, 0);      /* another reader: no wait */
	pid_t writer = hold_file(h.msgs_dir + "0002.msg", LOCK_EX, 0);
	const std::string held = "quillet-pending: " + h.msgs_dir + "0002.msg: held by another program\r\n";
	std::string out;
	EXPECT_EQ(pending({ "-n", h.node_dir }, &out), 1);
	EXPECT_EQ(out.find(held + "Short messages in "), 0u) << out;
	EXPECT_NE(out.find("    2  Alice Adams                    7        ?  -\r\n"), std::string::npos);
	EXPECT_NE(out.find("        2  2 4\r\n"), std::string::npos);
	EXPECT_EQ(pending({ "-n", h.node_dir, "--show", "2" }, &out), 1);
	EXPECT_EQ(out, held);
	reap(reader, true);
	reap(writer, true);
	EXPECT_EQ(tree(), before);
}

TEST_F(PendingTest, NodeRecordThatCannotBeRead)
{
	write_nodes(h.node_file, { nodes()[0], nodes()[1], nodes()[2] });   /* the drop file says 4 */
	std::string out;
	EXPECT_EQ(pending({ "-n", h.node_dir }, &out, { "LANG=C" }, true), 1);
	EXPECT_EQ(out.find("quillet-pending: " + h.node_file + ": no record for node 4: the file holds 3\n"), 0u)
	        << out;
	EXPECT_NE(out.find("    3  Ugly Uploader"), std::string::npos) << out;
}

TEST_F(PendingTest, ShowInColourAndPlain)
{
	write_file(message_file(), notice("Ugly Uploader", "X", "M\x81ll", "gone")
	                           + "\001SPolled?\001P\001.\r\n");
	auto before = tree();
	const struct { std::vector<std::string> env; std::string title; bool colour; } rows[] = {
		{ { "LANG=C.UTF-8", "TERM=xterm" }, "M\xc3\xbcll", true },
		{ { "LANG=C", "TERM=xterm" }, "M\\x81ll", true },
		{ { "LANG=C.UTF-8", "TERM=dumb" }, "M\xc3\xbcll", false },
		{ { "LANG=C.UTF-8" }, "M\xc3\xbcll", false },
	};
	for (auto &r : rows) {
		for (const char *who : { "3", "ugly UPLOADER" }) {
			std::string out;
			EXPECT_EQ(pending({ "--show", who, "-n", h.node_dir }, &out, r.env), 0) << who;
			std::string plain = "Ugly Uploader: Your file(s) X have been removed because:\r\r\n[" + r.title
			                    + "] - gone\r\r\n^ASPolled?^AP^A.\r\r\n";
			if (r.colour) {
				EXPECT_EQ(out.find("\x1b[1mUgly Uploader\x1b[34m: \x1b[0m\x1b[36mYour file(s) "), 0u) << out;
				EXPECT_NE(out.find("\x1b[44m\x1b[37m" + r.title), std::string::npos) << out;
				EXPECT_TRUE(ends_with(out, "^ASPolled?^AP^A.\r\r\n\x1b[0m")) << out;
			} else {
				EXPECT_EQ(out, plain);
			}
		}
	}
	EXPECT_EQ(tree(), before);                 /* the poll code took nothing */
}

TEST_F(PendingTest, ShowWithNothingOrNobody)
{
	const struct { const char *who; int code; std::string out; } rows[] = {
		{ "Carol Cole", 0, "Nothing is waiting for Carol Cole (user 5).\r\n" },
		{ "6", 0, "Nothing is waiting for Lonnie Longname (user 6).\r\n" },
		{ "Nobody Here", 1, "quillet-pending: Nobody Here is not in the user index\r\n" },
		{ "7", 1, "quillet-pending: user 7 is not in the user index\r\n" },
		{ "0", 1, "quillet-pending: user 0 is not in the user index\r\n" },
	};
	for (auto &r : rows) {
		std::string out;
		EXPECT_EQ(pending({ "-n", h.node_dir, "--show", r.who }, &out), r.code) << r.who;
		EXPECT_EQ(out, r.out);
	}
}

/* stdout and stderr apart, as a shell sees them: out on a pipe, the
 * errors in a file */
static int pending_apart(const std::vector<std::string> &args, std::string *out, std::string *err)
{
	std::string errors = make_temp_dir() + "/stderr";
	std::vector<std::string> argv = { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + errors, PENDING };
	argv.insert(argv.end(), args.begin(), args.end());
	int code = pipe_run(argv, { "PATH=/usr/bin:/bin", "LANG=C" }, out, 8000);
	*err = read_file(errors);
	rm_rf(errors.substr(0, errors.rfind('/')));
	return code;
}

TEST_F(PendingTest, ErrorsGoToStandardError)
{
	pid_t writer = hold_file(h.msgs_dir + "0002.msg", LOCK_EX, 0);
	const struct { std::vector<std::string> args; int code; std::string out_start, err; } rows[] = {
		{ { "-n", h.node_dir }, 1, "Short messages in ",
		  "quillet-pending: " + h.msgs_dir + "0002.msg: held by another program\n" },
		{ { "-n", h.node_dir, "--show", "9" }, 1, "", "quillet-pending: user 9 is not in the user index\n" },
		{ { "-n", "/nonexist/" }, 1, "", "quillet-pending: /nonexist/xtrn.dat: No such file or directory\n" },
		{ { "-n", h.root }, 1, "", "quillet-pending: " + h.root + "xtrn.dat: No such file or directory\n" },
	};
	for (auto &r : rows) {
		std::string out, err;
		EXPECT_EQ(pending_apart(r.args, &out, &err), r.code) << r.args[1];
		EXPECT_EQ(out.rfind(r.out_start, 0), 0u) << out;
		EXPECT_EQ(err, r.err);
	}
	reap(writer, true);
	/* a drop file that is a directory, and one that cannot be read */
	std::string drop = h.node_dir + "xtrn.dat", saved = read_file(drop);
	unlink(drop.c_str());
	mkdir(drop.c_str(), 0755);
	std::string out, err;
	EXPECT_EQ(pending_apart({ "-n", h.node_dir }, &out, &err), 1);
	EXPECT_EQ(err, "quillet-pending: " + drop + ": not a regular file\n");
	rmdir(drop.c_str());
	write_file(drop, saved);
	rm_rf(h.msgs_dir);
	EXPECT_EQ(pending_apart({ "-n", h.node_dir }, &out, &err), 1);
	EXPECT_EQ(err, "quillet-pending: " + h.msgs_dir + ": No such file or directory\n");
}

TEST_F(PendingTest, CommandLine)
{
	const struct { std::vector<std::string> args; int code; std::string start; } rows[] = {
		{ {}, 2, "quillet-pending: give the node directory with -n or in VELMNODE\r\nUsage: " },
		{ { "-n" }, 2, "quillet-pending: -n needs a directory\r\nUsage: " },
		{ { "-n", "" }, 2, "quillet-pending: -n needs a directory\r\n" },
		{ { "-n", h.node_dir, "--show" }, 2, "quillet-pending: --show needs a user\r\n" },
		{ { "--bogus" }, 2, "quillet-pending: unknown option '--bogus'\r\nUsage: " },
		{ { "--\x1b]0;x\a" }, 2, "quillet-pending: unknown option '--^[]0;x^G'\r\nUsage: " },
		{ { "-n", h.node_dir, "extra" }, 2, "quillet-pending: unexpected argument 'extra'\r\n" },
		{ { "--help" }, 0, "Usage: quillet-pending [-n NODEDIR] [--show USER]\r\n" },
		{ { "-n", "/tmp/nowhere/" }, 1, "quillet-pending: /tmp/nowhere/xtrn.dat: No such file or directory\r\n" },
		{ { "--version" }, 0, "quillet-pending 1.1\r\nPUMO door kit 2.32\r\n" },
	};
	for (auto &r : rows) {
		std::string out;
		EXPECT_EQ(pending(r.args, &out, {}), r.code) << out;
		EXPECT_EQ(out.rfind(r.start, 0), 0u) << out;
	}
}

/* Where the operator looks: his terminal or a pipe, the locale, TERM, and
 * so whether colours may be sent and code page 437 becomes UTF-8. */
struct Where {
	const char *what;
	bool on_pipe;
	std::vector<std::string> env;
	bool colour, utf8;
};
static const Where WHERE[] = {
	{ "pty, xterm, UTF-8", false, { "LANG=C.UTF-8", "TERM=xterm" }, true, true },
	{ "pty, xterm, UTF-8, the kit's too", false,
	  { "LANG=C.UTF-8", "TERM=xterm", "PUMO_CHARSET=utf-8" }, true, true },
	{ "pty, xterm, C", false, { "LANG=C", "TERM=xterm" }, true, false },
	{ "pty, dumb, C", false, { "LANG=C", "TERM=dumb" }, false, false },
	{ "pipe, xterm, UTF-8", true, { "LANG=C.UTF-8", "TERM=xterm" }, false, true },
	{ "pipe, xterm, C", true, { "LANG=C", "TERM=xterm" }, false, false },
};

/* Bytes a caller can leave in a message file or a name, each of which a
 * terminal would act on, and how the operator is to see them: in the C
 * locale, and in a UTF-8 one where that differs. */
struct Hostile {
	std::string bytes, shown, shown_utf8;
};
static const Hostile HOSTILE[] = {
	{ "\x1b]52;c;SGVsbG8=\x07", "^[]52;c;SGVsbG8=^G", "" },         /* clipboard write */
	{ "\x1b]0;pwned\x07", "^[]0;pwned^G", "" },                      /* window title */
	{ "\x1b[6n", "^[[6n", "" },                  /* its answer is typed into the shell */
	{ "\x1bP$q m\x1b\\", "^[P$q m^[\\", "" },                        /* DCS query */
	{ "\x05", "^E", "" },                                             /* answerback */
	{ "\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\", "^[]8;;http://x/^[\\link^[]8;;^[\\", "" },
	{ "\x1b" "c", "^[c", "" },                                        /* full reset */
	{ "\x1b[2J", "^[[2J", "" },
	{ "\x9b" "6n", "\\x9b6n", "\xc2\xa2" "6n" },              /* 8-bit CSI; cp437's cent */
	{ std::string("a\0b", 3), "a^@b", "" },
	{ "\x7f\b\t\a", "^?^H^I^G", "" },
	/* clear screen, poll, pause, a wait, cursor moves, end of text */
	{ "\001L\001S\001P\001,\001]\001<\001Z", "^AL^AS^AP^A,^A]^A<^AZ", "" },
	{ "\001\x9b", "^A\\x9b", "^A\xc2\xa2" },                          /* cursor right */
};

static std::string shown_in(const Where &w, const std::string &shown, const std::string &utf8)
{
	return w.utf8 && !utf8.empty() ? utf8 : shown;
}

/* The bytes the program wrote, as far as the output shows them, after
 * checking that none would act on the terminal: each escape sequence is a
 * colour (ESC [ digits and semicolons m), and there is none without colour;
 * there is no C1 control, as a byte in the C locale or as a UTF-8
 * character in a UTF-8 one, nor any byte 0x9B (no fixture here holds a
 * character whose UTF-8 form has one).  The colours are taken out; the
 * line ends are left as they came. */
static std::string written(const std::string &out, const Where &w)
{
	std::string text;
	for (size_t i = 0; i < out.size(); i++) {
		unsigned char c = (unsigned char)out[i], next = i + 1 < out.size() ? (unsigned char)out[i + 1] : 0;
		if (c == 0x1b) {
			size_t end = out.find_first_not_of("0123456789;", i + 2);
			bool colour = w.colour && next == '[' && end != std::string::npos && out[end] == 'm';
			EXPECT_TRUE(colour) << w.what << ": " << out.substr(i, 16);
			if (colour) {
				i = end;
				continue;
			}
		}
		bool c1 = w.utf8 ? c == 0xc2 && next >= 0x80 && next < 0xa0 : c >= 0x80 && c < 0xa0;
		EXPECT_FALSE(c1 || c == 0x9b) << w.what << ": C1 at " << i << " in " << out;
		text += (char)c;
	}
	return text;
}

/* a line end as the operator gets it: the kit's CR LF for each LF of the
 * text on a terminal, the text's CR LF as a LF on a pipe */
static std::string eol(const Where &w, const char *text_eol)
{
	return w.on_pipe ? "\n" : strcmp(text_eol, "\r\n") ? "\r\n" : "\r\r\n";
}

TEST_F(PendingTest, ShowsHostileBytesVisibly)
{
	for (auto &w : WHERE) {
		std::string file = "\001r\001hred\001n\r\n", expected = "red" + eol(w, "\r\n");
		for (auto &x : HOSTILE) {
			file += x.bytes + "\r\n";
			expected += shown_in(w, x.shown, x.shown_utf8) + eol(w, "\r\n");
		}
		write_file(message_file(), file + "end\001");
		std::string out;
		EXPECT_EQ(pending({ "-n", h.node_dir, "--show", "3" }, &out, w.env, w.on_pipe), 0) << w.what;
		EXPECT_EQ(written(out, w), expected + "end^A") << w.what;
		if (w.colour) {
			EXPECT_EQ(out.find("\x1b[31m\x1b[1mred\x1b[0m"), 0u) << w.what << ": " << out;
		}
	}
}

/* its width on the screen: one column a character */
static int columns(const std::string &s)
{
	return (int)std::count_if(s.begin(), s.end(), [](char c) { return ((unsigned char)c & 0xc0) != 0x80; });
}

TEST_F(PendingTest, ListsHostileNamesVisibly)
{
	/* users 7 on: each hostile piece that a name field holds, with a
	 * message; the last one with none */
	std::vector<std::string> names = { "Sysop Sam", "Alice Adams", "Ugly Uploader", "",
	                                   "Carol Cole", "Lonnie Longname" };
	std::vector<const Hostile *> listed;
	for (auto &x : HOSTILE)
		if (x.bytes.size() <= 25 && x.bytes.find('\0') == std::string::npos) {
			listed.push_back(&x);
			names.push_back(x.bytes);
			char file[16];
			snprintf(file, sizeof file, "%04zu.msg", names.size());
			write_file(h.msgs_dir + file, "hi\r\n");
		}
	names.push_back("\001hLoud\x1b[6n");
	const std::string idle = std::to_string(names.size());
	write_file(h.name_file, name_index(names));
	for (auto &w : WHERE) {
		std::string out;
		EXPECT_EQ(pending({ "-n", h.node_dir }, &out, w.env, w.on_pipe), 0) << w.what;
		std::string text = written(out, w);
		for (size_t i = 0; i < listed.size(); i++) {
			std::string user = std::to_string(7 + i), name = shown_in(w, listed[i]->shown, listed[i]->shown_utf8);
			std::string row = std::string(5 - user.size(), ' ') + user + "  " + name
			                  + std::string((size_t)(25 - columns(name)), ' ') + "      4        0  -"
			                  + eol(w, "\n");
			EXPECT_NE(text.find(row), std::string::npos) << w.what << ": no " << row << " in\n" << text;
		}
		EXPECT_EQ(pending({ "-n", h.node_dir, "--show", idle }, &out, w.env, w.on_pipe), 0) << w.what;
		EXPECT_EQ(written(out, w), "Nothing is waiting for ^AhLoud^[[6n (user " + idle + ")." + eol(w, "\n"));
		EXPECT_EQ(pending({ "-n", h.node_dir, "--show", "\x1b]0;who\x07" }, &out, w.env, w.on_pipe), 1);
		EXPECT_EQ(written(out, w), "quillet-pending: ^[]0;who^G is not in the user index" + eol(w, "\n"));
	}
}

TEST_F(PendingTest, LinkedMessageFilesAreListedNotFollowed)
{
	/* a file outside the tree with notices in it, held by another program:
	 * read, it would be counted or waited for */
	std::string outside = make_temp_dir(), target = outside + "/target";
	write_file(target, two_notices + "SECRET\r\n");
	pid_t holder = hold_file(target, LOCK_EX, 0);
	unlink((h.msgs_dir + "0002.msg").c_str());
	ASSERT_EQ(symlink(target.c_str(), (h.msgs_dir + "0002.msg").c_str()), 0);
	ASSERT_EQ(symlink((outside + "/none").c_str(), (h.msgs_dir + "0006.msg").c_str()), 0);
	ASSERT_EQ(symlink(target.c_str(), (h.msgs_dir + "n002.msg").c_str()), 0);
	auto before = tree();
	std::string out;
	EXPECT_EQ(pending({ "-n", h.node_dir }, &out), 0);
	EXPECT_EQ(out,
	          "Short messages in " + h.msgs_dir + ":\r\n"
	          " user  name                       bytes  notices  marked on nodes\r\n"
	          "    2  Alice Adams                 link        -  -\r\n"
	          "    3  Ugly Uploader                " + std::to_string(two_notices.size()) + "        2  2 4\r\n"
	          "    6  Lonnie Longname             link        -  5\r\n"
	          "Node messages in " + h.msgs_dir + ":\r\n"
	          " node  bytes  marked\r\n"
	          "    1      0  yes\r\n"
	          "    2   link  no\r\n"
	          "    3     13  no\r\n");
	for (const char *user : { "2", "Lonnie Longname" }) {
		EXPECT_EQ(pending({ "-n", h.node_dir, "--show", user }, &out), 1) << user;
		std::string file = h.msgs_dir + (user[0] == '2' ? "0002.msg" : "0006.msg");
		EXPECT_EQ(out, "quillet-pending: " + file + " is a symbolic link: not followed\r\n");
	}
	reap(holder, true);
	EXPECT_EQ(read_file(target), two_notices + "SECRET\r\n");
	EXPECT_EQ(tree(), before);
	rm_rf(outside);
}
