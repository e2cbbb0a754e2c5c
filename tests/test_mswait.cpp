/* The millisecond wait: its length in timer ticks and its early end. */
#include "harness.h"

static void to_next_tick(void)
{
	plat_sleep(plat_ticks() + 1, 0, 0);
}

static uint32_t ticks_waited(int ms)
{
	to_next_tick();                     /* start on a tick boundary */
	uint32_t t0 = plat_ticks();
	mswait(ms);
	return plat_ticks() - t0;
}

/* Each wait ends on its tick, in one sleep; only a wait longer than the
 * jump rule's seven seconds takes a sleep for each stretch of it. */
TEST_F(KitTest, WaitLengthsInTicks)
{
	const struct { int ms; uint32_t ticks; unsigned sleeps; } rows[] = {
		{ 0, 1, 1 }, { 64, 1, 1 }, { 65, 2, 1 }, { 100, 2, 1 }, { 250, 5, 1 }, { 300, 6, 1 },
		{ 500, 9, 1 }, { 2000, 37, 1 }, { 30000, 546, 5 }, { 65535, 546, 5 }, { -1, 546, 5 },
	};
	for (auto &r : rows) {
		to_next_tick();
		unsigned before = plat_fake_sleeps();
		EXPECT_EQ(ticks_waited(r.ms), r.ticks) << r.ms;
		EXPECT_EQ(plat_fake_sleeps() - before, r.sleeps + 1) << r.ms;  /* and the start's */
	}
}

TEST_F(KitTest, WaitFromMidTickEndsAtNextTick)
{
	to_next_tick();
	plat_fake_advance_ms(30);
	uint64_t t0 = plat_fake_ms();
	mswait(0);
	EXPECT_LE(plat_fake_ms() - t0, 25u);
}

TEST_F(KitTest, BreakEndsWaitEarly)
{
	plat_set_break_handler(cbreakh);
	plat_call_at(500, plat_fake_break);
	uint64_t t0 = plat_fake_ms();
	mswait(2000);
	EXPECT_EQ(plat_fake_ms() - t0, 500u);
	EXPECT_EQ(aborted, 1);
}

TEST_F(KitTest, ClockJumpEndsWait)
{
	plat_call_at(200, [] { plat_fake_advance_ms(8000); });   /* about 145 ticks at once */
	uint64_t t0 = plat_fake_ms();
	mswait(30000);
	EXPECT_LT(plat_fake_ms() - t0, 10000u);
}

TEST_F(KitTest, KeysDoNotEndTimedWait)
{
	keys("abc");
	uint64_t t0 = plat_fake_ms();
	mswait(300);
	EXPECT_GE(plat_fake_ms() - t0, 275u);
	EXPECT_EQ(getkey(0), 'a');
}
