/* keys.cpp - key acquisition.  Every key comes through inkey, from the key
 * ring or the keyboard service.  Wherever a key is awaited the hot keys
 * work: Ctrl-P (and 0x1E typed as a character) for node messages, Ctrl-U
 * for who is on line; both show the interrupted output line again after.
 * getkey waits for one key and ends the session on inactivity, on the
 * caller's time limit and on carrier loss.  The limits are measured on the
 * monotonic clock, which the system's clock being set does not move. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <stdio.h>
#include <string.h>

int kit_in_ctrl_p;
static int in_live;                    /* live node messages are being shown */

/* the moment the caller's time is up, for the starttime and timeleft it
 * was taken for (time_left_taken) */
static struct { int32_t start; uint16_t left; uint64_t up; int taken; } limit;

void ungetkey(char ch)
{
	int next = (keybuftop + 1) % 256;
	if (next == keybufbot)
		return;                 /* the ring is full: the newest key is lost */
	keybuf[keybuftop] = ch;
	keybuftop = (int16_t)next;
}

static void whos_online_all(void)
{
	whos_online(1);
}

void (*kit_hot_ctrl_p)(void) = nodemsg;
void (*kit_hot_ctrl_u)(void) = whos_online_all;

/* Runs fn between line feeds and shows the interrupted line again.  With
 * all four saved-line slots taken the hot key is ignored.  The line is
 * written again with the raw colour sequences it was sent with, so the
 * terminal's colour after it is known only once set afresh: the colour of
 * the moment the key came, which the interrupted input goes on in. */
static int run_hot_key(void (*fn)(void))
{
	if (slcnt < 0 || slcnt >= 4)
		return 0;
	uint8_t at_key = curatr;
	snprintf(slbuf[slcnt], sizeof slbuf[slcnt], "%.*s", (int)lbuflen, lbuf);
	slatr[slcnt] = latr;
	slcnt++;
	outchar('\n');
	fn();
	outchar('\n');
	slcnt--;
	attr((uint8_t)slatr[slcnt]);
	bputs(slbuf[slcnt]);
	attr_afresh(at_key);
	lncntr = 0;
	return 1;
}

/* a session ended from within the node-message hot key leaves it running */
void keys_reset(void)
{
	kit_in_ctrl_p = 0;
	in_live = 0;
	limit.taken = 0;
	kit_hot_ctrl_p = nodemsg;
	kit_hot_ctrl_u = whos_online_all;
}

/* The next key of the ring or the keyboard.  A poll that does not pause
 * (idle 0) reads what the caller sent itself: only a sleep learns that
 * bytes came, and no sleep of the kit's need come between such polls. */
static char next_key(int *from_scan, int idle)
{
	*from_scan = 0;
	if (keybufbot != keybuftop) {
		char ch = keybuf[keybufbot];
		keybufbot = (int16_t)((keybufbot + 1) % 256);
		return ch;
	}
	if (!(idle ? plat_kbhit() : plat_kbhit_now()))
		return 0;
	uint16_t k = plat_kbread();
	if (k & 0xff)
		return (char)(k & 0xff);
	*from_scan = 1;
	return plat_scan_key((uint8_t)(k >> 8));
}

/* The idle pause of an empty poll: to the next tick, and on to the
 * monotonic moment until when that is later, since nothing the poller
 * checks can change before then; a key, a break or a hang-up ends it
 * sooner. */
static void idle_pause(uint64_t until)
{
	plat_sleep(plat_ticks() + 1, until, 1);
}

/* A node message from another node, or a short message for the caller,
 * while a key is waited for with live node messages on: shown as a hot
 * key's list is, the interrupted line again after; never from within
 * itself (a pause in the messages waits for a key too). */
static void show_live_messages(void)
{
	if (in_live || !nodesync_due())
		return;
	in_live = 1;
	run_hot_key(nodesync);
	in_live = 0;
}

/* inkey, whose empty poll pauses until the monotonic moment until when
 * idle is set */
static char poll_key(int idle, uint64_t until)
{
	show_live_messages();
	int from_scan;
	char ch = next_key(&from_scan, idle);
	if (from_scan)
		return ch;              /* never a hot key, never idles */
	if (ch == KEY_CTRL_P || ch == KEY_CTRL_CARET) {
		if (kit_in_ctrl_p)
			return 0;
		kit_in_ctrl_p = 1;
		run_hot_key(kit_hot_ctrl_p);
		kit_in_ctrl_p = 0;
		return 0;
	}
	if (ch == KEY_CTRL_U) {
		run_hot_key(kit_hot_ctrl_u);
		return 0;
	}
	if (ch == KEY_CTRL_C)
		aborted = 1;
	else if (aborted)
		ch = KEY_CTRL_C;
	if (!ch && idle)
		idle_pause(until);
	return ch;
}

