/* The caller's stream on the fake platform: a caller who stops taking
 * output is waited for a minute and then taken as gone; one who takes it
 * again in time is served; a hang-up meanwhile ends the wait at once; and
 * the end of his input loses no output. */
#include "harness.h"

static void resume(void)
{
	plat_fake_stall(0);
}

TEST_F(KitTest, CallerWhoStopsReading)
{
	const struct { uint64_t resume_at, hangup_at; int code; uint64_t ends_at; const char *seen; } rows[] = {
		{ 0, 0, 0, 60000, "" },                /* a minute without progress: gone */
		{ 30000, 0, -1, 40000, "hello" },      /* takes it again: the key at 40 s */
		{ 0, 5000, 0, 5000, "" },              /* the host hangs up meanwhile */
	};
	for (auto &r : rows) {
		kit_reset();
		plat_fake_stall(1);
		if (r.resume_at)
			plat_call_at(r.resume_at, resume);
		if (r.hangup_at)
			plat_call_at(r.hangup_at, plat_feed_hangup);
		keys_at(40000, "k");
		bputs("hello");
		int code = run_exit([] { getkey(0); });
		EXPECT_EQ(code, r.code) << r.resume_at;
		EXPECT_EQ(now_ms(), r.ends_at) << r.resume_at;
		plat_fake_stall(0);
		EXPECT_EQ(out(), r.seen) << r.resume_at;   /* a gone caller is sent nothing more */
	}
}

TEST_F(KitTest, EndOfInputKeepsTheOutput)
{
	bputs("banner");
	keys("Q");
	plat_feed_eof();
	EXPECT_EQ(getkey(0), 'Q');
	outchar('Q');
	EXPECT_EQ(run_exit([] { getkey(0); }), 0);
	EXPECT_EQ(out(), "bannerQ");
	EXPECT_LT(now_ms(), 56u);              /* the key wait acts on it at once */
}
