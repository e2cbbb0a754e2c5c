/* The user name index in both directions. */
#include "harness.h"
#include "hosttree.h"

// Checks lookups in both directions against an index file of fixed-width name records, where a
// record's position, counted from 1, is the user number. Set-up points the global data_dir at a
// temporary tree and sets name_len, which the lookups depend on. A test then writes its index
// before calling username or usernumber, or writes none to see the open fail.
struct UserIndexTest : KitTest {
	std::string root;
	void SetUp() override
	{
		KitTest::SetUp();
		root = make_temp_dir();
		make_dirs(root + "data/user");
		snprintf(data_dir, sizeof data_dir, "%sdata/", root.c_str());
		name_len = 25;
	}
	void TearDown() override { rm_rf(root); }
	void index(const std::string &bytes) { write_file(root + "data/user/name.dat", bytes); }
};

TEST_F(UserIndexTest, UsernameByNumber)
{
	// Ten records, so 11 and 12 lie past the end; the empty second one reads as deleted, and the
	// 25 Z's fill a record completely.
	std::vector<std::string> names = { "JOHN DOE", "", "Jane Roe", std::string(25, 'Z'),
	                                   "Tab\tName", "A", "B", "C", "D", "E" };
	index(name_index(names));
	const struct { uint16_t n; const char *name; } rows[] = {
		{ 1, "JOHN DOE" }, { 2, "DELETED USER" }, { 3, "Jane Roe" },
		{ 4, "ZZZZZZZZZZZZZZZZZZZZZZZZZ" }, { 5, "Tab\tName" }, { 10, "E" },
		{ 11, "UNKNOWN USER" }, { 12, "UNKNOWN USER" },
	};
	for (auto &r : rows)
		EXPECT_STREQ(username(r.n), r.name) << r.n;
	EXPECT_EQ(out(), "");
}

TEST_F(UserIndexTest, ZeroAndMissingIndex)
{
	// Zero is refused before the index is opened: the file is missing here, yet no open error is
	// printed.
	EXPECT_STREQ(username(0), "UNKNOWN USER");
	EXPECT_EQ(out(), dos("\ausername: called with zero usernumber\r\n"));
	take_out();
	EXPECT_STREQ(username(1), "UNKNOWN USER");
	std::string index = std::string(data_dir) + "user/name.dat";
	EXPECT_EQ(out(), dos("\a" + index + ": No such file or directory\r\n"
	                     "\ausername: couldn't open " + index + "\r\n"));
	take_out();
	EXPECT_EQ(usernumber("x"), 0);
	EXPECT_EQ(out(), dos("\a" + index + ": No such file or directory\r\n"
	                     "\ausernumber: couldn't open " + index + "\r\n"));
}

TEST_F(UserIndexTest, CutLastRecordGivesWhatItHolds)
{
	index(name_index({ "First" }) + "Seco");
	EXPECT_STREQ(username(2), "Seco");
	EXPECT_EQ(usernumber("Seco"), 0);      /* not a whole record: never compared */
	index(name_index({ "First" }) + "\x03\x03");
	EXPECT_STREQ(username(2), "DELETED USER");
}

TEST_F(UserIndexTest, UsernumberByName)
{
	// Of records 2 and 5, equal but for case, the lower number wins. A stored name is compared
	// only up to its tab, so "Tab" finds 3, though username returns it whole.
	index(name_index({ "", "JOHN DOE", "Tab\tName", "Jane Roe", "john doe", "  Lead" }));
	const struct { const char *name; uint16_t n; } rows[] = {
		{ "john doe", 2 }, { "JOHN DOE", 2 }, { "John Doe ", 0 }, { "Tab", 3 },
		{ "Tab\tName", 0 }, { "JANE ROE", 4 }, { "", 1 }, { "  lead", 6 }, { "Nobody", 0 },
	};
	for (auto &r : rows)
		EXPECT_EQ(usernumber(r.name), r.n) << r.name;
}

TEST_F(UserIndexTest, ThirtyCharacterNames)
{
	name_len = 30;
	index(name_index({ "One", "Two", "Thirty Character Names Go Here" }, 30));
	EXPECT_EQ(usernumber("thirty character names go"), 3);   /* only 25 count */
	EXPECT_STREQ(username(3), "Thirty Character Names Go");
	EXPECT_STREQ(username(2), "Two");
}

TEST_F(UserIndexTest, CodePageBytesCompareExactly)
{
	// Case folds for ASCII letters only: \x81 and \x9a are the two cases of one letter in code
	// page 437, yet they differ here.
	index(name_index({ "J\x81rgen", "\x9a" "ber" }));
	EXPECT_EQ(usernumber("J\x81rgen"), 1);
	EXPECT_EQ(usernumber("j\x81RGEN"), 1);
	EXPECT_EQ(usernumber("\x81" "ber"), 0);
}

TEST_F(UserIndexTest, LastOfManyUsers)
{
	std::vector<std::string> names;
	for (int i = 1; i <= 20000; i++)
		names.push_back("User " + std::to_string(i));
	index(name_index(names));
	EXPECT_EQ(usernumber("user 20000"), 20000);
	EXPECT_STREQ(username(19999), "User 19999");
}
