/* attr.cpp - Ctrl-A attribute codes and ANSI colours.
 *
 * A colour attribute is a PC text-screen byte: bits 0-2 foreground, bit 3
 * high intensity, bits 4-6 background, bit 7 blink.  attr sends the shortest
 * run of SGR sequences from the attribute in force (curatr) to the wanted
 * one; a caller without ANSI gets none, so one text serves both. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <ctype.h>
#include <string.h>

enum { FG = 0x07, HIGH = 0x08, BG = 0x70, BLINK = 0x80 };

/* PC colour number -> ANSI colour digit */
static const char ansi_colour[8] = { '0', '4', '2', '6', '1', '5', '3', '7' };

/* Only where the platform changed a terminal's settings: a door run by
 * hand, or by a host on a pty.  A pipe or socket is a caller's line. */
void colours_back(void)
{
	if (plat_term_changed() && has_ansi() && curatr != 7) {
		plat_out("\x1b[0m", 4);
		curatr = 7;
	}
}

/* one SGR sequence: ESC [, the kind's digit if any, the value's, m */
static size_t put_sgr(char *o, char kind, char value)
{
	size_t n = 0;
	o[n++] = 0x1b;
	o[n++] = '[';
	if (kind)
		o[n++] = kind;
	o[n++] = value;
	o[n++] = 'm';
	return n;
}

/* The sequences from one attribute to another, into c->bytes of o: a
 * reset to normal first where an attribute must go, then each that must
 * come. */
static void sgr_change(char *o, int from, int atr, colour_change_t *c)
{
	size_t n = 0;
	int seqs = 0;
	if ((!(atr & HIGH) && (from & HIGH)) || (!(atr & BLINK) && (from & BLINK)) || atr == 7) {
		n += put_sgr(o + n, 0, '0');
		seqs++;
		from = 7;
	}
	if (atr != 7) {
		if ((atr & BLINK) && !(from & BLINK)) {
			n += put_sgr(o + n, 0, '5');
			seqs++;
		}
		if ((atr & HIGH) && !(from & HIGH)) {
			n += put_sgr(o + n, 0, '1');
			seqs++;
		}
		if ((atr & FG) != (from & FG)) {
			n += put_sgr(o + n, '3', ansi_colour[atr & FG]);
			seqs++;
		}
		if ((atr & BG) != (from & BG)) {
			n += put_sgr(o + n, '4', ansi_colour[(atr & BG) >> 4]);
			seqs++;
		}
	}
	c->bytes = (int8_t)n;
	c->sequences = (uint8_t)seqs;
	c->after = (uint8_t)atr;
}

/* What attr(atr) sends, into o (SGR_MAX bytes at most), and the attribute
 * in force once it is sent. */
static void attr_sgr(int atr, char *o, colour_change_t *c)
{
	c->bytes = 0;
	c->sequences = 0;
	c->after = curatr;
	if (!has_ansi() || aborted)
		return;
	atr &= 0xff;
	if (!(user_misc & 2)) {                 /* monochrome: white or black */
		if (atr & FG)
			atr |= FG;
		if (atr & BG)
			atr |= BG;
		if ((atr & FG) && (atr & BG))
			atr &= ~FG;
	}
	if (atr != curatr)
		sgr_change(o, curatr, atr, c);
}

/* The sequences go out as one text, and the attribute changes after it:
 * a pause at its first byte (a screen that was full) finds the colour the
 * terminal still has. */
void attr(int atr)
{
	char seq[SGR_MAX + 1];
	colour_change_t c;
	attr_sgr(atr, seq, &c);
	if (c.bytes) {
		seq[c.bytes] = 0;
		bputs_n(seq, (size_t)c.bytes);
	}
	curatr = c.after;
}

void attr_afresh(int atr)
{
	if (!has_ansi() || aborted)
		return;
	bputs("\x1b[0m");
	curatr = 7;
	attr(atr);
}

/* Ctrl-A codes with a colour: the code, which nibble, the PC colour. */
struct colour_code_t { char code; char bg; uint8_t colour; };
static constexpr colour_code_t colour_codes[] = {
	{ 'K', 0, 0 }, { 'B', 0, 1 }, { 'G', 0, 2 }, { 'C', 0, 3 },
	{ 'R', 0, 4 }, { 'M', 0, 5 }, { 'Y', 0, 6 }, { 'W', 0, 7 },
	{ '0', 1, 0 }, { '1', 1, 4 }, { '2', 1, 2 }, { '3', 1, 6 },
	{ '4', 1, 1 }, { '5', 1, 5 }, { '6', 1, 3 }, { '7', 1, 7 },
};

/* What each Ctrl-A code does to the attribute, by code, either case, made
 * as the program is built: a coloured text has a code every few words.  A
 * code of the table sets (atr & keep) | set, when need is 0 or atr has one
 * of need's bits; the rest do something else. */
struct code_effect_t { uint8_t in_table, keep, set, need; };
struct code_table_t { code_effect_t of[128]; };

