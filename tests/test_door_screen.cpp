/* The menu as a real terminal shows it: the door runs in a terminal
 * multiplexer's 80x24 window and the screen is read back row by row. */
#include "doortest.h"

#include <stdio.h>
#include <stdlib.h>

static std::string run(const std::string &cmd)
{
	std::string out;
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return out;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		out.append(buf, n);
	pclose(p);
	return out;
}

static std::vector<std::string> rows_of(const std::string &screen)
{
	std::vector<std::string> rows;
	size_t at = 0;
	while (at <= screen.size()) {
		size_t nl = screen.find('\n', at);
		if (nl == std::string::npos)
			break;
		rows.push_back(screen.substr(at, nl - at));
		at = nl + 1;
	}
	return rows;
}

TEST(DoorScreen, MenuFillsRowsOneToNineteen)
{
	if (system("command -v tmux >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "tmux is not installed";
	HostTree h = make_door_host({ in_use(1), in_use(3) },
	                            { "Sysop Sam", "Alice", "Ugly Uploader" });
	std::string reasons = reasons_path(h);
	write_file(reasons, "Dup\nAlready here\nBad\nBroken archive\nC\nc\nD\nd\nE\ne\n");
	std::string sock = "quillet-test-" + std::to_string(getpid());
	std::string tmux = "tmux -L " + sock + " ";
	std::string door = "env -i PATH=/usr/bin:/bin VELMNODE=" + h.node_dir + " " + BIN + " " + reasons + " X";
	ASSERT_EQ(system((tmux + "-f /dev/null new-session -d -x 80 -y 24 '" + door + "'").c_str()), 0);
	std::string screen;
	for (int i = 0; i < 50 && screen.find("User Who Uploaded") == std::string::npos; i++) {
		usleep(100000);
		screen = run(tmux + "capture-pane -p");
	}
	run(tmux + "send-keys -l 'ugly uploader'");
	run(tmux + "send-keys Enter");
	for (int i = 0; i < 50 && screen.find("Command:") == std::string::npos; i++) {
		usleep(100000);
		screen = run(tmux + "capture-pane -p");
	}
	/* the bars are code page 437 blocks, which a UTF-8 window leaves blank;
	 * the cursor after the last one tells where it went */
	std::string cursor_row = run(tmux + "display -p '#{cursor_y}'");
	run(tmux + "kill-server");
	rm_rf(h.root);
	auto rows = rows_of(screen);
	ASSERT_GE(rows.size(), 20u) << screen;
	EXPECT_NE(rows[1].find("Select the Reason for Removing File(s)"), std::string::npos) << screen;
	EXPECT_NE(rows[4].find("1. [Dup] - Already here"), std::string::npos) << screen;
	EXPECT_NE(rows[14].find("O. [Other] - Other Reason (Create Personalized One)"), std::string::npos);
	EXPECT_EQ(rows[17].find(" Command:"), 0u) << screen;
	EXPECT_EQ(atoi(cursor_row.c_str()), 18);       /* on row 19, the bottom bar */
	for (size_t r = 19; r < rows.size(); r++)
		EXPECT_EQ(rows[r].find_first_not_of(' '), std::string::npos) << r;
}