/* An empty poll pauses to the next tick unless KM_NOIDLE comes without
 * KM_IDLEALWAYS: a door's own loop that paces itself (a game polling
 * between frames) has its 0 at once. */
char inkey(int mode)
{
	return poll_key(!(mode & KM_NOIDLE) || (mode & KM_IDLEALWAYS), 0);
}

static int printable(unsigned char c)
{
	return c >= 0x20 && c <= 0x7e;
}

static int filtered(unsigned char c, int mode)
{
	if ((mode & KM_DIGITS) && printable(c) && !(c >= '0' && c <= '9'))
		return 1;
	if ((mode & KM_LETTERS) && printable(c)
	    && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
		return 1;
	return c == '\n';
}

static const uint64_t SECOND_NS = 1000000000ull;

static uint64_t seconds(unsigned n)
{
	return n * SECOND_NS;
}

static int time_limited(void)
{
	return !is_sysop() && !strchr(user_exempt, 'T');
}

/* The caller's time is up timeleft + 1 seconds into calendar second
 * starttime.  That moment is reckoned from the calendar once, as the
 * session loads (or when a door sets either global anew), and counted on
 * the monotonic clock from then on: the system's clock set during the run
 * neither ends his time nor gives him more. */
void time_left_taken(void)
{
	limit = { starttime, timeleft, plat_mono_at(starttime + (int32_t)timeleft + 1), 1 };
}

static uint64_t time_up_at(void)
{
	if (!limit.taken || limit.start != starttime || limit.left != timeleft)
		time_left_taken();
	return limit.up;
}

/* The first monotonic moment at which a check of an empty poll can trip:
 * the warning, the inactivity limit, the caller's time limit.  The poll
 * sleeps until then, so a wait of minutes wakes for nothing but a key. */
static uint64_t next_check(uint64_t start, int warned)
{
	uint64_t at = start + seconds(sec_timeout);
	if (!warned && start + seconds(sec_warn) < at)
		at = start + seconds(sec_warn);
	if (time_limited() && time_up_at() < at)
		at = time_up_at();
	return at;
}

/* Inactivity and its warning are measured on the monotonic clock from the
 * start of the wait. */
char getkey(int mode)
{
	lncntr = 0;
	aborted = 0;
	int warned = 0;
	uint64_t start = plat_mono_ns();
	for (;;) {
		char ch = poll_key(1, next_check(start, warned));   /* never a spin, whatever the mode */
		uint64_t elapsed = plat_mono_ns() - start;
		if (ch && !filtered((unsigned char)ch, mode)) {
			if ((mode & KM_UPCASE) && ch >= 'a' && ch <= 'z')
				ch = (char)(ch - 'a' + 'A');
			return ch;
		}
		if (!ch) {
			checktimeleft();
			if (elapsed >= seconds(sec_warn) && !warned) {
				for (int i = 0; i < 5; i++)
					outchar('\a');
				warned = 1;
			}
			checkline();
		}
		if (elapsed >= seconds(sec_timeout)) {
			kit_session_ending = 1;
			bputs("\r\nInactive too long.\r\n");
			session_end(END_INACTIVE);
		}
	}
}

void checkline(void)
{
	/* the caller's stream is the line, local or remote: a hang-up on it
	 * is carrier loss whatever com_port says */
	if (!plat_carrier())
		session_end(END_HANGUP);
}

long timeleft_secs(void)
{
	if (!time_limited())
		return -1;
	/* up is a second past the last one he may use: the seconds before it,
	 * begun ones counted whole, less that one */
	uint64_t up = time_up_at(), now = plat_mono_ns();
	long left = up > now ? (long)((up - now + SECOND_NS - 1) / SECOND_NS) - 1 : 0;
	return left < 0 ? 0 : left < (long)timeleft ? left : (long)timeleft;
}

void checktimeleft(void)
{
	if (time_limited() && plat_mono_ns() >= time_up_at()) {
		kit_session_ending = 1;
		bputs("\001_\n\001r\001hTime's up.\n");
		session_end(END_TIME_UP);
	}
}

int cbreakh(void)
{
	aborted = 1;
	return 1;
}