static constexpr code_table_t make_code_table(void)
{
	code_table_t t = {};
	for (const colour_code_t &e : colour_codes)
		t.of[(unsigned char)e.code] = e.bg
		                            ? code_effect_t{ 1, (uint8_t)~BG, (uint8_t)(e.colour << 4), 0 }
		                            : code_effect_t{ 1, (uint8_t)~FG, e.colour, 0 };
	const struct { char code; code_effect_t effect; } others[] = {
		{ 'N', { 1, 0x00, 7, 0 } },     { 'H', { 1, 0xff, HIGH, 0 } },
		{ 'I', { 1, 0xff, BLINK, 0 } }, { '-', { 1, 0x00, 7, HIGH | BG | BLINK } },
		{ '_', { 1, 0x00, 7, BG | BLINK } },
	};
	for (auto &o : others)
		t.of[(unsigned char)o.code] = o.effect;
	for (int c = 'a'; c <= 'z'; c++)
		t.of[c] = t.of[c - 32];
	return t;
}
static constexpr code_table_t code_table = make_code_table();

/* The attribute a Ctrl-A code sets from atr: NOT_ATTR for a code that does
 * something else, NO_CHANGE for one that leaves it as it is. */
enum { NOT_ATTR = -1, NO_CHANGE = -2 };

static int code_target(unsigned char code, int atr)
{
	if (code >= 0x7f || !code_table.of[code].in_table)
		return NOT_ATTR;                    /* cursor right, or no colour */
	code_effect_t e = code_table.of[code];
	if (e.need && !(atr & e.need))
		return NO_CHANGE;
	return (atr & e.keep) | e.set;
}

/* A coloured text has the same few codes from the same few colours over
 * and over: what each made is kept, by what it is made of (the code, the
 * attribute in force, the caller's ANSI and colour bits and whether the
 * output is aborted), and copied out the next time. */
struct code_made_t {
	uint32_t of;
	colour_change_t change;
	char seq[SGR_MAX];
};
static code_made_t codes_made[256];

void colour_code(char code, char *o, colour_change_t *c)
{
	uint32_t of = 1u << 31 | (uint32_t)(aborted != 0) << 18 | (uint32_t)(user_misc & 3) << 16 |
	              (uint32_t)(uint8_t)curatr << 8 | (uint8_t)code;
	code_made_t *made = &codes_made[((uint8_t)code * 7u + (uint8_t)curatr) & 255];
	if (made->of == of) {
		*c = made->change;
		memcpy(o, made->seq, SGR_MAX);
		return;
	}
	int to = code_target((unsigned char)code, curatr);
	c->bytes = to == NOT_ATTR ? -1 : 0;
	c->sequences = 0;
	c->after = curatr;
	if (to >= 0)
		attr_sgr(to, o, c);
	made->of = of;
	made->change = *c;
	memcpy(made->seq, o, c->bytes > 0 ? (size_t)c->bytes : 0);
}

static void clear_to_eol(void)
{
	if (has_ansi()) {
		bputs("\x1b[K");
		return;
	}
	int col = plat_column();
	if (col >= 80)
		return;
	for (int i = col; i < 80; i++)
		outchar(' ');
	for (int i = col; i < 80; i++)
		outchar('\b');
}

void ctrl_a(char x)
{
	unsigned char ux = (unsigned char)x;
	if (ux >= 0x7f) {                       /* cursor right by x - 127 */
		unsigned n = ux - 127u;
		if (has_ansi())
			bprintf("\x1b[%uC", n);
		else
			for (unsigned i = 0; i < n; i++)
				outchar(' ');
		return;
	}
	int to = code_target(ux, curatr);
	if (to >= 0)
		attr(to);
	if (to != NOT_ATTR)
		return;
	switch (toupper(ux)) {
	case ',': mswait(100); break;
	case ';': mswait(500); break;
	case '.': mswait(2000); break;
	case 'L': cls(); break;
	case 'P': pause(); break;
	case 'Q': lncntr = 0; break;
	case 'S': nodesync(); break;
	case '<': outchar('\b'); break;
	case '[': outchar('\r'); break;
	case ']': outchar('\n'); break;
	case '>': clear_to_eol(); break;
	case 'A': outchar(1); break;
	default: break;
	}
}

/* The codes a typed line may carry: colours, attributes, L, P and Q. */
static int code_allowed(unsigned char c)
{
	c = (unsigned char)toupper(c);
	return c && strchr("-01234567BCGHIKLMNPQRWY_", c) != nullptr;
}

char stripattr(char *strin)
{
	/* compacted in place, so a text of any length is handled whole */
	size_t len = strlen(strin), out = 0;
	char count = 0;
	for (size_t i = 0; i < len; i++) {
		if (strin[i] != 1) {
			strin[out++] = strin[i];
			continue;
		}
		count++;
		if (code_allowed((unsigned char)strin[i + 1]))
			strin[out++] = 1;
		else
			i++;                            /* drop the code with it */
	}
	strin[out] = 0;
	return count;
}
