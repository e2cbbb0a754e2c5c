/* The shared-file open against a real second process, the path mapping on
 * a lower-case tree, and the small string and file helpers. */
#include "harness.h"
#include "hosttree.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

struct FileTest : KitTest {
	std::string dir;
	void SetUp() override { KitTest::SetUp(); dir = make_temp_dir(); }
	void TearDown() override { rm_rf(dir); }
};

TEST_F(FileTest, ShortHoldIsRiddenOutQuietly)
{
	plat_real_clock();
	write_file(dir + "USER.MSG", "x");
	pid_t child = hold_file(dir + "USER.MSG", LOCK_EX, 300);
	int16_t fd = nopen((dir + "USER.MSG").c_str(), DOS_RDONLY);
	EXPECT_GE(fd, 0);
	EXPECT_EQ(out(), "");
	plat_close(fd);
	reap(child);
}

TEST_F(FileTest, LongerHoldShowsCollisionCount)
{
	plat_real_clock();
	write_file(dir + "USER.MSG", "x");
	pid_t child = hold_file(dir + "USER.MSG", LOCK_EX, 1300);
	int16_t fd = nopen((dir + "USER.MSG").c_str(), DOS_RDWR);
	EXPECT_GE(fd, 0);
	std::string o = out();
	std::string head = "\r\r\nNOPEN COLLISION - File: " + dir + "USER.MSG Count: ";
	ASSERT_EQ(o.substr(0, head.size()), head) << o;
	int count = atoi(o.c_str() + head.size());
	EXPECT_GE(count, 26);
	EXPECT_LE(count, 50);
	EXPECT_EQ(o.substr(o.size() - 3), "\r\r\n");
	plat_close(fd);
	reap(child);
}

/* The holder takes the file away before it lets go, after some thirty
 * retries: the long wait is told of all the same, and then why what is
 * there now cannot be opened, if anything is. */
TEST_F(FileTest, FileGoneAfterLongHoldShowsCollisionCount)
{
	plat_real_clock();
	const std::string path = dir + "USER.MSG";
	const struct { bool fifo; std::string refusal; } rows[] = {
		{ false, "" }, { true, "\a" + path + " is not a regular file\r\r\n" },
	};
	for (auto &r : rows) {
		write_file(path, "x");
		pid_t child = hold_then_remove(path, LOCK_EX, 1500, r.fifo);
		EXPECT_EQ(nopen(path.c_str(), DOS_RDWR), -1) << r.fifo;
		std::string o = take_out();
		std::string head = "\r\r\nNOPEN COLLISION - File: " + path + " Count: ";
		ASSERT_EQ(o.substr(0, head.size()), head) << o;
		int count = atoi(o.c_str() + head.size());
		EXPECT_GE(count, 26) << o;
		EXPECT_LE(count, 50) << o;
		std::string tail = std::to_string(count) + "\r\r\n" + r.refusal;
		EXPECT_EQ(o.substr(head.size()), tail) << r.fifo;
		reap(child);
		unlink(path.c_str());
	}
}

/* The holder takes the file away and lets go while retry 30 waits for it
 * (on the fake clock, from 1017 to 1072 ms): the count told is that of the
 * retry that ended the loop, which found nothing there, or a FIFO. */
static pid_t gone_holder;

static void holder_gone(void)
{
	reap(gone_holder);                     /* its hold ends, and the file with it */
}

TEST_F(FileTest, FileGoneInARetrysWaitTellsThatRetry)
{
	const std::string path = dir + "USER.MSG";
	const struct { bool fifo; std::string refusal; } rows[] = {
		{ false, "" }, { true, "\a" + path + " is not a regular file\r\r\n" },
	};
	for (auto &r : rows) {
		session_begin();                   /* the fake clock from its start */
		write_file(path, "x");
		gone_holder = hold_then_remove(path, LOCK_EX, 300, r.fifo);
		plat_call_at(1040, holder_gone);
		EXPECT_EQ(nopen(path.c_str(), DOS_RDWR), -1) << r.fifo;
		EXPECT_EQ(take_out(), "\r\r\nNOPEN COLLISION - File: " + path + " Count: 30\r\r\n" + r.refusal)
			<< r.fifo;
		EXPECT_EQ(plat_fake_ms(), 1040u) << r.fifo;
		unlink(path.c_str());
	}
}

