/* The session from the drop files of the other hosts (DOOR32.SYS, DOOR.SYS,
 * DORINFOx.DEF): the globals each fills and those it leaves, the kind told
 * by the name or by the shape, the lines refused, the files refused before
 * anything could wait on them, the caller's line on a socket the host
 * hands over, and what a host that keeps no node file, user index or
 * message files leaves of the operations on them. */
#include "harness.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using Writer = std::vector<std::string> (*)(const CallerSpec &);

struct DropFormTest : KitTest {
	std::string dir = make_temp_dir();
	void TearDown() override { rm_rf(dir); }
	std::string put(const std::string &name, const std::vector<std::string> &lines,
	                const char *eol = "\r\n")
	{
		write_file(dir + name, join_lines(lines, eol));
		return dir + name;
	}
	int load(const std::string &path)
	{
		return run_exit([&] { initdata_from(path.c_str()); });
	}
	/* the message of a load refused, for the file at path */
	std::string refusal(const std::string &path, const std::string &why)
	{
		return "Can't use " + path + ": " + why + "\r\n";
	}
};

/* A caller every line of whom differs from the kit's defaults. */
static CallerSpec jane(void)
{
	CallerSpec c;
	c.alias = "Jane Doe";
	c.realname = "Janet Doe";
	c.number = "7";
	c.level = "42";
	c.minutes = "30";
	c.seconds = "1790";
	c.rows = "30";
	c.node = "3";
	c.sys_name = "Harbour BBS";
	c.sysop = "Sam Sysop";
	c.birth = "01/02/03";
	c.rate = "19200";
	return c;
}

/* globals no line of any of the files has a place for, and those only
 * some have, set before the load: each must come out as it went in unless
 * its file fills it */
static void globals_before(void)
{
	user_number = 4321;
	snprintf(sys_name, sizeof sys_name, "Before");
	snprintf(sys_op, sizeof sys_op, "Before");
	snprintf(user_location, sizeof user_location, "Before");
	snprintf(user_phone, sizeof user_phone, "Before");
	snprintf(user_birth, sizeof user_birth, "Before");
	snprintf(sys_guru, sizeof sys_guru, "Guru");
	snprintf(ctrl_dir, sizeof ctrl_dir, "/ctrl/");
	snprintf(user_flags1, sizeof user_flags1, "XY");
	com_port = 9;
	user_cdt = 77;
	sys_nodes = 9;
}

TEST_F(DropFormTest, EachFileFillsTheGlobalsItHasLinesFor)
{
	const struct {
		const char *file;
		Writer lines;
		const char *name, *realname;
		int number, time, rows;
		const char *sysname, *sysop, *location, *phone, *birth;
		int port;
	} rows[] = {
		{ "door32.sys", door32_lines, "Jane Doe", "Janet Doe", 7, 1800, 24,
		  "Before", "Before", "Before", "Before", "Before", 9 },
		{ "DOOR.SYS", doorsys_lines, "Jane Doe", "Janet Doe", 7, 1790, 30,
		  "Before", "Sam Sysop", "Springfield", "555-123-4567", "01/02/03", 0 },
		{ "Dorinfo3.def", dorinfo_lines, "Jane Doe", "Jane Doe", 4321, 1800, 24,
		  "Harbour BBS", "Sam Sysop", "Springfield", "Before", "Before", 0 },
	};
	for (auto &r : rows) {
		for (const char *eol : { "\r\n", "\n" }) {
			SCOPED_TRACE(std::string(r.file) + (eol[0] == '\r' ? " CR LF" : " LF"));
			session_begin();
			globals_before();
			ASSERT_EQ(load(put(r.file, r.lines(jane()), eol)), -1) << out();
			EXPECT_STREQ(user_name, r.name);
			EXPECT_STREQ(user_realname, r.realname);
			EXPECT_EQ(user_number, r.number);
			EXPECT_EQ(user_level, 42);
			EXPECT_EQ(timeleft, r.time);
			EXPECT_EQ(user_misc, 3);
			EXPECT_EQ(user_rows, r.rows);
			EXPECT_EQ(node_num, 3);
			EXPECT_EQ(com_rate, 19200u);
			EXPECT_EQ(com_port, r.port);
			EXPECT_STREQ(sys_name, r.sysname);
			EXPECT_STREQ(sys_op, r.sysop);
			EXPECT_STREQ(user_location, r.location);
			EXPECT_STREQ(user_phone, r.phone);
			EXPECT_STREQ(user_birth, r.birth);
			/* no line has a place for these */
			EXPECT_STREQ(sys_guru, "Guru");
			EXPECT_STREQ(ctrl_dir, "/ctrl/");
			EXPECT_STREQ(data_dir, "");
			EXPECT_STREQ(user_flags1, "XY");
			EXPECT_EQ(user_cdt, 77u);
			EXPECT_EQ(sys_nodes, 9);
			/* the start-up of initdata, without its host's files */
			EXPECT_EQ(starttime, plat_time());
			EXPECT_EQ(sec_warn, 180);
			EXPECT_EQ(sec_timeout, 300);
			EXPECT_EQ(curatr, 7);
			EXPECT_EQ(out(), "\x1b[0m");
			EXPECT_EQ(host_files(), 0);
			EXPECT_EQ(nodefile, -1);
		}
	}
}

