/* mswait.cpp - the millisecond wait.  Counts timer ticks as the PC's BIOS
 * clock gives them and sleeps between them, so that a waiting door leaves
 * the processor to the other nodes.  A break ends the wait early.
 *
 * The count is kept as the BIOS count was, by steps of the tick count, but
 * a step is one sleep to the tick that ends the wait: a wait of a second is
 * one wake-up, not eighteen.  Only a wait longer than the jump rule's
 * horizon (about seven seconds) takes more than one step, so that a step
 * of the count is never mistaken for a jump of the clock. */
#include "kitlocal.h"
#include "platform/platform.h"

static const unsigned MAX_MS = 30000, TICK_MS = 55, BIG_JUMP = 127;

static void wait_ticks(unsigned ms)
{
	if (ms > MAX_MS)
		ms = MAX_MS;
	unsigned ticks = ms > 10 ? (ms - 10) / TICK_MS : 0;
	unsigned breaks = plat_breaks();
	uint16_t elapsed = 0;
	uint32_t last = plat_ticks();
	for (;;) {
		if (plat_breaks() != breaks)
			return;
		unsigned ahead = ticks + 1u - elapsed;    /* ticks until the end */
		if (ahead >= BIG_JUMP)
			ahead = BIG_JUMP - 1;
		plat_sleep(last + ahead, 0, 0);
		uint32_t now = plat_ticks();
		uint32_t diff = now - last;
		if (!diff)
			continue;
		if (now < last) {          /* the count went back: start again */
			last = now;
			continue;
		}
		last = now;
		if (diff >= BIG_JUMP)      /* the clock jumped: give up waiting */
			return;
		elapsed = (uint16_t)(elapsed + diff);
		if (elapsed > ticks)
			return;
	}
}

void mswait(int ms)
{
	wait_ticks((uint16_t)ms);
}
