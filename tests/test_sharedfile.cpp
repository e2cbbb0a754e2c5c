/* Whole shared files for a door's own use: fappend's one append under the
 * exclusive hold and fpeek's read under the shared one, against other
 * processes holding the file, and with the reasons a failure gives; and
 * the append to a path taken as written. */
#include "harness.h"
#include "hosttree.h"

#include <errno.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

struct SharedFileTest : KitTest {
	std::string dir;
	void SetUp() override { KitTest::SetUp(); dir = make_temp_dir(); }
	void TearDown() override { rm_rf(dir); }
};

TEST_F(SharedFileTest, AppendCreatesThenAppends)
{
	std::string path = dir + "quillet.log";
	EXPECT_EQ(fappend(path.c_str(), "one\n"), 0);
	EXPECT_EQ(fappend(path.c_str(), "two\n"), 0);
	EXPECT_EQ(fappend(path.c_str(), ""), 0);
	EXPECT_EQ(read_file(path), "one\ntwo\n");
	EXPECT_EQ(out(), "");
}

TEST_F(SharedFileTest, AppendFailuresTellWhy)
{
	errno = 0;
	EXPECT_EQ(fappend((dir + "none/quillet.log").c_str(), "x"), -1);
	EXPECT_EQ(errno, ENOENT);

	/* held by another program past the retries: denied */
	std::string held = dir + "held.log";
	write_file(held, "before\n");
	pid_t pid = hold_file(held, LOCK_EX, 0);
	EXPECT_EQ(fappend(held.c_str(), "x"), -1);
	EXPECT_EQ(errno, EWOULDBLOCK);
	EXPECT_EQ(out(), "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a");
	reap(pid, true);
	EXPECT_EQ(read_file(held), "before\n");

	/* past the file size limit: the piece is taken back */
	std::string full = dir + "full.log";
	write_file(full, std::string(1000, 'o'));
	pid = fork();
	if (pid == 0) {
		struct rlimit rl = { 1010, 1010 };
		setrlimit(RLIMIT_FSIZE, &rl);
		int r = fappend(full.c_str(), std::string(100, 'n').c_str());
		_exit(r == -2 && errno == EFBIG ? 0 : 1);
	}
	int st;
	waitpid(pid, &st, 0);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
	EXPECT_EQ(read_file(full), std::string(1000, 'o'));
}

TEST_F(SharedFileTest, PeekReadsWholeBesideOtherReaders)
{
	std::string path = dir + "0007.MSG";
	std::string bytes = std::string("a\0b\r\n\x1a\x01h", 8) + std::string(70000, 'z');
	write_file(path, bytes);
	pid_t reader = hold_file(path, LOCK_SH, 0);
	long len = -1;
	char *text = fpeek(path.c_str(), &len);
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(len, (long)bytes.size());
	EXPECT_EQ(std::string(text, (size_t)len), bytes);
	EXPECT_EQ(text[len], 0);
	free(text);
	reap(reader, true);
	EXPECT_EQ(read_file(path), bytes);              /* nothing taken */
	EXPECT_EQ(out(), "");
}

TEST_F(SharedFileTest, PeekWaitsOutAWriterOrGivesUp)
{
	std::string path = dir + "0007.MSG";
	write_file(path, "waiting");
	pid_t writer = hold_file(path, LOCK_EX, 0);
	long len;
	EXPECT_EQ(fpeek(path.c_str(), &len), nullptr);
	EXPECT_EQ(out(), "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a");
	reap(writer, true);
	EXPECT_EQ(fpeek((dir + "missing").c_str(), &len), nullptr);

	/* a short hold is ridden out */
	plat_real_clock();
	writer = hold_file(path, LOCK_EX, 200);
	char *text = fpeek(path.c_str(), &len);
	ASSERT_NE(text, nullptr);
	EXPECT_STREQ(text, "waiting");
	free(text);
	reap(writer);
}

/* A path of the system's own, such as the operator's log: taken as
 * written, with the kit's rules for a file it writes kept. */
TEST_F(SharedFileTest, AppendAsWrittenTakesThePathAsItIs)
{
	/* a backslash is a byte of the name; capitals are not the lower-case
	 * file beside them */
	make_dirs(dir + "logs");
	write_file(dir + "door.log", "");
	for (std::string name : { "logs\\door.log", "DOOR.LOG" }) {
		EXPECT_EQ(fappend_as_written((dir + name).c_str(), "x\n"), 0) << name;
		EXPECT_EQ(read_file(dir + name), "x\n") << name;
	}
	EXPECT_FALSE(file_exists(dir + "logs/door.log"));

	/* never through a link at its last name, never into a FIFO */
	ASSERT_EQ(symlink((dir + "door.log").c_str(), (dir + "link.log").c_str()), 0);
	ASSERT_EQ(mkfifo((dir + "fifo.log").c_str(), 0666), 0);
	const struct { const char *name; int refusal; } refused[] = {
		{ "link.log", PLAT_LINK }, { "fifo.log", PLAT_NOT_REGULAR },
	};
	for (auto &r : refused) {
		EXPECT_EQ(fappend_as_written((dir + r.name).c_str(), "x\n"), -1) << r.name;
		EXPECT_EQ(plat_refusal(), r.refusal) << r.name;
	}
	EXPECT_EQ(read_file(dir + "door.log"), "");

	/* a holder that lets go within the retries: the file is had, and
	 * found still there at its path as written */
	plat_real_clock();
	std::string held = dir + "held\\door.log";
	write_file(held, "");
	pid_t pid = hold_file(held, LOCK_EX, 200);
	EXPECT_EQ(fappend_as_written(held.c_str(), "y\n"), 0);
	reap(pid);
	EXPECT_EQ(read_file(held), "y\n");
}