TEST_F(FileTest, HeldFileIsDeniedAfterFiftyRetries)
{
	plat_real_clock();
	write_file(dir + "USER.MSG", "x");
	pid_t child = hold_file(dir + "USER.MSG", LOCK_EX, 4000);
	uint64_t t0 = plat_ticks();
	int16_t fd = nopen((dir + "USER.MSG").c_str(), DOS_WRONLY | DOS_CREAT | DOS_APPEND);
	uint32_t waited = plat_ticks() - (uint32_t)t0;
	EXPECT_EQ(fd, -1);
	EXPECT_EQ(out(), "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a");
	EXPECT_GE(waited, 39u);               /* 40 waits of one tick each */
	EXPECT_LE(waited, 42u);
	reap(child, true);
}

TEST_F(FileTest, ReadersShareWritersDoNot)
{
	write_file(dir + "NAME.DAT", "x");
	pid_t child = hold_file(dir + "NAME.DAT", LOCK_SH, 3000);
	int16_t fd = nopen((dir + "NAME.DAT").c_str(), DOS_RDONLY);
	EXPECT_GE(fd, 0);                     /* deny-write lets readers in */
	plat_close(fd);
	EXPECT_EQ(out(), "");
	EXPECT_EQ(nopen((dir + "NAME.DAT").c_str(), DOS_RDWR), -1);
	EXPECT_NE(out().find("NOPEN: ACCESS DENIED"), std::string::npos);
	reap(child, true);
}

TEST_F(FileTest, MissingFileFailsAtOnceWithoutMessage)
{
	EXPECT_EQ(nopen((dir + "NONE.DAT").c_str(), DOS_RDONLY), -1);
	EXPECT_EQ(out(), "");
	EXPECT_EQ(plat_fake_ms(), 0u);
}

/* Failures of the open's own calls are no other program's hold: a file
 * the door may not open (EACCES, the word DOS used for a sharing conflict)
 * or a lock the system has none of fails at once and quietly, and leaves
 * nothing open; a lock refused a few times is had on a quick retry. */
TEST_F(FileTest, FailedOpenOrLockIsNoHold)
{
	const std::string path = dir + "USER.MSG";
	write_file(path, "x");
	const struct { int entry; int err, times; bool opens; } rows[] = {
		{ SYS_open, EACCES, 1, false },
		{ SYS_share, ENOLCK, 1, false },
		{ SYS_share, EWOULDBLOCK, 3, true },
	};
	const int fds = open_fds();
	for (auto &r : rows) {
		plat_fail_call(r.entry, r.err, r.times);
		int16_t fd = nopen(path.c_str(), DOS_RDWR);
		EXPECT_EQ(fd >= 0, r.opens) << r.entry << " " << r.err;
		EXPECT_EQ(take_out(), "") << r.entry << " " << r.err;
		EXPECT_EQ(plat_fake_ms(), 0u) << r.entry << " " << r.err;
		if (fd >= 0)
			nclose(fd);
		EXPECT_EQ(open_fds(), fds) << r.entry << " " << r.err;
	}
}

TEST_F(FileTest, CreateAppendAndTruncate)
{
	std::string path = dir + "NEW.MSG";
	int16_t fd = nopen(path.c_str(), DOS_WRONLY | DOS_CREAT | DOS_APPEND);
	ASSERT_GE(fd, 0);
	plat_write(fd, "ab", 2);
	plat_close(fd);
	fd = nopen(path.c_str(), DOS_WRONLY | DOS_CREAT | DOS_APPEND);
	plat_write(fd, "cd", 2);
	plat_close(fd);
	EXPECT_EQ(read_file(path), "abcd");
	fd = nopen(path.c_str(), DOS_WRONLY | DOS_TRUNC);
	plat_close(fd);
	EXPECT_EQ(read_file(path), "");
}

