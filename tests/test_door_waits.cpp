/* How a door on the kit waits in a real process, on a pseudo-terminal: a
 * door's own loop that polls without the idle pause still has the
 * caller's keys. */
#include "doortest.h"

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
