/* Loading the session from the drop file, INTRVELM.DAT, the node file and
 * the user name index probe, with their failures and exit codes. */
#include "harness.h"
#include "hosttree.h"

// Runs initdata against a host tree built for each test and checks the globals, the output and the
// exit code it leaves. SetUp builds the tree and points the drop file description d at its
// directories; a test then alters d or the lines drop_lines makes of it, writes them with
// write_drop and calls load. The result of load is -1 when initdata came back by itself, otherwise
// the code it exited with. What was loaded lives in globals, the open node file among them, so a
// test that loads repeatedly closes nodefile between loads, and TearDown sees to the last one
// before it removes the tree.
struct InitdataTest : KitTest {
	HostTree h;
	DropSpec d;
	void SetUp() override
	{
		KitTest::SetUp();
		h = make_host({ node_t{}, node_t{} }, { "Sysop Sam", "Jane Doe" });
		d.ctrl_dir = h.ctrl_dir;
		d.data_dir = h.data_dir;
	}
	void TearDown() override
	{
		if (nodefile > 0)
			plat_close(nodefile);
		rm_rf(h.root);
	}
	void write_drop(const std::vector<std::string> &lines, const char *eol = "\r\n")
	{
		write_file(h.node_dir + "XTRN.DAT", join_lines(lines, eol));
	}
	int load(void)
	{
		snprintf(node_dir, sizeof node_dir, "%s", h.node_dir.c_str());
		return run_exit([] { initdata(); });
	}
};

