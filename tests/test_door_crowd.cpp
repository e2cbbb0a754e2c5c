/* Many doors at once: 96 real doors deliver to one uploader together while
 * the host's poller empties his message file and two record flippers work
 * on another node's record.  Not one notice may be lost, shown twice or
 * torn, and the mark must follow the file.  Bounded in time: a few
 * seconds. */
#include "doortest.h"
#include "crowd.h"

TEST(CrowdTest, NinetySixDoorsLoseNothing)
{
	CrowdResult r = crowd_run(BIN, 96);
	printf("96 doors: %d delivered, %d lost, %.2f s\n", r.delivered, r.lost, r.seconds);
	EXPECT_EQ(r.lost, 0);
	EXPECT_EQ(r.delivered, 96);
	EXPECT_EQ(r.shown_once, 96);
	EXPECT_EQ(r.misplaced, 0);
	EXPECT_TRUE(r.mark_follows_file);
	EXPECT_EQ(r.bad_exits, 0);
	EXPECT_EQ(r.log_failures, 0);
	EXPECT_EQ(r.log_lines, 96);
}