/* A file of another name is told by its shape; DORINFOx.DEF's node is
 * then nowhere, and node_num keeps its value. */
TEST_F(DropFormTest, KindOfAnotherNameIsToldByItsShape)
{
	const struct { Writer lines; int time, node; } known[] = {
		{ door32_lines, 1800, 3 }, { doorsys_lines, 1790, 3 }, { dorinfo_lines, 1800, 0 },
	};
	for (auto &k : known) {
		session_begin();
		ASSERT_EQ(load(put("drop.txt", k.lines(jane()))), -1) << out();
		EXPECT_STREQ(user_name, "Jane Doe");
		EXPECT_EQ(timeleft, k.time);
		EXPECT_EQ(node_num, k.node);
	}
	std::vector<std::string> door32 = door32_lines(jane()), doorsys = doorsys_lines(jane());
	std::vector<std::string> unknown[] = {
		{ "Hello", "World" },
		{ door32.begin(), door32.end() - 1 },                    /* 10 lines */
		{ doorsys.begin(), doorsys.begin() + 19 },               /* 19 lines */
	};
	unknown[0].resize(11, "x");
	for (auto &lines : unknown) {
		session_begin();
		std::string path = put("drop.txt", lines);
		EXPECT_EQ(load(path), 1);
		EXPECT_EQ(out(), refusal(path, "it is none of the drop files a door is given (DOOR32.SYS, "
		                               "DOOR.SYS, DORINFOx.DEF, XTRN.DAT)"));
	}
}

TEST_F(DropFormTest, LineMissingOrOutOfItsRangeIsRefused)
{
	const struct { const char *file; Writer lines; int line; const char *given, *why; } rows[] = {
		{ "door32.sys", door32_lines, 1, "3", "line 1 gives \"3\", which is not the comm type (0 local, 1 serial, 2 telnet)" },
		{ "door32.sys", door32_lines, 5, "0", "line 5 gives \"0\", which is not the user's record number" },
		{ "door32.sys", door32_lines, 8, "-1", "line 8 gives \"-1\", which is not the security level" },
		{ "door32.sys", door32_lines, 8, "256", "line 8 gives \"256\", which is not the security level" },
		{ "door32.sys", door32_lines, 9, "ten", "line 9 gives \"ten\", which is not the minutes left" },
		{ "door32.sys", door32_lines, 10, "5", "line 10 gives \"5\", which is not the emulation (0 ASCII to 4)" },
		{ "door32.sys", door32_lines, 11, "0", "line 11 gives \"0\", which is not the node number" },
		{ "door32.sys", door32_lines, 11, "12 3", "line 11 gives \"12 3\", which is not the node number" },
		{ "door32.sys", door32_lines, 11, "\x1b]0;x\a", "line 11 gives \"^[]0;x^G\", which is not the node number" },
		{ "door32.sys", door32_lines, 11, nullptr, "it ends before line 11 (the node number)" },
		{ "door32.sys", door32_lines, 1, "1", "line 1 gives comm type 1, a serial line: there is no modem "
		  "here (a host on Linux gives 0, local, or 2, a socket)" },
		{ "door.sys", doorsys_lines, 1, "LPT1:", "line 1 gives \"LPT1:\", which is not the port (COM0: local)" },
		{ "door.sys", doorsys_lines, 4, "", "line 4 gives \"\", which is not the node number" },
		{ "door.sys", doorsys_lines, 20, "XX", "line 20 gives \"XX\", which is not the graphics (GR, NG or 7E)" },
		{ "door.sys", doorsys_lines, 21, "-5", "line 21 gives \"-5\", which is not the screen length" },
		{ "door.sys", doorsys_lines, 20, nullptr, "it ends before line 20 (the graphics (GR, NG or 7E))" },
		{ "dorinfo1.def", dorinfo_lines, 5, "fast", "line 5 gives \"fast\", which is not the rate (38400 BAUD,N,8,1)" },
		{ "dorinfo1.def", dorinfo_lines, 10, "3", "line 10 gives \"3\", which is not the graphics (0 ASCII, 1 ANSI, 2 AVATAR)" },
		{ "dorinfo1.def", dorinfo_lines, 12, nullptr, "it ends before line 12 (the minutes left)" },
	};
	for (auto &r : rows) {
		SCOPED_TRACE(r.why);
		session_begin();
		std::vector<std::string> lines = r.lines(jane());
		if (r.given)
			lines[r.line - 1] = r.given;
		else
			lines.resize(r.line - 1);
		std::string path = put(r.file, lines);
		EXPECT_EQ(load(path), 1);
		EXPECT_EQ(out(), refusal(path, r.why));
		EXPECT_STREQ(user_name, "");            /* nothing of it taken */
		EXPECT_EQ(host_files(), 1);
	}
}

