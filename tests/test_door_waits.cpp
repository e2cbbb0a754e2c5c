/* How a door on the kit waits in a real process, on a pseudo-terminal: a
 * door's own loop that polls without the idle pause still has the
 * caller's keys, and the system's clock set under a door waiting at a
 * prompt ends nothing. */
#include "doortest.h"

#include <time.h>

static const std::string DOOR = TINY_DOOR_BIN;

/* The loop sleeps between its polls with a sleep of its own, as a game
 * between frames: only a sleep of the kit's learns that keys came, so a
 * poll that does not pause must read the input itself. */
TEST_F(DoorTest, OwnPollLoopHasTheKeys)
{
	Pty p = pty_spawn({ DOOR, "poll" }, door_env(h.node_dir));
	pty_drain(p, 200);                          /* the loop is polling */
	pty_send(p, "q");
	EXPECT_TRUE(pty_wait_for(p, "key=71", 2000)) << p.output;
	EXPECT_EQ(pty_wait_exit(p, 2000), 0);
	pty_close(p);
}

/* What the faketime wrapper preloads into the program it runs (its
 * LD_PRELOAD), or "" where faketime is not installed. */
static std::string faketime_preload(void)
{
	std::string faketime = system_program("faketime"), env = system_program("env"), out;
	if (faketime.empty() || env.empty() || pipe_run({ faketime, "-f", "+0", env }, { "PATH=/usr/bin:/bin" }, &out))
		return "";
	size_t at = out.find("\nLD_PRELOAD=");
	if (at == std::string::npos)
		return "";
	at += strlen("\nLD_PRELOAD=");
	return out.substr(at, out.find('\n', at) - at);
}

/* The log line's time, taken as UTC (the door's TZ here), in seconds. */
static time_t logged_at(const std::string &log)
{
	struct tm tm = {};
	if (log.size() < 19 || !strptime(log.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &tm))
		return 0;
	return timegm(&tm);
}

/* The calendar set two hours on or back while a caller with an hour left
 * sits at the file name prompt, as a virtual machine's clock corrected or
 * an operator's date -s sets it: libfaketime steps the door's calendar
 * (the dynamically linked copy's: it reaches no static program) and leaves
 * its monotonic clock to run on, as setting the system's clock does.
 * Ctrl-U then wakes the wait to check its limits after the list; none of
 * them trips, and the door answers the prompt afterwards, its log's time
 * stepped. */
TEST_F(DoorTest, ClockSetAtThePromptEndsNothing)
{
	std::string preload = faketime_preload();
	if (preload.empty())
		GTEST_SKIP() << "faketime is not installed (Debian: faketime): the door is not run with its clock set";
	DropSpec d;
	d.ctrl_dir = h.ctrl_dir;
	d.data_dir = h.data_dir;
	d.sys_nodes = "5";
	d.level = "10";                             /* a time limit: timeleft 3600 */
	write_file(h.node_dir + "xtrn.dat", drop_file(d));
	const std::string clock_file = h.root + "faketime.rc", log = h.data_dir + "quillet.log";
	for (int step : { 2 * 3600, -2 * 3600 }) {
		write_file(clock_file, "+0\n");
		unlink(log.c_str());
		std::vector<std::string> env = door_env(h.node_dir);
		env.insert(env.end(), { "LD_PRELOAD=" + preload, "FAKETIME_TIMESTAMP_FILE=" + clock_file,
		                        "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1", "TZ=UTC",
		                        /* a sanitized door, its runtime loaded after the preload */
		                        "ASAN_OPTIONS=verify_asan_link_order=0" });
		Pty p = pty_spawn({ DYNAMIC_DOOR_BIN, reasons, "/D" }, env);
		ASSERT_TRUE(pty_wait_for(p, FILE_PROMPT)) << p.output;
		write_file(clock_file, (step > 0 ? "+" : "") + std::to_string(step) + "\n");
		size_t at = p.output.size();
		pty_send(p, "\x15");
		pty_quiet(p, 300);
		std::string after = p.output.substr(at);
		EXPECT_EQ(after.find('\a'), std::string::npos) << step << after;
		EXPECT_EQ(after.find("Inactive too long."), std::string::npos) << step << after;
		EXPECT_EQ(after.find("Time's up."), std::string::npos) << step << after;
		EXPECT_EQ(pty_answer(p, { { "", "BAD.ZIP\r" }, { USER_PROMPT, "ugly uploader\r" }, { MENU_END, "q" } }),
		          3u) << step << p.output;
		EXPECT_EQ(pty_wait_exit(p), 0) << step;
		pty_close(p);
		time_t stamp = logged_at(read_file(log));
		EXPECT_LT(llabs((long long)(stamp - (time(nullptr) + step))), 60) << step << read_file(log);
	}
}
