/* The kit's reset between two sessions in one process: every global of
 * pumo.h's rows zero again, whatever the first session left, and nothing of
 * it seen by the second: no pause owed, no names read ahead, no hot key
 * still running, no end hooks, no text file open. */
#include "harness.h"
#include "hosttree.h"

/* Whether every byte of a global is zero; read as volatile for aborted. */
static bool all_zero(const volatile void *p, size_t n)
{
	const volatile unsigned char *b = (const volatile unsigned char *)p;
	for (size_t i = 0; i < n; i++)
		if (b[i])
			return false;
	return true;
}

/* the names of the globals that are not zero, or of all of them */
static std::string globals(bool only_set)
{
	std::string names;
#define NOTE(type, name, bounds) \
	if (!only_set || !all_zero(&name, sizeof name)) names += " " #name;
	PUMO_GLOBALS(NOTE)
#undef NOTE
	return names;
}

static void no_end(int, int) {}

static void stand_in(void)
{
	bputs("STAND-IN");
}

struct ResetTest : KitTest {
	HostTree first, second;
	void TearDown() override
	{
		rm_rf(first.root);
		rm_rf(second.root);
	}

	/* A session that leaves state everywhere it can: the drop file
	 * loaded with its external programs, end hooks registered to the
	 * limit, a text file left open, a short message sent, a word carried
	 * to the next line, a pause owed while the user index was held, the
	 * session ended for inactivity in the node-message hot key with the
	 * interrupted line saved, names read ahead, a last screen, stand-ins
	 * for the hot keys, keys waiting and a break. */
	void run_dirty_session(void)
	{
		first = make_host({ node_t{}, in_use(2) }, { "Sysop Sam", "Alice Adams" });
		DropSpec d;
		d.ctrl_dir = first.ctrl_dir;
		d.data_dir = first.data_dir;
		d.xtrns = { "Trade Wars", "Chess" };
		d.com_port = d.mswtyp = "3";
		d.mdm_spec = d.mdm_term = "AT&F";
		d.msr = "1234";
		write_file(first.node_dir + "XTRN.DAT", drop_file(d));
		snprintf(node_dir, sizeof node_dir, "%s", first.node_dir.c_str());
		ASSERT_EQ(run_exit([] { initdata(); }), -1);
		ASSERT_NE(xtrn, nullptr);
		while (atend(no_end) == 0)
			;
		ASSERT_NE(topen(first.name_file.c_str()), nullptr);
		putsmsg(2, "hello\r\n");
		char typed[11];
		keys("one two thr");
		getstr(typed, 10, KM_WORDWRAP);

		/* held to the end, so that no pause is had meanwhile */
		int16_t held = nopen(first.name_file.c_str(), DOS_RDONLY);
		user_rows = 3;
		bputs("the screen fills\r\nwhile the index is held\r\n\001hPrompt: ");
		keys("\x10");
		EXPECT_EQ(run_exit([] { getkey(0); }), 0);
		EXPECT_EQ(kit_in_ctrl_p, 1);
		const uint16_t users[] = { 2 };
		names_prefetch(users, 1);
		plat_close(held);           /* not nclose: the pause stays owed */
		plat_close(nodefile);
		keys("k");
		bputs("\fGoodbye");         /* a last screen, its pause answered */
		lncntr = 1;                 /* the door's: output never leaves it and tos */
		kit_hot_ctrl_p = kit_hot_ctrl_u = stand_in;
		ungetkey('x');
		ungetkey('y');
		EXPECT_EQ(inkey(0), 'x');
		cbreakh();
	}

	/* The second host's session: each step shows what a stale module
	 * state would change, and one that waits for a key ends the run
	 * early. */
	std::string run_session(void)
	{
		session_begin();
		session_on_host(second, 2);
		ansi_caller();
		int code = run_exit([this] {
			int16_t fd = nopen(second.name_file.c_str(), DOS_RDONLY);
			nclose(fd);                              /* no pause owed */
			bprintf("fds %d, hook %d, user 2 %s\r\n", open_fds(), atend(no_end),
			        username(2));
			keys("\x10" "Q" "\x15" "k");              /* both hot keys run */
			bprintf("key %c\r\n", getkey(0));
			user_rows = 3;
			keys("k");
			bputs("one\r\ntwo\r\n");                 /* a page pauses */
			session_end(END_EXIT);
		});
		bprintf("end %d", code);
		session_leave_host();
		return out();
	}
};

TEST_F(ResetTest, EveryGlobalIsZeroAgainAndTheVersionStays)
{
	run_dirty_session();
	EXPECT_EQ(globals(true), globals(false));   /* each row is tried */
	plat_reset();
	kit_reset_session();
	EXPECT_EQ(globals(true), "");
	EXPECT_STREQ(pumo_ver, "2.32");
}

TEST_F(ResetTest, ASecondSessionBehavesAsAFirst)
{
	second = make_host({ node_t{}, in_use(2) }, { "Sysop Sam", "Bob Brown" });
	std::string first_run = run_session();
	EXPECT_NE(first_run.find("hook 0, user 2 Bob Brown"), std::string::npos) << first_run;
	EXPECT_NE(first_run.find("Number of node"), std::string::npos) << first_run;
	EXPECT_EQ(first_run.find("STAND-IN"), std::string::npos) << first_run;
	EXPECT_NE(first_run.find("[Hit a key]"), std::string::npos) << first_run;
	run_dirty_session();
	EXPECT_EQ(run_session(), first_run);
}
