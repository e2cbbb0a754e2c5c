/* The millisecond wait: its length in timer ticks and its early end. */
#include "harness.h"

static uint32_t ticks_waited(int ms)
{
	plat_idle(0);                       /* start on a tick boundary */
	uint32_t t0 = plat_ticks();
	mswait(ms);
	return plat_ticks() - t0;
}

TEST_F(KitTest, WaitLengthsInTicks)
{
	const struct { int ms; uint32_t ticks; } rows[] = {
		{ 0, 1 }, { 64, 1 }, { 65, 2 }, { 100, 2 }, { 250, 5 }, { 300, 6 },
		{ 500, 9 }, { 2000, 37 }, { 30000, 546 }, { 65535, 546 }, { -1, 546 },
	};
	for (auto &r : rows)
		EXPECT_EQ(ticks_waited(r.ms), r.ticks) << r.ms;
}

TEST_F(KitTest, WaitFromMidTickEndsAtNextTick)
{
	plat_idle(0);
	plat_fake_advance_ms(30);
	uint64_t t0 = now_ms();
	mswait(0);
	EXPECT_LE(now_ms() - t0, 25u);
}

TEST_F(KitTest, BreakEndsWaitEarly)
{
	plat_set_break_handler(cbreakh);
	test_on_idle = [] {
		if (now_ms() >= 500)
			plat_fake_break();
	};
	uint64_t t0 = now_ms();
	mswait(2000);
	EXPECT_LT(now_ms() - t0, 600u);
	EXPECT_EQ(aborted, 1);
}

TEST_F(KitTest, ClockJumpEndsWait)
{
	test_on_idle = [] {
		if (now_ms() >= 200 && now_ms() < 1000)
			plat_fake_advance_ms(8000);     /* about 145 ticks at once */
	};
	uint64_t t0 = now_ms();
	mswait(30000);
	EXPECT_LT(now_ms() - t0, 10000u);
}

TEST_F(KitTest, KeysDoNotEndTimedWait)
{
	keys("abc");
	uint64_t t0 = now_ms();
	mswait(300);
	EXPECT_GE(now_ms() - t0, 275u);
	EXPECT_EQ(getkey(0), 'a');
}