TEST_F(FileTest, PathMappingOnLowerCaseTree)
{
	make_dirs(dir + "data/user");
	make_dirs(dir + "data/msgs");
	write_file(dir + "data/user/name.dat", "n");
	char mapped[512];
	std::string dos = dir + "DATA\\USER\\NAME.DAT";
	ASSERT_EQ(plat_map_path(dos.c_str(), mapped, sizeof mapped), 0);
	EXPECT_EQ(std::string(mapped), dir + "data/user/name.dat");
	/* a new file in a directory found under another case is lower case */
	std::string msg = dir + "DATA\\MSGS\\0007.MSG";
	int16_t fd = nopen(msg.c_str(), DOS_WRONLY | DOS_CREAT | DOS_APPEND);
	ASSERT_GE(fd, 0);
	plat_close(fd);
	EXPECT_TRUE(file_exists(dir + "data/msgs/0007.msg"));
	/* in an upper-case tree it keeps the case as written */
	make_dirs(dir + "UP/MSGS");
	fd = nopen((dir + "UP\\MSGS\\N001.MSG").c_str(), DOS_WRONLY | DOS_CREAT | DOS_APPEND);
	plat_close(fd);
	EXPECT_TRUE(file_exists(dir + "UP/MSGS/N001.MSG"));
	/* forward slashes, dots and doubled separators */
	ASSERT_EQ(plat_map_path((dir + "data/./USER//Name.Dat").c_str(), mapped, sizeof mapped), 0);
	EXPECT_EQ(std::string(mapped), dir + "data/./user/name.dat");
}

/* DOS wildcards as DOS matches them: ? also stands for a missing character
 * at the end of a part, what follows * in a part is not looked at, and a
 * pattern without a dot asks for a name without an extension. */
TEST_F(FileTest, FexistAndFlengthWithWildcards)
{
	write_file(dir + "empty.txt", "");
	write_file(dir + "three.dat", "abc");
	write_file(dir + "ab.txt", "ab");
	write_file(dir + "readme", "12345");
	write_file(dir + ".hidden", "zz");
	make_dirs(dir + "sub.dir");
	const struct { const char *spec; int exists; int32_t len; } rows[] = {
		{ "EMPTY.TXT", 1, 0 }, { "three.dat", 1, 3 }, { "THR*.*", 1, 3 }, { "t?ree.DAT", 1, 3 },
		{ "*.DAT", 1, 3 }, { "missing.txt", 0, -1 }, { "SUB.DIR", 0, -1 }, { "sub.*", 0, -1 },
		{ "*.hidden", 0, -1 }, { ".hidden", 0, -1 },
		{ "AB?.TXT", 1, 2 }, { "AB??????.T??", 1, 2 }, { "A*Q.TXT", 1, 2 }, { "?B.*", 1, 2 },
		{ "AB.T?", 0, -1 }, { "A?B.TXT", 0, -1 }, { "READ*", 1, 5 }, { "README.*", 1, 5 },
		{ "RE?DME.?", 1, 5 }, { "THREE", 0, -1 },
	};
	for (auto &r : rows) {
		std::string spec = dir + r.spec;
		EXPECT_EQ(fexist(spec.c_str()), r.exists) << r.spec;
		EXPECT_EQ(flength(spec.c_str()), r.len) << r.spec;
	}
}

/* What a session learnt of a path holds until the tree changes under it:
 * a file created later is found, and so is one whose directory the host
 * has moved to another case meanwhile. */
TEST_F(FileTest, LearntPathsFollowTheTree)
{
	make_dirs(dir + "data/msgs");
	make_dirs(dir + "data/user");
	write_file(dir + "data/user/name.dat", "n");
	std::string msg = dir + "DATA\\MSGS\\0007.MSG", index = dir + "DATA\\USER\\NAME.DAT";
	EXPECT_EQ(fexist(msg.c_str()), 0);
	write_file(dir + "data/msgs/0007.msg", "hello");
	EXPECT_EQ(flength(msg.c_str()), 5);
	EXPECT_EQ(flength(index.c_str()), 1);
	ASSERT_EQ(rename((dir + "data/user").c_str(), (dir + "data/USER").c_str()), 0);
	int16_t fd = nopen(index.c_str(), DOS_RDONLY);
	EXPECT_GE(fd, 0);
	plat_close(fd);
	EXPECT_EQ(flength(index.c_str()), 1);
}

/* A name in one case is looked for in its cases only: a directory of a
 * great many message files is never searched for one of them.  A name in
 * mixed case is searched for, once a session. */
