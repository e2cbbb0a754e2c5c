/* wait.cpp - the idle wait and the keyboard service over it.
 *
 * Between keys nothing changes for the kit but time, and time matters only
 * at known moments: the end of a timed wait, the next moment at which a
 * limit of the key wait can trip, the moment a lone ESC becomes a key.  So
 * a wait is one sleep until the first of those, or until the caller sends
 * a byte, hangs up or breaks in.  All of them are moments of the monotonic
 * clock, so a wait sleeps on through the system's clock being set.  The
 * bytes that arrive meanwhile are taken into the keyboard decoder; while it
 * has no room they wait in the system's buffer, and nothing spins on
 * them. */
#include "platform.h"
#include "local.h"
#include "sys.h"

#include <errno.h>


/* Whether the input is known to hold nothing: a read found less than it
 * asked for, or nothing, and no sleep has said since that more came.  The
 * input is read only when it may hold something, so a key costs the sleep
 * that it ends, its read and its echo; bytes that come in between are not
 * missed, since the next sleep ends at once for them.  At the start nothing
 * is known to be there: the first sleep finds keys typed ahead. */
static int input_quiet = 1;

/* Takes what the caller has sent into the decoder, without waiting, as
 * keys (stream.cpp: his character set and his telnet commands taken out of
 * them), and sends the answers his commands call for.  The end of the
 * input (end of file, a hang-up of the stream) loses the key side of the
 * line only. */
void pump(void)
{
	stream_setup();                /* a telnet line's offer goes out at the end */
	int fd = line_fd(0);
	while (fd >= 0 && !input_quiet && !(line_state() & LOST_INPUT) && kbd_room() > 0) {
		char buf[1024];
		int want = kbd_room() < (int)sizeof buf ? kbd_room() : (int)sizeof buf;
		long got = plat_sys->take(fd, buf, (size_t)want);
		if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			input_quiet = 1;
			break;
		}
		if (got <= 0) {
			line_lost(LOST_INPUT);
			break;
		}
		int keys = stream_in(buf, (int)got);
		if (keys)
			kbd_take(buf, keys);
		if (got < want) {
			input_quiet = 1;
			break;
		}
	}
	out_owed();                    /* answers to the caller's telnet commands */
	kbd_decode();                  /* a lone ESC whose time has come */
}

void pump_fresh(void)
{
	input_quiet = 0;
	pump();
}

/* A file a key wait wakes for when it is written (plat_watch), and whether
 * it was since the last look (plat_watch_fired).  A watch begins fired:
 * what was written before it began is looked at once, not missed. */
static int watch_fd = -1;
static int watch_written;

int plat_watch(const char *dospath)
{
	plat_unwatch();
	char path[4096];
	if (plat_map_path(dospath, path, sizeof path) < 0)
		return -1;
	watch_fd = plat_sys->watch(path);
	watch_written = watch_fd >= 0;
	return watch_fd < 0 ? -1 : 0;
}

void plat_unwatch(void)
{
	if (watch_fd >= 0)
		plat_sys->close(watch_fd);
	watch_fd = -1;
	watch_written = 0;
}

int plat_watch_fired(void)
{
	int was = watch_written;
	watch_written = 0;
	return was;
}

/* the input to sleep on: none once it has ended or the decoder is full */
static int input_to_watch(void)
{
	if (line_state() & LOST_INPUT || kbd_room() == 0)
		return -1;
	return line_fd(0);
}

/* Sleeps until the monotonic moment until_ns.  A break or a change of the
 * line ends it sooner, and so does a key when wake_on_key is set. */
static void sleep_until(uint64_t until_ns, int wake_on_key)
{
	plat_init();
	plat_flush();
	unsigned breaks = plat_breaks();
	int lost = line_state();
	if (wake_on_key && lost)
		return;                        /* the key wait has the hang-up to act on */
	for (;;) {
		pump();
		if ((wake_on_key && (kbd_keys() || watch_written)) || plat_breaks() != breaks
		    || line_state() != lost)
			return;
		if (plat_mono_ns() >= until_ns)
			return;
		sys_sleep_t s = { input_to_watch(), -1, term_signal_fd(), until_ns,
		                  wake_on_key ? watch_fd : -1 };
		uint64_t esc = wake_on_key ? kbd_deadline() : 0;
		if (esc && esc < s.until_ns)
			s.until_ns = esc;
		int slept = plat_sys->sleep(&s);
		if (slept & SLEPT_INPUT)
			input_quiet = 0;
		if (slept & SLEPT_SIGNAL)
			term_signals();
		if ((slept & SLEPT_WATCH) && plat_sys->take_watch(watch_fd))
			watch_written = 1;
	}
}

void plat_sleep(uint32_t tick, uint64_t until_ns, int wake_on_key)
{
	uint64_t now = ticks_at(plat_mono_ns());
	int32_t ahead = (int32_t)(tick - (uint32_t)now);
	uint64_t until = tick_start(ahead > 0 ? now + (uint64_t)ahead : now);
	sleep_until(until_ns > until ? until_ns : until, wake_on_key);
}

/* whether a key is waiting, the input taken in by take when none is */
static int key_waiting(void (*take)(void))
{
	plat_init();
	if (!kbd_keys())
		take();
	return kbd_keys() > 0;
}

int plat_kbhit(void)
{
	return key_waiting(pump);
}

int plat_kbhit_now(void)
{
	return key_waiting(pump_fresh);
}

uint16_t plat_kbread(void)
{
	while (!plat_kbhit()) {
		if (!plat_carrier())
			return 0;
		sleep_until(SLEEP_FOREVER, 1);
	}
	return kbd_next();
}

void wait_reset(void)
{
	input_quiet = 1;
	plat_unwatch();
}
