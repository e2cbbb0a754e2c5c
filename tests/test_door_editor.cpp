/* The line editor in the built door, driven through a pseudo-terminal with
 * the keys an xterm sends: the uploader's name is typed with slips, edited
 * with Home, Right, Insert, End and Delete, and must come out whole.  The
 * redraw at Enter writes the buffer the door gets, so the echo shows it. */
#include "doortest.h"

/* one node, one user, the drop file named in capitals */
struct DoorEditorTest : DoorTest {
	void SetUp() override
	{
		lay_out({ in_use(1) }, { "Sysop Sam" }, "XTRN.DAT");
		std::vector<std::string> lines;
		for (int k = 1; k <= 5; k++) {
			lines.push_back("Title " + std::to_string(k));
			lines.push_back("Text " + std::to_string(k));
		}
		write_reasons(lines);
	}
};

TEST_F(DoorEditorTest, UploaderNameEditedWithXtermKeys)
{
	/* argument 2 names the file, so the uploader is the only question */
	Pty p = pty_spawn({ BIN, reasons, "FILE.ZIP" }, door_env(h.node_dir));
	const std::string field = "\033[1m\033[44m" + std::string(30, ' ') + "\033[30D";
	ASSERT_TRUE(pty_wait_for(p, USER_PROMPT + field)) << p.output;
	size_t at = p.output.find(USER_PROMPT) + USER_PROMPT.size();
	/* "jne doex" comes out "Jne Doex"; Home, Right, Insert, "a" mends the
	 * first word; End and Delete take the x off the end */
	pty_send(p, "jne doex" "\x1b[H" "\x1b[C" "\x1b[2~" "a" "\x1b[F" "\x1b[3~" "\r");
	ASSERT_TRUE(pty_wait_for(p, "Command:", 5000, at)) << p.output;
	pty_send(p, "Q");                        /* leave without a notice */
	EXPECT_EQ(pty_wait_exit(p), 0);
	pty_close(p);

	std::string echo = p.output.substr(at, p.output.find("\033[2J", at) - at);
	EXPECT_EQ(echo, field
	          + "Jne Doex"
	          + "\033[8D"                                        /* Home */
	          + "\033[C"                                         /* Right */
	          + "\033[s\033[79C\033[5m" "\xb0" "\033[0m\033[1m\033[44m\033[u" /* insert mark */
	          + "nne Doex\033[8D" "a"                            /* a inserted */
	          + "\033[7C"                                        /* End */
	          + "\b \b"                                          /* Delete at the end */
	          + "\b\b\b\b\b\b\b\bJane Doe\033[s\033[K\033[u"     /* shown again at Enter */
	          + "\033[0m\r\r\n");
}
