/* clock.cpp - the calendar clock, the PC timer tick and the idle sleep.
 *
 * The timer tick runs off the monotonic clock at the PC's rate, 1193180 /
 * 65536 ticks a second.  Waiting sleeps in poll until the next tick, so a
 * waiting door leaves the processor to everybody else; a key, a break or a
 * hang-up wakes it at once.  Under the fake clock nothing sleeps: idling
 * moves time to the next tick. */
#include "platform.h"
#include "local.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

static const unsigned __int128 PIT_HZ = 1193180, TICK_DIV = 65536;
static const uint64_t NS = 1000000000ull;

static int fake_on;
static uint64_t fake_ns;
static int64_t fake_cal_offset;                /* calendar = offset + ns / NS */

void (*plat_on_idle)(void);

static const uint64_t FAKE_START_NS = 1000 * NS;
static const int64_t FAKE_CALENDAR = 1700000000;

uint64_t mono_ns(void)
{
	if (fake_on)
		return fake_ns;
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * NS + (uint64_t)ts.tv_nsec;
}

int fake_clock(void)
{
	return fake_on;
}

static uint64_t ticks_at(uint64_t ns)
{
	return (uint64_t)(ns * PIT_HZ / (TICK_DIV * NS));
}

static uint64_t tick_start(uint64_t tick)    /* first ns of a tick */
{
	unsigned __int128 num = (unsigned __int128)tick * TICK_DIV * NS;
	return (uint64_t)((num + PIT_HZ - 1) / PIT_HZ);
}

uint32_t plat_ticks(void)
{
	return (uint32_t)ticks_at(mono_ns());
}

int32_t plat_time(void)
{
	if (fake_on)
		return (int32_t)(fake_cal_offset + (int64_t)(fake_ns / NS));
	return (int32_t)time(nullptr);
}

static void fake_idle(uint64_t deadline)
{
	if (deadline > fake_ns)
		fake_ns = deadline;
	if (plat_on_idle)
		plat_on_idle();
	kbd_decode();
}

static int sleep_poll(uint64_t deadline, int wake_on_key)
{
	unsigned b0 = plat_breaks();
	for (;;) {
		uint64_t now = mono_ns();
		if (now >= deadline)
			return 0;
		struct pollfd p[2];
		int n = 0, in_at = -1;
		if (wake_fd() >= 0)
			p[n++] = { wake_fd(), POLLIN, 0 };
		if (plat_input_fd() >= 0 && plat_carrier() && kbd_room() > 0) {
			in_at = n;
			p[n++] = { plat_input_fd(), POLLIN, 0 };
		}
		uint64_t left = deadline - now;
		struct timespec ts = { (time_t)(left / NS), (long)(left % NS) };
		int r = ppoll(p, (nfds_t)n, &ts, nullptr);
		if (r < 0 && errno != EINTR)
			return 0;
		if (r > 0 && n && p[0].fd == wake_fd() && p[0].revents)
			drain_wake();
		if (plat_breaks() != b0)
			return 1;
		if (in_at >= 0 && p[in_at].revents) {
			kbd_pump();
			if (wake_on_key && kbd_keys())
				return 1;
		}
	}
}

void plat_idle(int wake_on_key)
{
	plat_init();
	plat_flush();
	kbd_pump();
	if (wake_on_key && kbd_keys())
		return;
	uint64_t now = mono_ns();
	uint64_t deadline = tick_start(ticks_at(now) + 1);
	uint64_t esc = kbd_deadline();
	if (esc && esc < deadline)
		deadline = esc > now ? esc : now;
	if (fake_on) {
		fake_idle(deadline);
		return;
	}
	sleep_poll(deadline, wake_on_key);
	kbd_decode();
}

void plat_nap(unsigned us)
{
	if (fake_on) {
		fake_ns += (uint64_t)us * 1000;
		return;
	}
	if (!us) {
		sched_yield();
		return;
	}
	struct timespec ts = { (time_t)(us / 1000000), (long)(us % 1000000) * 1000 };
	nanosleep(&ts, nullptr);         /* a signal may end it early: one retry sooner */
}

void plat_fake(int on)
{
	set_fake_keys(on);
	fake_on = on;
	fake_ns = FAKE_START_NS;
	fake_cal_offset = FAKE_CALENDAR - (int64_t)(FAKE_START_NS / NS);
}

void plat_real_clock(void)
{
	fake_on = 0;
}

void plat_fake_advance_ms(uint64_t ms)
{
	fake_ns += ms * 1000000ull;
}

uint64_t plat_fake_ms(void)
{
	return (fake_ns - FAKE_START_NS) / 1000000ull;
}

void plat_fake_set_calendar(int32_t t)
{
	fake_cal_offset = (int64_t)t - (int64_t)(fake_ns / NS);
}

void clock_reset(void)
{
	if (fake_on)
		plat_fake(1);
	plat_on_idle = nullptr;
}