TEST_F(InitdataTest, EveryFieldOfTheDropFile)
{
	d.user_name = "Jane Doe   ";
	// Leading spaces of a program name are kept and trailing ones cut, and a tab ends the name:
	// the second line loads as "Chess" alone.
	d.xtrns = { "  Trade Wars  ", "Chess\tboard game" };
	d.flags1 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
	d.exempt = "T";
	d.rest = "C";
	d.com_base = "3f8 ";
	// 3221225472 is above 2147483647, so a signed 32 bit conversion would not bring it through.
	d.msr = "3221225472";
	d.mdm1 = "y";
	d.mswtyp = "3";
	write_drop(drop_lines(d));
	ASSERT_EQ(load(), -1);
	EXPECT_STREQ(user_name, "Jane Doe");
	EXPECT_STREQ(sys_name, "Test BBS");
	EXPECT_STREQ(sys_op, "Sysop Sam");
	EXPECT_STREQ(sys_guru, "The Guru");
	EXPECT_EQ(std::string(ctrl_dir), h.ctrl_dir);
	EXPECT_EQ(std::string(data_dir), h.data_dir);
	EXPECT_EQ(sys_nodes, 4);
	EXPECT_EQ(node_num, 1);
	EXPECT_EQ(timeleft, 3600);
	EXPECT_EQ(user_misc, 3);
	EXPECT_EQ(user_rows, 24);
	EXPECT_EQ(user_cdt, 1000u);
	EXPECT_EQ(user_level, 99);
	EXPECT_STREQ(user_birth, "01/01/70");
	EXPECT_EQ(user_sex, 'M');
	EXPECT_EQ(user_number, 1);
	EXPECT_STREQ(user_phone, "555-123-4567");
	EXPECT_EQ(com_port, 0);
	EXPECT_EQ(com_irq, 4);
	EXPECT_EQ(com_base, 0x3f8);
	EXPECT_EQ(com_rate, 38400u);
	EXPECT_EQ(mdm_misc, 1);
	EXPECT_STREQ(mdm_init, "ATZ");
	EXPECT_STREQ(mdm_answ, "ATA");
	EXPECT_EQ(msr, 3221225472u);
	ASSERT_EQ(total_xtrns, 2);
	EXPECT_STREQ(xtrn[0], "  Trade Wars");
	EXPECT_STREQ(xtrn[1], "Chess");
	// 30 characters were written and 26 are kept. The surplus "0123" is dropped and not taken for
	// the next line, or user_flags2 would hold it.
	EXPECT_STREQ(user_flags1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
	EXPECT_STREQ(user_flags2, "\n");                /* not trimmed: the line end stays */
	EXPECT_STREQ(user_exempt, "T\n");
	EXPECT_STREQ(user_rest, "C\n");
	EXPECT_EQ(user_expire, 0x7fffffff);
	EXPECT_STREQ(user_address, "1 Main St");
	EXPECT_STREQ(user_location, "Springfield");
	EXPECT_STREQ(user_zipcode, "12345");
	EXPECT_EQ(mswtyp, 3);
	EXPECT_STREQ(user_realname, "Samuel Sysop");
	/* the session defaults */
	EXPECT_EQ(sec_warn, 180);
	EXPECT_EQ(sec_timeout, 300);
	EXPECT_EQ(mnehigh, 15);
	EXPECT_EQ(mnelow, 2);
	EXPECT_EQ(curatr, 7);
	EXPECT_EQ(starttime, plat_time());
	// A load that succeeds writes the attribute reset and nothing else.
	EXPECT_EQ(out(), "\x1b[0m");
	EXPECT_GT(nodefile, 2);
	EXPECT_EQ(name_len, 25);
}

/* The caller's time left is taken from the calendar as the session loads:
 * the clock set two hours on or back before the first key wait neither
 * ends it at once nor gives him more.  starttime stays the calendar second
 * the session began. */
TEST_F(InitdataTest, TimeLeftIsTakenAtStartUp)
{
	d.level = "10";
	d.timeleft = "60";
	for (int32_t step : { 2 * 3600, -2 * 3600 }) {
		TearDown();
		SetUp();
		write_drop(drop_lines(d));
		ASSERT_EQ(load(), -1);
		int32_t began = starttime;
		uint64_t t0 = plat_fake_ms();
		plat_fake_set_calendar(plat_time() + step);
		sec_warn = sec_timeout = 60000;
		EXPECT_EQ(run_exit([] { getkey(0); }), 0) << step;
		EXPECT_NE(out().find("Time's up."), std::string::npos) << step;
		EXPECT_EQ(plat_fake_ms() - t0, 61000u) << step;
		EXPECT_EQ(starttime, began) << step;
	}
}

/* What a door shows as the caller's time left is the kit's own count,
 * the calendar's steps aside; a system operator or a caller exempt from
 * the limit has none. */
TEST_F(InitdataTest, TimeLeftInSecondsByTheKitsRule)
{
	const struct { const char *level, *exempt; long at_start, after_25s; } rows[] = {
		{ "10", "", 600, 575 },
		{ "89", "ABC", 600, 575 },
		{ "90", "", -1, -1 },
		{ "10", "T", -1, -1 },
	};
	for (auto &r : rows) {
		TearDown();
		SetUp();
		d.level = r.level;
		d.exempt = r.exempt;
		d.timeleft = "600";
		write_drop(drop_lines(d));
		ASSERT_EQ(load(), -1);
		EXPECT_EQ(timeleft_secs(), r.at_start) << r.level << r.exempt;
		plat_fake_advance_ms(25000);
		plat_fake_set_calendar(plat_time() - 3600);
		EXPECT_EQ(timeleft_secs(), r.after_25s) << r.level << r.exempt;
	}
	d.exempt = "";
	d.level = "10";
	d.timeleft = "5";
	TearDown();
	SetUp();
	write_drop(drop_lines(d));
	ASSERT_EQ(load(), -1);
	plat_fake_advance_ms(9000);
	EXPECT_EQ(timeleft_secs(), 0);
}

TEST_F(InitdataTest, LinuxLineEndsAndLowerCaseTreeLoadToo)
{
	write_drop(drop_lines(d), "\n");
	ASSERT_EQ(load(), -1);
	EXPECT_STREQ(user_realname, "Samuel Sysop");
	// Untrimmed fields end in a bare line feed here as they do after a CRLF file, so the carriage
	// return must not reach them.
	EXPECT_STREQ(user_exempt, "\n");
	EXPECT_EQ(name_len, 25);
}

TEST_F(InitdataTest, UpperCaseTree)
{
	// The tree from SetUp goes first: once h is replaced its root is no longer known to TearDown.
	rm_rf(h.root);
	h = make_host({ node_t{} }, { "A" }, true, 30);
	d.ctrl_dir = h.ctrl_dir;
	d.data_dir = h.data_dir;
	write_drop(drop_lines(d));
	ASSERT_EQ(load(), -1);
	EXPECT_EQ(name_len, 30);
}

TEST_F(InitdataTest, TerminalLine)
{
	// Only the first character counts, and its case matters: "Yes" loads like "Y", while "y" gives
	// no terminal bits at all.
	const struct { const char *line; int8_t misc; } rows[] = {
		{ "Y", 3 }, { "M", 1 }, { "y", 0 }, { "N", 0 }, { "Yes", 3 },
	};
	for (auto &r : rows) {
		d.ansi = r.line;
		write_drop(drop_lines(d));
		ASSERT_EQ(load(), -1);
		EXPECT_EQ(user_misc, r.misc) << r.line;
		plat_close(nodefile);
	}
}

TEST_F(InitdataTest, NoExternalProgramsReadsFlagsFromLine33)
{
	auto lines = drop_lines(d);
	ASSERT_EQ(lines[31], "0");
	lines[32] = "XYZ";
	write_drop(lines);
	ASSERT_EQ(load(), -1);
	EXPECT_EQ(total_xtrns, 0);
	EXPECT_EQ(xtrn, nullptr);
	EXPECT_STREQ(user_flags1, "XYZ\n");
}

TEST_F(InitdataTest, DirectoryRule)
{
	d.ctrl_dir = ".\\";
	d.data_dir = "C:\\DATA\\";
	write_drop(drop_lines(d));
	load();                               /* fails on C:\DATA\, the rule is what counts */
	// A directory that starts with a dot is appended to the node directory as plain text,
	// backslash included; one with a drive letter stays as written.
	EXPECT_EQ(std::string(ctrl_dir), h.node_dir + ".\\");
	EXPECT_STREQ(data_dir, "C:\\DATA\\");
}

TEST_F(InitdataTest, RelativeDirectoryReachesTheTree)
{
	d.ctrl_dir = "../ctrl/";
	d.data_dir = "..\\data\\";
	write_drop(drop_lines(d));
	// Success is the check for data_dir: the user name index is opened below it, so the
	// backslashes must have led to the real directory.
	ASSERT_EQ(load(), -1);
	EXPECT_EQ(std::string(ctrl_dir), h.node_dir + "../ctrl/");
}

TEST_F(InitdataTest, JoinedDirectoryTooLongEndsClearly)
{
	// 73 characters still fit in one line of the drop file, so it is the join with the long node
	// directory that overflows.
	d.ctrl_dir = "./" + std::string(70, 'x') + "/";
	write_drop(drop_lines(d));
	std::string nd = longer_dir(h.node_dir, 100);
	write_file(nd + "XTRN.DAT", join_lines(drop_lines(d)));
	// load() would set node_dir back to the short directory, so initdata is run directly here.
	snprintf(node_dir, sizeof node_dir, "%s", nd.c_str());
	EXPECT_EQ(run_exit([] { initdata(); }), 1);
	EXPECT_NE(out().find("control directory in " + nd + "XTRN.DAT is too long"), std::string::npos) << out();
}

TEST_F(InitdataTest, FileEndingInsideAGroupLeavesTheRestEmpty)
{
	// The untrimmed flags4 tells a missing line from an empty one: "" when the file ended before
	// it, "\n" when the line was there with nothing on it.
	const struct { bool a, b, msw, real; const char *zip, *flags4, *realname; int16_t mswtyp; } rows[] = {
		{ false, false, false, false, "", "", "", 0 },          /* ends after line 37+N */
		{ true, false, false, false, "12345", "", "", 0 },      /* ends after 40+N */
		{ true, true, false, false, "12345", "\n", "", 0 },     /* ends after 42+N */
		{ true, true, true, false, "12345", "\n", "", 3 },      /* ends after 43+N */
	};
	for (auto &r : rows) {
		session_begin();
		d.group_a = r.a;
		d.group_b = r.b;
		d.has_mswtyp = r.msw;
		d.has_realname = r.real;
		// Set for every row but written only where has_mswtyp is true, so the first three rows
		// must still load 0.
		d.mswtyp = "3";
		write_drop(drop_lines(d));
		ASSERT_EQ(load(), -1);
		EXPECT_STREQ(user_zipcode, r.zip);
		EXPECT_STREQ(user_flags4, r.flags4);
		EXPECT_STREQ(user_realname, r.realname);
		EXPECT_EQ(mswtyp, r.mswtyp);
		plat_close(nodefile);
	}
}

TEST_F(InitdataTest, RequiredLinesMissingReadAsEmpty)
{
	auto lines = drop_lines(d);
	lines.resize(12);                     /* ends after user_cdt */
	write_drop(lines);
	load();
	EXPECT_EQ(user_level, 0);
	EXPECT_STREQ(user_phone, "");
	EXPECT_EQ(total_xtrns, 0);
}

TEST_F(InitdataTest, OverlongLineShiftsTheRest)
{
	auto lines = drop_lines(d);
	lines[0] = std::string(85, 'N');      /* 80 characters, then 5 as line 2 */
	write_drop(lines);
	// Every later field arrives one line late, the directories too, so how the load ends is not
	// checked; sys_op getting the system's name shows the shift.
	load();
	EXPECT_EQ(std::string(user_name), std::string(25, 'N'));
	EXPECT_STREQ(sys_name, "NNNNN");
	EXPECT_STREQ(sys_op, "Test BBS");
}

TEST_F(InitdataTest, IntrvelmReplacesMsrAndGoes)
{
	d.msr = "1234";
	write_drop(drop_lines(d));
	write_file(h.node_dir + "INTRVELM.DAT", "3221225473\r\n");
	ASSERT_EQ(load(), -1);
	EXPECT_EQ(msr, 3221225473u);
	EXPECT_FALSE(file_exists(h.node_dir + "INTRVELM.DAT"));
	plat_close(nodefile);
	// An empty file under the lower case name is found and removed as well, though it has no value
	// to give.
	write_file(h.node_dir + "intrvelm.dat", "");
	ASSERT_EQ(load(), -1);
	EXPECT_EQ(msr, 1234u);                /* no line: the drop file's stays */
	EXPECT_FALSE(file_exists(h.node_dir + "intrvelm.dat"));
}

TEST_F(InitdataTest, NameWidthProbe)
{
	// An index too short to show its width, or empty, counts as 30 wide; 25 has to be seen in the
	// file.
	const struct { std::string file; uint8_t width; } rows[] = {
		{ name_index({ "Jane" }, 25), 25 }, { name_index({ "Jane" }, 30), 30 }, { "short", 30 }, { "", 30 },
	};
	write_drop(drop_lines(d));
	for (auto &r : rows) {
		write_file(h.name_file, r.file);
		ASSERT_EQ(load(), -1);
		EXPECT_EQ(name_len, r.width);
		plat_close(nodefile);
	}
}

TEST_F(InitdataTest, Failures)
{
	snprintf(node_dir, sizeof node_dir, "%s", h.node_dir.c_str());
	// No drop file has been written yet. This failure comes before the attribute reset, so unlike
	// the two below its output starts with the bell.
	EXPECT_EQ(run_exit([] { initdata(); }), 1);
	EXPECT_EQ(out(), "\a" + h.node_dir + "XTRN.DAT: No such file or directory\r\n"
	                 "Can't open " + h.node_dir + "XTRN.DAT\r\n");

	session_begin();
	write_drop(drop_lines(d));
	unlink(h.node_file.c_str());
	EXPECT_EQ(load(), 1);
	EXPECT_EQ(out(), dos("\x1b[0m\a" + h.ctrl_dir + "NODE.DAB: No such file or directory\r\n"
	                     "\r\n\aError opening " + h.ctrl_dir + "NODE.DAB\r\n"));

	session_begin();
	// The node file is put back so that the load gets past it and fails at the name index instead.
	write_nodes(h.node_file, { node_t{} });
	unlink(h.name_file.c_str());
	EXPECT_EQ(load(), 1);
	EXPECT_EQ(out(), dos("\x1b[0m\a" + h.data_dir + "user/name.dat: No such file or directory\n"
	                     "\r\n\aError opening " + h.data_dir + "user/name.dat\r\n"));
}
