/* clock.cpp - the calendar clock, the monotonic clock and the PC timer
 * tick.
 *
 * The timer tick runs off the monotonic clock at the PC's rate, 1193180 /
 * 65536 ticks a second, and is worked out whenever it is read: nothing
 * wakes to keep it.  Each process's ticks start at a phase of its own, so
 * the doors of one host do not all wake at the same instants.  The
 * calendar is the wall clock in whole seconds, which the system's clock
 * being set moves; every wait and limit is measured on the monotonic
 * clock, which it never moves, and a calendar second is turned into a
 * moment of that clock once (plat_mono_at). */
#include "platform.h"
#include "local.h"
#include "sys.h"

static const unsigned __int128 PIT_HZ = 1193180, TICK_DIV = 65536;
static const uint64_t NS = 1000000000ull;

static uint64_t phase;
static int phased;

/* How far the clock the ticks count from runs ahead of the monotonic one:
 * a tick less the process's phase, so it is never below zero. */
static uint64_t shift(void)
{
	if (!phased) {
		phase = plat_sys->tick_phase_ns();
		phased = 1;
	}
	return TICK_NS - phase;
}

uint64_t plat_mono_ns(void)
{
	return plat_sys->mono_ns();
}

uint64_t plat_mono_at(int32_t second)
{
	uint64_t now = plat_sys->mono_ns();
	int64_t ahead = (int64_t)second * (int64_t)NS - plat_sys->calendar_ns();
	if (ahead < 0 && (uint64_t)-ahead > now)
		return 0;
	return now + (uint64_t)ahead;
}

uint64_t ticks_at(uint64_t ns)
{
	return (uint64_t)((ns + shift()) * PIT_HZ / (TICK_DIV * NS));
}

uint64_t tick_start(uint64_t tick)
{
	unsigned __int128 num = (unsigned __int128)tick * TICK_DIV * NS;
	return (uint64_t)((num + PIT_HZ - 1) / PIT_HZ) - shift();
}

void clock_reset(void)
{
	phased = 0;
}

uint32_t plat_ticks(void)
{
	return (uint32_t)ticks_at(plat_mono_ns());
}

int32_t plat_time(void)
{
	int64_t ns = plat_sys->calendar_ns();
	return (int32_t)(ns >= 0 ? ns / (int64_t)NS : (ns - (int64_t)NS + 1) / (int64_t)NS);
}
