/* kbd.cpp - the keyboard decoder: the caller's bytes turned into keys as
 * the PC keyboard delivers them (character code in the low byte, scan code
 * in the high byte).  It only decodes: reading the bytes and waiting for
 * them is the idle wait's (wait.cpp).
 *
 * Keys without a character code reach us as escape sequences; those of the
 * table of PC keys below are turned into character code 0 and the key's
 * scan code, and the same table gives the kit's code for each scan code
 * (plat_scan_key), so a new key is one row here and one in the line
 * editor's table of actions.  Any other complete CSI or SS3 sequence
 * (modifier combinations included) is a key without a code that nobody
 * asked for and is dropped whole.  Where a sequence ends is the grammar of
 * keycodes.h (esc_seq_length).  A lone ESC is a key of its own once
 * ESC_WAIT has passed with nothing after it.
 *
 * This decoder sees a sequence whose bytes arrive together.  One whose
 * bytes come further apart reaches the line editor as keys of their own,
 * ESC first, and the editor reads it key by key itself by the same grammar
 * (getstr.cpp, key_escape). */
#include "platform.h"
#include "local.h"
#include "keycodes.h"

#include <string.h>

static const uint64_t ESC_WAIT = 50000000;      /* ns */

static unsigned char raw[4096];                  /* received, not decoded */
static int rawlen;
static uint64_t raw_at;                          /* when bytes last arrived */
static uint16_t keyq[256];
static int keyhead, keycount;

/* The PC keys that come as escape sequences: the scan code the keyboard
 * service gives for the key, the kit's code for it (0: a key the kit has
 * no use for) and the sequences terminals send for it, each without its
 * ESC.  Cursor down ends a line as Enter does. */
static const struct {
	uint8_t scan;
	char key;
	const char *seqs[5];
} pc_keys[] = {
	{ 0x3b, 0, { "OP", "[11~", "[[A" } },                     /* F1 */
	{ 0x3c, 0, { "OQ", "[12~", "[[B" } },
	{ 0x3d, 0, { "OR", "[13~", "[[C" } },
	{ 0x3e, 0, { "OS", "[14~", "[[D" } },
	{ 0x3f, 0, { "[15~", "[[E" } },
	{ 0x40, 0, { "[17~" } },                                  /* F6 */
	{ 0x41, 0, { "[18~" } },
	{ 0x42, 0, { "[19~" } },
	{ 0x43, 0, { "[20~" } },
	{ 0x44, 0, { "[21~" } },
	{ 0x47, KEY_HOME, { "[H", "OH", "[1~", "[7~" } },
	{ 0x48, KEY_UP, { "[A", "OA" } },
	{ 0x49, 0, { "[5~" } },                                   /* PgUp */
	{ 0x4b, KEY_LEFT, { "[D", "OD" } },
	{ 0x4d, KEY_RIGHT, { "[C", "OC" } },
	{ 0x4f, KEY_END, { "[F", "OF", "[4~", "[8~", "[K" } },
	{ 0x50, KEY_ENTER, { "[B", "OB" } },                      /* cursor down */
	{ 0x51, 0, { "[6~" } },                                   /* PgDn */
	{ 0x52, KEY_INSERT, { "[2~", "[@" } },
	{ 0x53, KEY_DELETE, { "[3~" } },
	{ 0x85, 0, { "[23~" } },                                  /* F11 */
	{ 0x86, 0, { "[24~" } },
};

char plat_scan_key(uint8_t scan)
{
	for (auto &k : pc_keys)
		if (k.scan == scan)
			return k.key;
	return 0;
}

/* the scan code of the sequence of len bytes at raw, 0 for none of a PC key */
static uint8_t scan_of_seq(int len)
{
	for (auto &k : pc_keys)
		for (const char *seq : k.seqs)
			if (seq && strlen(seq) + 1 == (size_t)len &&
			    !memcmp(seq, raw + 1, (size_t)len - 1))
				return k.scan;
	return 0;
}

static void push_key(uint16_t k)
{
	keyq[(keyhead + keycount) % 256] = k;
	keycount++;
}

void kbd_decode(void)
{
	int erase = plat_erase_char();
	int used = 0;
	while (used < rawlen && keycount < 256) {
		unsigned char b = raw[used];
		if (b != KEY_ESC) {
			push_key(erase >= 0 && b == erase ? (uint16_t)KEY_BACKSPACE : b);
			used++;
			continue;
		}
		memmove(raw, raw + used, (size_t)(rawlen - used));
		rawlen -= used;
		used = 0;
		int len = esc_seq_length(raw, rawlen);
		if (len == ESC_SEQ_MORE && plat_mono_ns() - raw_at < ESC_WAIT)
			return;                               /* wait for the rest */
		if (len < 0) {                            /* lone ESC, or ESC + byte */
			push_key(KEY_ESC);
			used = 1;
			continue;
		}
		uint8_t scan = scan_of_seq(len);
		if (scan)
			push_key((uint16_t)(scan << 8));
		used = len;
	}
	memmove(raw, raw + used, (size_t)(rawlen - used));
	rawlen -= used;
}

void kbd_take(const char *bytes, int n)
{
	if (n > kbd_room())
		n = kbd_room();
	memcpy(raw + rawlen, bytes, (size_t)n);
	rawlen += n;
	raw_at = plat_mono_ns();
	kbd_decode();
}

int kbd_room(void)
{
	return (int)sizeof raw - rawlen;
}

int kbd_keys(void)
{
	return keycount;
}

/* A pending ESC becomes a key of its own at this moment; but only when
 * there is room for the key: with the key queue full nothing can be
 * decoded, and a deadline that cannot be acted on must not end a wait. */
uint64_t kbd_deadline(void)
{
	if (keycount == (int)(sizeof keyq / sizeof *keyq))
		return 0;
	return rawlen && raw[0] == KEY_ESC ? raw_at + ESC_WAIT : 0;
}

uint16_t kbd_next(void)
{
	uint16_t k = keyq[keyhead];
	keyhead = (keyhead + 1) % 256;
	keycount--;
	return k;
}

void kbd_reset(void)
{
	rawlen = 0;
	keyhead = keycount = 0;
	raw_at = 0;
}
