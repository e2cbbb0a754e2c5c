/* kbd.cpp - the keyboard decoder: the caller's bytes turned into keys as
 * the PC keyboard delivers them (character code in the low byte, scan code
 * in the high byte).  It only decodes: reading the bytes and waiting for
 * them is the idle wait's (wait.cpp).
 *
 * Keys without a character code reach us as escape sequences; the ones a PC
 * keyboard has are turned into character code 0 and the key's scan code.
 * Any other complete CSI or SS3 sequence (modifier combinations included) is
 * a key without a code that nobody asked for and is dropped whole.  A lone
 * ESC is a key of its own once ESC_WAIT has passed with nothing after it. */
#include "platform.h"
#include "local.h"

#include <string.h>

static const uint64_t ESC_WAIT = 50000000;      /* ns */

static unsigned char raw[4096];                  /* received, not decoded */
static int rawlen;
static uint64_t raw_at;                          /* when bytes last arrived */
static uint16_t keyq[256];                       /* decoded keys */
static int keyhead, keycount;

/* final byte of a CSI (ESC [) or SS3 (ESC O) sequence without parameters */
static const struct { char final; uint8_t scan; uint8_t csi, ss3; } finals[] = {
	{ 'A', SC_UP, 1, 1 }, { 'B', SC_DOWN, 1, 1 }, { 'C', SC_RIGHT, 1, 1 },
	{ 'D', SC_LEFT, 1, 1 }, { 'H', SC_HOME, 1, 1 }, { 'F', SC_END, 1, 1 },
	{ 'K', SC_END, 1, 0 }, { '@', SC_INS, 1, 0 },
	{ 'P', SC_F1, 0, 1 }, { 'Q', SC_F1 + 1, 0, 1 }, { 'R', SC_F1 + 2, 0, 1 },
	{ 'S', SC_F1 + 3, 0, 1 },
};

/* CSI n ~ */
static const struct { uint8_t n; uint8_t scan; } tildes[] = {
	{ 1, SC_HOME }, { 7, SC_HOME }, { 4, SC_END }, { 8, SC_END },
	{ 2, SC_INS }, { 3, SC_DEL }, { 5, SC_PGUP }, { 6, SC_PGDN },
	{ 11, SC_F1 }, { 12, SC_F1 + 1 }, { 13, SC_F1 + 2 }, { 14, SC_F1 + 3 },
	{ 15, SC_F1 + 4 }, { 17, SC_F6 }, { 18, SC_F6 + 1 }, { 19, SC_F6 + 2 },
	{ 20, SC_F6 + 3 }, { 21, SC_F6 + 4 }, { 23, SC_F11 }, { 24, SC_F11 + 1 },
};

static void push_key(uint16_t k)
{
	keyq[(keyhead + keycount) % 256] = k;
	keycount++;
}

static uint8_t scan_of_final(char f, int csi)
{
	for (auto &e : finals)
		if (e.final == f && (csi ? e.csi : e.ss3))
			return e.scan;
	return 0;
}

static uint8_t scan_of_tilde(const unsigned char *p, int len)
{
	if (len < 1 || len > 2)
		return 0;
	int n = 0;
	for (int i = 0; i < len; i++) {
		if (p[i] < '0' || p[i] > '9')
			return 0;
		n = n * 10 + (p[i] - '0');
	}
	for (auto &e : tildes)
		if (e.n == n)
			return e.scan;
	return 0;
}

enum { SEQ_NONE = -1, SEQ_MORE = -2 };

/* Look at an ESC at raw[0].  Returns SEQ_MORE when the sequence may still
 * be arriving, SEQ_NONE when this ESC starts no sequence, else the length
 * of the whole sequence with *scan its key (0: drop it). */
static int parse_seq(uint8_t *scan)
{
	*scan = 0;
	if (rawlen < 2)
		return SEQ_MORE;
	unsigned char intro = raw[1];
	if (intro != '[' && intro != 'O')
		return SEQ_NONE;
	int i = 2;
	if (intro == '[' && rawlen > 2 && raw[2] == '[') {  /* console F1-F5 */
		if (rawlen < 4)
			return SEQ_MORE;
		if (raw[3] >= 'A' && raw[3] <= 'E')
			*scan = (uint8_t)(SC_F1 + raw[3] - 'A');
		return 4;
	}
	while (i < rawlen && raw[i] >= 0x20 && raw[i] <= 0x3F)
		i++;                                      /* parameters, intermediates */
	if (i >= rawlen)
		return i > 32 ? SEQ_NONE : SEQ_MORE;
	if (raw[i] < 0x40 || raw[i] > 0x7E)
		return SEQ_NONE;                          /* not a sequence after all */
	int plen = i - 2;
	char f = (char)raw[i];
	if (plen == 0)
		*scan = scan_of_final(f, intro == '[');
	else if (intro == '[' && f == '~')
		*scan = scan_of_tilde(raw + 2, plen);
	return i + 1;
}

void kbd_decode(void)
{
	int erase = plat_erase_char();
	int used = 0;
	while (used < rawlen && keycount < 256) {
		unsigned char b = raw[used];
		if (b != 0x1b) {
			push_key(erase >= 0 && b == erase ? 0x08 : b);
			used++;
			continue;
		}
		memmove(raw, raw + used, (size_t)(rawlen - used));
		rawlen -= used;
		used = 0;
		uint8_t scan;
		int len = parse_seq(&scan);
		if (len == SEQ_MORE && mono_ns() - raw_at < ESC_WAIT)
			return;                               /* wait for the rest */
		if (len < 0) {                            /* lone ESC, or ESC + byte */
			push_key(0x1b);
			used = 1;
			continue;
		}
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
	raw_at = mono_ns();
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
	return rawlen && raw[0] == 0x1b ? raw_at + ESC_WAIT : 0;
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