TEST_F(DropFormTest, NoNameIsRefused)
{
	CallerSpec c = jane();
	c.alias = c.realname = "\x01\x02 ";
	const struct { const char *file; Writer lines; const char *why; } rows[] = {
		{ "door32.sys", door32_lines, "lines 6 and 7 give no name" },
		{ "door.sys", doorsys_lines, "line 10 gives no name" },
		{ "dorinfo1.def", dorinfo_lines, "lines 7 and 8 give no name" },
	};
	for (auto &r : rows) {
		session_begin();
		std::string path = put(r.file, r.lines(c));
		EXPECT_EQ(load(path), 1);
		EXPECT_EQ(out(), refusal(path, r.why));
	}
}

/* A short DOOR.SYS loads as far as it goes: its screen length, record
 * number, birth date, sysop and alias each from their line when it is
 * there; the screen's rows, without the line, are the window's, else 24. */
TEST_F(DropFormTest, ShortDoorSysLoadsAsFarAsItGoes)
{
	const struct { size_t lines; int window; const char *name; int rows, number; } rows[] = {
		{ 20, 0, "Janet Doe", 24, 4321 },
		{ 20, 50, "Janet Doe", 50, 4321 },
		{ 31, 50, "Janet Doe", 30, 7 },
		{ 52, 50, "Jane Doe", 30, 7 },
	};
	for (auto &r : rows) {
		session_begin();
		globals_before();
		plat_fake_rows(r.window);
		std::vector<std::string> lines = doorsys_lines(jane());
		lines.resize(r.lines);
		ASSERT_EQ(load(put("DOOR.SYS", lines)), -1) << out();
		EXPECT_STREQ(user_name, r.name) << r.lines;
		EXPECT_EQ(user_rows, r.rows) << r.lines;
		EXPECT_EQ(user_number, r.number) << r.lines;
		EXPECT_STREQ(user_birth, r.lines > 31 ? "01/02/03" : "Before") << r.lines;
	}
}

/* Numbers past what their global holds are kept at its largest (a level
 * of 255 stays a system operator's), ANSI comes from any emulation but
 * plain text, and the time left is counted as initdata counts it. */
TEST_F(DropFormTest, NumbersTheGlobalsCannotHoldAndTheTimeLimit)
{
	CallerSpec c = jane();
	c.level = "255";
	c.minutes = "2000";
	c.rows = "200";
	ASSERT_EQ(load(put("door.sys", doorsys_lines(c))), -1);
	EXPECT_EQ(user_level, 127);
	EXPECT_EQ(user_rows, 127);
	EXPECT_EQ(timeleft, 1790);             /* the seconds, where DOOR.SYS has both */
	ASSERT_EQ(load(put("door32.sys", door32_lines(c))), -1);
	EXPECT_EQ(timeleft, 65535);
	const struct { const char *file; Writer lines; int line; const char *given; int misc; } emulations[] = {
		{ "door32.sys", door32_lines, 10, "0", 0 }, { "door32.sys", door32_lines, 10, "2", 3 },
		{ "door32.sys", door32_lines, 10, "4", 3 }, { "door.sys", doorsys_lines, 20, "NG", 0 },
		{ "door.sys", doorsys_lines, 20, "7E", 0 }, { "door.sys", doorsys_lines, 20, "gr", 3 },
		{ "dorinfo1.def", dorinfo_lines, 10, "0", 0 }, { "dorinfo1.def", dorinfo_lines, 10, "2", 3 },
	};
	for (auto &e : emulations) {
		session_begin();
		std::vector<std::string> lines = e.lines(jane());
		lines[e.line - 1] = e.given;
		ASSERT_EQ(load(put(e.file, lines)), -1) << out();
		EXPECT_EQ(user_misc, e.misc) << e.file << " " << e.given;
	}
	session_begin();
	c = jane();
	c.level = "20";
	c.minutes = "1";
	ASSERT_EQ(load(put("door32.sys", door32_lines(c))), -1);
	uint64_t t0 = plat_fake_ms();
	sec_warn = sec_timeout = 60000;
	EXPECT_EQ(run_exit([] { getkey(0); }), 0);
	EXPECT_NE(out().find("Time's up."), std::string::npos);
	EXPECT_EQ(plat_fake_ms() - t0, 61000u);
}

