/* No key is waited for while a shared file is held.  Each operation that
 * holds a file under a sharing lock is made to write a line while it holds
 * it, on a screen of two lines, so the line fills the screen; at every pause
 * prompt another program must be able to take the file, and the texts come
 * whole and in their order, the prompt after them. */
#include "harness.h"

#include <sys/file.h>

enum { HELD_MS = 1000 };     /* long enough for the collision report */

struct Hold {
	const char *name;
	const char *file;        /* under the tree's root */
	int held_by_other;       /* another program holds it first, HELD_MS */
	void (*run)(void);
	const char *says;        /* the line written while it is held */
};

static std::string watched;  /* the file that must be free at every pause */
static const HostTree *tree;
static int pauses, free_at_pause;

/* At the pause prompt: is the file free?  Then the key that answers it. */
static void at_pause(void)
{
	static const std::string prompt = "[Hit a key] ";
	const std::string &o = out();
	if (o.size() < prompt.size() || o.compare(o.size() - prompt.size(), prompt.size(), prompt))
		return;
	pauses++;
	free_at_pause += file_lockable(watched);
	keys("\r");
}

static void send_short(void) { putsmsg(7, "hello\r\n"); }
static void show_short(void) { getsmsg(7); }
static void send_node(void) { putnmsg(2, "hello\r\n"); }
static void show_node(void) { getnmsg(); }
static void name_of_two(void) { username(2); }
static void number_of_x(void) { usernumber("x"); }
static void show_file(void)
{
	static char name[300];
	snprintf(name, sizeof name, "%s", watched.c_str());
	tos = 1;                               /* no line feed before the file */
	printfile(name);
}
/* the session's start: the name width is probed in the index */
static void load_session(void)
{
	DropSpec d;
	d.ctrl_dir = tree->ctrl_dir;
	d.data_dir = tree->data_dir;
	d.rows = "2";
	write_file(tree->node_dir + "xtrn.dat", drop_file(d));
	snprintf(node_dir, sizeof node_dir, "%s", tree->node_dir.c_str());
	session_leave_host();
	EXPECT_EQ(run_exit(initdata), -1);
}
static void many_nodes(void) { sys_nodes = 40; putsmsg(7, "hello\r\n"); }
static void short_read(void)
{
	plat_fault(FAULT_READ, EIO, 0, 1);
	getsmsg(7);
}

static const Hold holds[] = {
	{ "putsmsg_collision", "data/msgs/0007.msg", 1, send_short, "NOPEN COLLISION" },
	{ "getsmsg_collision", "data/msgs/0007.msg", 1, show_short, "NOPEN COLLISION" },
	{ "putnmsg_collision", "data/msgs/n002.msg", 1, send_node, "NOPEN COLLISION" },
	{ "getnmsg_collision", "data/msgs/n001.msg", 1, show_node, "NOPEN COLLISION" },
	{ "username_collision", "data/user/name.dat", 1, name_of_two, "NOPEN COLLISION" },
	{ "usernumber_collision", "data/user/name.dat", 1, number_of_x, "NOPEN COLLISION" },
	{ "printfile_collision", "text.txt", 1, show_file, "NOPEN COLLISION" },
	{ "initdata_collision", "data/user/name.dat", 1, load_session, "NOPEN COLLISION" },
	{ "putsmsg_marks", "data/msgs/0007.msg", 0, many_nodes, "Error unlocking and reading NODE.DAB" },
	{ "getsmsg_short_read", "data/msgs/0007.msg", 0, short_read, "Error reading" },
};

struct HoldTest : HostTest, ::testing::WithParamInterface<Hold> {};

TEST_P(HoldTest, NoPauseWhileTheFileIsHeld)
{
	const Hold &c = GetParam();
	/* node 1 this one, with messages waiting; user 7 on line on node 2 */
	open_host({ in_use(1, 0, MISC_SHORT_MSG | MISC_NODE_MSG), in_use(7), in_use(3), in_use(4) },
	          { "Sysop", "Alice" });
	watched = h.root + c.file;
	tree = &h;
	write_file(watched, "waiting text\r\n");
	ansi_caller();
	user_rows = 2;                         /* one line fills the screen */
	pauses = free_at_pause = 0;
	plat_on_idle = at_pause;
	pid_t holder = -1;
	if (c.held_by_other) {
		plat_real_clock();                 /* the retries really wait for it */
		holder = hold_file(watched, LOCK_EX, HELD_MS);
	}
	c.run();
	if (holder > 0)
		reap(holder);
	plat_on_idle = nullptr;
	EXPECT_NE(out().find(c.says), std::string::npos) << out();
	EXPECT_GE(pauses, 1) << out();
	EXPECT_EQ(free_at_pause, pauses) << out();
	/* the prompt comes after what was said while the file was held */
	EXPECT_LT(out().find(c.says), out().find("[Hit a key]"));
}

INSTANTIATE_TEST_SUITE_P(EveryHolder, HoldTest, ::testing::ValuesIn(holds),
                         [](const ::testing::TestParamInfo<Hold> &i) { return i.param.name; });
