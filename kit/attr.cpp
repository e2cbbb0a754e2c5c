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

static void set_fg(int atr, int colour)
{
	attr((atr & ~FG) | colour);
}

static void set_bg(int atr, int colour)
{
	attr((atr & ~BG) | (colour << 4));
}

/* Only where the platform changed a terminal's settings: a door run by
 * hand, or by a host on a pty.  A pipe or socket is a caller's line. */
void colours_back(void)
{
	if (plat_term_changed() && has_ansi() && curatr != 7) {
		plat_out("\x1b[0m", 4);
		curatr = 7;
	}
}

void attr(int atr)
{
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
	if (atr == curatr)
		return;
	/* the sequences are put together here rather than formatted: a
	 * coloured screen changes colour every few words */
	if ((!(atr & HIGH) && (curatr & HIGH)) || (!(atr & BLINK) && (curatr & BLINK))
	    || atr == 7) {
		bputs("\x1b[0m");
		curatr = 7;
	}
	if (atr == 7) {
		curatr = 7;
		return;
	}
	if ((atr & BLINK) && !(curatr & BLINK))
		bputs("\x1b[5m");
	if ((atr & HIGH) && !(curatr & HIGH))
		bputs("\x1b[1m");
	char seq[] = "\x1b[30m";
	if ((atr & FG) != (curatr & FG)) {
		seq[2] = '3';
		seq[3] = ansi_colour[atr & FG];
		bputs(seq);
	}
	if ((atr & BG) != (curatr & BG)) {
		seq[2] = '4';
		seq[3] = ansi_colour[(atr & BG) >> 4];
		bputs(seq);
	}
	curatr = (uint8_t)atr;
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
static const struct { char code; char bg; uint8_t colour; } colour_codes[] = {
	{ 'K', 0, 0 }, { 'B', 0, 1 }, { 'G', 0, 2 }, { 'C', 0, 3 },
	{ 'R', 0, 4 }, { 'M', 0, 5 }, { 'Y', 0, 6 }, { 'W', 0, 7 },
	{ '0', 1, 0 }, { '1', 1, 4 }, { '2', 1, 2 }, { '3', 1, 6 },
	{ '4', 1, 1 }, { '5', 1, 5 }, { '6', 1, 3 }, { '7', 1, 7 },
};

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
	int atr = curatr;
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
	char c = (char)toupper(ux);
	for (auto &e : colour_codes)
		if (e.code == c) {
			if (e.bg)
				set_bg(atr, e.colour);
			else
				set_fg(atr, e.colour);
			return;
		}
	switch (c) {
	case ',': mswait(100); break;
	case ';': mswait(500); break;
	case '.': mswait(2000); break;
	case '-': if (atr & (HIGH | BG | BLINK)) attr(7); break;
	case '_': if (atr & (BG | BLINK)) attr(7); break;
	case 'N': attr(7); break;
	case 'H': attr(atr | HIGH); break;
	case 'I': attr(atr | BLINK); break;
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