/* Names keep their code page 437 bytes, lose their control bytes (which
 * no line editor lets in), and are cut to their field after. */
TEST_F(DropFormTest, NamesLoseControlBytesAndKeepCodePage437)
{
	CallerSpec c = jane();
	c.alias = "  J\x01" "a\x1b[2Jne \x8e\x99\x7f  ";
	c.realname = std::string("\x1b") + std::string(30, 'R');
	c.sysop = "Sam\x07 Sysop";
	ASSERT_EQ(load(put("door.sys", doorsys_lines(c))), -1);
	EXPECT_STREQ(user_name, "Ja[2Jne \x8e\x99");
	EXPECT_EQ(std::string(user_realname), std::string(25, 'R'));
	EXPECT_STREQ(sys_op, "Sam Sysop");
}

TEST_F(DropFormTest, FilesNoDropFileCanBeAreRefusedAtOnce)
{
	std::string long_line = std::string(256, 'x');
	std::vector<std::string> with_long = doorsys_lines(jane());
	with_long[49] = long_line;
	mkfifo((dir + "fifo").c_str(), 0600);
	mkdir((dir + "dir").c_str(), 0700);
	symlink((dir + "fifo").c_str(), (dir + "door32.sys").c_str());
	symlink((dir + "dir").c_str(), (dir + "DOOR.SYS").c_str());
	symlink((dir + "nowhere").c_str(), (dir + "dorinfo1.def").c_str());
	write_file(dir + "empty.sys", "");
	write_file(dir + "binary.sys", std::string("0\r\n0\r\n\0\r\n", 8));
	write_file(dir + "huge.sys", std::string(65537, '\n'));
	const struct { std::string path, why; } rows[] = {
		{ dir + "missing.sys", "No such file or directory" },
		{ dir + "fifo", "it is a FIFO, not a regular file" },
		{ dir + "dir", "it is a directory, not a regular file" },
		{ dir + "door32.sys", "it is a symbolic link to a FIFO, not a regular file" },
		{ dir + "DOOR.SYS", "it is a symbolic link to a directory, not a regular file" },
		{ dir + "dorinfo1.def", "it is a symbolic link to nothing, not a regular file" },
		{ dir + "empty.sys", "it is empty" },
		{ dir + "binary.sys", "it is binary (a NUL byte at byte 7)" },
		{ dir + "huge.sys", "it is larger than a drop file can be (more than 65536 bytes)" },
		{ put("long.sys", with_long), "line 50 is longer than a drop file's line can be (256 bytes, at most 255)" },
	};
	for (auto &r : rows) {
		session_begin();
		EXPECT_EQ(load(r.path), 1) << r.path;
		EXPECT_EQ(out(), refusal(r.path, r.why));
		EXPECT_EQ(plat_fake_sleeps(), 0u) << r.path;    /* nothing waited on */
	}
	session_begin();
	with_long[49] = std::string(255, 'x');
	EXPECT_EQ(load(put("door.sys", with_long)), -1) << out();
}

TEST_F(DropFormTest, KindByName)
{
	const struct { const char *path; int kind; } rows[] = {
		{ "/bbs/node1/XTRN.DAT", DROP_XTRN }, { "xtrn.dat", DROP_XTRN },
		{ "/a/door32.sys", DROP_DOOR32 }, { "Door.Sys", DROP_DOORSYS },
		{ "DORINFO1.DEF", DROP_DORINFO }, { "/x/dorinfoz.def", DROP_DORINFO },
		{ "dorinfo0.def", DROP_NONE }, { "dorinfo.def", DROP_NONE }, { "dorinfo12.def", DROP_NONE },
		{ "door.sys/", DROP_NONE }, { "mydoor.sys", DROP_NONE }, { "", DROP_NONE },
	};
	for (auto &r : rows)
		EXPECT_EQ(dropkind(r.path), r.kind) << r.path;
	const struct { const char *name; int node; } nodes[] = {
		{ "DORINFO9.DEF", 9 }, { "dorinfoa.def", 10 }, { "DORINFOZ.DEF", 35 },
	};
	for (auto &n : nodes) {
		session_begin();
		ASSERT_EQ(load(put(n.name, dorinfo_lines(jane()))), -1);
		EXPECT_EQ(node_num, n.node) << n.name;
	}
}

