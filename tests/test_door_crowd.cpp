/* Many doors at once: 96 real doors deliver to one uploader together while
 * the host's poller empties his message file and two record flippers work
 * on another node's record.  Not one notice may be lost, shown twice or
 * torn, and the mark must follow the file.  Bounded in time: a few
 * seconds. */
#include "doortest.h"

TEST(CrowdTest, NinetySixDoorsLoseNothing)
{
	CrowdResult r = crowd_run(BIN, 96);
	printf("96 doors: %d delivered, %d lost, %.2f s\n", r.delivered, r.lost, r.seconds);
	expect_nothing_lost(r, 96);
}
