/* The reason of every failed open of a host file, on the line before the
 * message about it: the system's own words for the error of that open,
 * the path as the message names it, through the message's writer (a line
 * of the kit's text, or one written directly, whose LF alone becomes CR
 * LF).  A file that is missing is each module's own test; here the open
 * fails as it does for a file the door may not read or write. */
#include "harness.h"
#include "hosttree.h"

#include <errno.h>

#include <functional>

struct WhyFailedTest : HostTest {};

static const struct { int err; const char *says; } FAILURES[] = {
	{ EACCES, "Permission denied" }, { EROFS, "Read-only file system" },
};

TEST_F(WhyFailedTest, EachFailedOpenSaysWhyFirst)
{
	open_host({ in_use(1), in_use(2) }, { "Sysop Sam", "Jane Doe" });
	const std::string msg = h.msgs_dir + "0002.msg", nmsg = h.msgs_dir + "n001.msg";
	const std::string notes = h.root + "notes.txt";
	const struct {
		std::function<void()> run;
		std::string file;
		bool in_text;
		std::string message;
	} sites[] = {
		{ [] { putsmsg(2, "x"); }, msg, true, "\aError opening/creating " + msg + " for creat/append access\r\r\n" },
		{ [] { getsmsg(2); }, msg, true, "\aError opening " + msg + " for read/write access\r\r\n" },
		{ [] { putnmsg(1, "x"); }, nmsg, false, "Couldn't open " + nmsg + " for append\r\r\n" },
		{ [] { getnmsg(); }, nmsg, false, "Couldn't open " + nmsg + " for read/write\r\r\n" },
		{ [] { username(2); }, h.name_file, true, "\ausername: couldn't open " + h.name_file + "\r\r\n" },
		{ [] { usernumber("Jane Doe"); }, h.name_file, true,
		  "\ausernumber: couldn't open " + h.name_file + "\r\r\n" },
		{ [&] {
			  std::vector<char> path(notes.begin(), notes.end());
			  path.push_back(0);
			  printfile(path.data());
		  }, notes, true, "File not Found: " + notes + "\r\r\n" },
		{ [&] {
			  snprintf(node_dir, sizeof node_dir, "%s", h.node_dir.c_str());
			  EXPECT_EQ(run_exit([] { initdata(); }), 1);
		  }, h.node_dir + "xtrn.dat", false, "Can't open " + h.node_dir + "xtrn.dat\r\n" },
	};
	write_file(h.node_dir + "xtrn.dat", "Sysop Sam\r\n");
	write_file(notes, "notes\r\n");
	for (auto &f : FAILURES) {
		for (auto &s : sites) {
			write_file(msg, "waiting\r\n");
			write_file(nmsg, "waiting\r\n");
			take_out();
			tos = 1;
			plat_fail_call(SYS_open, f.err, 1);
			s.run();
			EXPECT_EQ(out(), "\a" + s.file + ": " + f.says + (s.in_text ? "\r\r\n" : "\r\n") + s.message);
			EXPECT_EQ(read_file(msg), "waiting\r\n");
		}
	}
}

/* The index is read ahead once for a list of the nodes: when that open
 * failed, each name it was to give says why, with that open's reason. */
TEST_F(WhyFailedTest, NamesReadAheadInVainSayWhy)
{
	open_host({ in_use(1), in_use(2) }, { "Sysop Sam", "Jane Doe" });
	plat_fail_call(SYS_open, EACCES, 1);
	whos_online(1);
	const std::string said = "\a" + h.name_file + ": Permission denied\r\r\n\ausername: couldn't open "
	                         + h.name_file + "\r\r\n";
	size_t first = out().find(said);
	ASSERT_NE(first, std::string::npos) << out();
	EXPECT_NE(out().find(said, first + said.size()), std::string::npos) << out();
}