/* XTRN.DAT by its path is initdata on its directory: the host's files and
 * all. */
TEST_F(DropFormTest, XtrnDatByItsPathIsInitdata)
{
	HostTree h = make_host({ in_use(1), in_use(2) }, { "Sysop Sam", "Jane Doe" });
	DropSpec d;
	d.ctrl_dir = h.ctrl_dir;
	d.data_dir = h.data_dir;
	write_file(h.node_dir + "xtrn.dat", drop_file(d));
	EXPECT_EQ(load(h.node_dir + "xtrn.dat"), -1) << out();
	EXPECT_EQ(std::string(node_dir), h.node_dir);
	EXPECT_STREQ(user_name, "Sysop Sam");
	EXPECT_EQ(host_files(), 1);
	EXPECT_GT(nodefile, 2);
	EXPECT_STREQ(username(2), "Jane Doe");
	plat_close(nodefile);
	rm_rf(h.root);
}

/* DOOR32.SYS's comm type 2: the handle is the caller's line when it is a
 * socket of the process's, else line 2 is refused. */
TEST_F(DropFormTest, Door32SocketHandle)
{
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	int file = open((dir).c_str(), O_RDONLY | O_DIRECTORY);
	const struct { int handle; std::string why; } refused[] = {
		{ 999, "line 2 gives handle 999, which is not open" },
		{ file, "line 2 gives handle " + std::to_string(file) + ", which is not a socket" },
	};
	CallerSpec c = jane();
	c.comm = "2";
	for (auto &r : refused) {
		session_begin();
		c.handle = std::to_string(r.handle);
		std::string path = put("door32.sys", door32_lines(c));
		EXPECT_EQ(load(path), 1);
		EXPECT_EQ(out(), refusal(path, r.why));
	}
	session_begin();
	c.handle = std::to_string(sv[0]);
	static int written_to;
	plat_sink = [](int fd, const char *, size_t) { written_to = fd; };
	ASSERT_EQ(load(put("door32.sys", door32_lines(c))), -1);
	plat_flush();
	EXPECT_EQ(written_to, sv[0]);
	EXPECT_EQ(stderr_is_caller(), 0);
	close(file);
	close(sv[0]);
	close(sv[1]);
}

/* Without the host's files each operation on them gives its neutral value
 * and says why once; who is on line lists the caller alone, and the hot
 * keys say why each time.  No file is made anywhere. */
TEST_F(DropFormTest, HostWithoutItsFilesGivesNeutralValues)
{
	static const std::string LINE = "This host keeps no node file, user index or message files.\r\r\n";
	ASSERT_EQ(load(put("door32.sys", door32_lines(jane()))), -1);
	char cwd[4096];
	ASSERT_TRUE(getcwd(cwd, sizeof cwd));
	ASSERT_EQ(chdir(dir.c_str()), 0);
	take_out();
	node_t n;
	EXPECT_EQ(getnodedat(3, &n, 1), -1);
	EXPECT_EQ(errno, ENODATA);
	putnodedat(3, n);
	nodesync();
	EXPECT_STREQ(username(1), "UNKNOWN USER");
	EXPECT_EQ(usernumber("Jane Doe"), 0);
	smsg_result_t r = putsmsg_result(1, "hello\r\n");
	EXPECT_EQ(r.failed, SMSG_NOT_OPENED);
	EXPECT_EQ(r.error, ENOENT);
	putsmsg(1, "hello");
	getsmsg(7);
	putnmsg(2, "hi");
	getnmsg();
	EXPECT_EQ(take_out(), "\r\r\n" + LINE);
	EXPECT_EQ(whos_online(1), 0);
	EXPECT_EQ(take_out(), "\r\n\x1b[1mNode  3: \x1b[32mJane Doe\x1b[0m\x1b[32m running external "
	                      "program\r\r\n\x1b[0m" + LINE);
	EXPECT_EQ(whos_online(0), 0);
	EXPECT_EQ(take_out(), "\r\n" + LINE);
	keys("\x15\x10x");
	EXPECT_EQ(getkey(0), 'x');
	std::string hot = take_out();
	EXPECT_NE(hot.find("Node  3: "), std::string::npos) << hot;
	size_t first = hot.find("This host keeps no node file");
	EXPECT_NE(hot.find("This host keeps no node file", first + 1), std::string::npos) << hot;
	ASSERT_EQ(chdir(cwd), 0);
	EXPECT_EQ(dir_names(dir), std::vector<std::string>{ "door32.sys" });
}