TEST_F(FileTest, DirectoriesAreSearchedOnlyForMixedCaseNames)
{
	make_dirs(dir + "data/msgs");
	for (int i = 1; i <= 300; i++) {
		char name[32];
		snprintf(name, sizeof name, "%04d.msg", i);
		write_file(dir + "data/msgs/" + name, "x");
	}
	write_file(dir + "data/msgs/Odd.Msg", "y");
	unsigned scans = plat_fake_scans();
	EXPECT_EQ(flength((dir + "DATA\\MSGS\\0007.MSG").c_str()), 1);
	EXPECT_EQ(flength((dir + "DATA\\MSGS\\0999.MSG").c_str()), -1);
	int16_t fd = nopen((dir + "DATA\\MSGS\\0999.MSG").c_str(), DOS_WRONLY | DOS_CREAT | DOS_APPEND);
	plat_close(fd);
	EXPECT_TRUE(file_exists(dir + "data/msgs/0999.msg"));
	EXPECT_EQ(plat_fake_scans(), scans);              /* DATA is data in lower case */
	EXPECT_EQ(flength((dir + "data/msgs/oDD.mSG").c_str()), 1);
	EXPECT_EQ(flength((dir + "data/msgs/oDD.mSG").c_str()), 1);
	EXPECT_EQ(flength((dir + "data/msgs/nONE.mSG").c_str()), -1);
	EXPECT_EQ(flength((dir + "data/msgs/nONE.mSG").c_str()), -1);
	EXPECT_EQ(plat_fake_scans(), scans + 2);          /* each mixed name once */
}

TEST(Helpers, Truncsp)
{
	const struct { const char *in, *out; } rows[] = {
		{ "JOHN\tcomment  \r\n", "JOHN" }, { "   ", "" }, { "", "" },
		{ "  lead", "  lead" }, { "a\x03\x03\x03", "a" }, { "x\xdb ", "x\xdb" },
	};
	for (auto &r : rows) {
		char buf[128];
		strcpy(buf, r.in);
		truncsp(buf);
		EXPECT_STREQ(buf, r.out);
	}
}

TEST(Helpers, Ultoac)
{
	const struct { uint32_t n; const char *s; } rows[] = {
		{ 0, "0" }, { 10, "10" }, { 999, "999" }, { 1000, "1,000" }, { 100000, "100,000" },
		{ 123456, "123,456" }, { 4294967295u, "4,294,967,295" },
	};
	for (auto &r : rows) {
		char buf[14];
		EXPECT_STREQ(ultoac(r.n, buf), r.s);
	}
}

TEST(Helpers, Ahtoul)
{
	EXPECT_EQ(ahtoul("3F8"), 1016u);
	EXPECT_EQ(ahtoul("3f8"), 1016u);
	EXPECT_EQ(ahtoul("3f8 and more"), 1016u);
	EXPECT_EQ(ahtoul(""), 0u);
	EXPECT_EQ(ahtoul("7FFFFFFF"), 0x7fffffffu);
	EXPECT_EQ(ahtoul("123456789"), 0x23456789u);
}

TEST_F(FileTest, TextModeReading)
{
	std::string data = "one\r\ntwo\nthree is a rather long line\r\r\nfour\x1a" "five\n";
	write_file(dir + "t.txt", data);
	textfile_t *tf = topen((dir + "T.TXT").c_str());
	ASSERT_NE(tf, nullptr);
	char buf[10];
	std::vector<std::string> got;
	while (tgets(buf, sizeof buf, tf))
		got.push_back(buf);
	tclose(tf);
	std::vector<std::string> want = { "one\n", "two\n", "three is ", "a rather ", "long line", "\n", "four" };
	EXPECT_EQ(got, want);
	EXPECT_EQ(topen((dir + "none.txt").c_str()), nullptr);
}

/* Every file the kit opens for itself is opened so that a door without a
 * controlling terminal never gains one, even through a path that names a
 * terminal (an operator's QUILLET_LOG, a host file that is a device). */
TEST_F(FileTest, NoOpenMakesATerminalTheDoorsOwn)
{
	const std::string file = dir + "USER.MSG";
	write_file(file, "x");
	const struct { const char *what; int (*open)(const std::string &); } rows[] = {
		{ "nopen, read", [](const std::string &p) { nclose(nopen(p.c_str(), DOS_RDONLY)); return 0; } },
		{ "nopen, append", [](const std::string &p) { return fappend(p.c_str(), "y"); } },
		{ "as written", [](const std::string &p) { return fappend_as_written(p.c_str(), "y"); } },
		{ "text file", [](const std::string &p) { tclose(topen(p.c_str())); return 0; } },
	};
	for (auto &r : rows) {
		r.open(file);
		EXPECT_TRUE(plat_fake_open_flags() & O_NOCTTY) << r.what;
	}
}
