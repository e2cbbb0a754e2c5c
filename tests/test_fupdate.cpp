/* fupdate, a shared file changed whole: what the function makes replaces
 * the content whole or not at all, a failure at any step leaves the file
 * as it was, and many processes changing one file at once lose nothing. */
#include "harness.h"
#include "hosttree.h"

#include "platform/testplat.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct FupdateTest : KitTest {
	std::string dir, file;
	void SetUp() override
	{
		KitTest::SetUp();
		dir = make_temp_dir();
		file = dir + "wall.txt";
	}
	void TearDown() override { rm_rf(dir); }
};

/* the text with the line arg added, the last three lines kept */
static char *add_keep_three(const char *text, long len, long *newlen, void *arg)
{
	std::string all = std::string(text, (size_t)len) + (const char *)arg + "\n";
	size_t start = all.size();
	for (int lines = 0; start > 0; start--)
		if (all[start - 1] == '\n' && ++lines == 4)
			break;
	all = all.substr(start);
	*newlen = (long)all.size();
	return strdup(all.c_str());
}

static char *leave_alone(const char *, long, long *, void *)
{
	return nullptr;
}

TEST_F(FupdateTest, ReplacesTheWholeContent)
{
	for (const char *line : { "one", "two", "three", "four" })
		EXPECT_EQ(fupdate(file.c_str(), add_keep_three, (void *)line), 0);
	EXPECT_EQ(read_file(file), "two\nthree\nfour\n");
	EXPECT_EQ(fupdate(file.c_str(), leave_alone, nullptr), 1);
	EXPECT_EQ(read_file(file), "two\nthree\nfour\n");
	EXPECT_FALSE(file_exists(file + ".pumo-new"));
	EXPECT_EQ(out(), "");
}

/* the file keeps its permissions, as a group-writable file shared by the
 * nodes' users must */
TEST_F(FupdateTest, KeepsThePermissions)
{
	write_file(file, "old\n");
	chmod(file.c_str(), 0664);
	EXPECT_EQ(fupdate(file.c_str(), add_keep_three, (void *)"new"), 0);
	struct stat st;
	ASSERT_EQ(stat(file.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0664u);
}

/* A failure at each step of the replacement: the old content stays whole,
 * and nothing is left beside it */
TEST_F(FupdateTest, FailureLeavesTheFileAsItWas)
{
	const struct { const char *what; int entry; } rows[] = {
		{ "the disk force", SYS_sync }, { "the rename", SYS_rename },
		{ "the permissions", SYS_copy_mode },
	};
	for (auto &r : rows) {
		write_file(file, "kept\n");
		plat_fail_call(r.entry, EIO, 1);
		EXPECT_EQ(fupdate(file.c_str(), add_keep_three, (void *)"x"), -1) << r.what;
		EXPECT_EQ(errno, EIO) << r.what;
		EXPECT_EQ(read_file(file), "kept\n") << r.what;
		EXPECT_FALSE(file_exists(file + ".pumo-new")) << r.what;
	}
	/* a write of the new file that falls short, as on a full disk */
	plat_fault(FAULT_WRITE, ENOSPC, 2, 1);
	EXPECT_EQ(fupdate(file.c_str(), add_keep_three, (void *)"x"), -1);
	EXPECT_EQ(read_file(file), "kept\n");
	EXPECT_FALSE(file_exists(file + ".pumo-new"));
	/* a new file left by a process killed before its rename is nobody's */
	write_file(file + ".pumo-new", "half");
	EXPECT_EQ(fupdate(file.c_str(), add_keep_three, (void *)"x"), 0) << strerror(errno);
	EXPECT_EQ(read_file(file), "kept\nx\n");
}

/* the file the writers at once change */
static std::string shared_file;

/* one byte added to the file */
static char *add_x(const char *text, long len, long *newlen, void *)
{
	char *made = (char *)malloc((size_t)len + 2);
	memcpy(made, text, (size_t)len);
	made[len] = 'x';
	*newlen = len + 1;
	return made;
}

/* Eight processes add fifty bytes each to one file at once: each change
 * is had whole, in turn, and none is lost or made twice.  A change that
 * waited past the shared open's retries is refused and says so (-1), and
 * is not in the file. */
TEST_F(FupdateTest, ManyAtOnceLoseNothing)
{
	enum { WRITERS = 8, EACH = 50 };
	shared_file = file;
	std::vector<int> refused = run_at_once(WRITERS, [](int) {
		plat_real_clock();
		int n = 0;
		for (int i = 0; i < EACH; i++)
			n += fupdate(shared_file.c_str(), add_x, nullptr) != 0;
		return n;
	});
	int made = 0;
	for (int r : refused) {
		ASSERT_GE(r, 0);
		made += EACH - r;
	}
	EXPECT_GT(made, 0);
	EXPECT_EQ(read_file(file).size(), (size_t)made);
	EXPECT_EQ(read_file(file), std::string((size_t)made, 'x'));
	EXPECT_FALSE(file_exists(file + ".pumo-new"));
}
