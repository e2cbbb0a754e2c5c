/* mswait.cpp - the millisecond wait.  Counts timer ticks as the PC's BIOS
 * clock gives them and sleeps between them, so that a waiting door leaves
 * the processor to the other nodes.  A break ends the wait early. */
#include "kitlocal.h"
#include "platform/platform.h"

int16_t mswtyp;     /* how the time slice is given away; sleeping does both */

static const unsigned MAX_MS = 30000, TICK_MS = 55, BIG_JUMP = 127;

static void wait_ticks(unsigned ms, int wake_on_key)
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
		plat_idle(wake_on_key);
		if (wake_on_key && plat_kbhit())
			return;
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
	wait_ticks((uint16_t)ms, 0);
}

void mswait_idle(void)
{
	wait_ticks(0, 1);
}
