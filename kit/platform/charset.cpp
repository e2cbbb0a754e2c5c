/* charset.cpp - code page 437 and UTF-8: the one table of the project, and
 * the caller's stream in UTF-8 for a terminal that speaks it.
 *
 * The table gives each byte from 0x80 up as its character in UTF-8 (the
 * bytes below are ASCII as they stand).  The door's log, the operator's
 * view of what waits and the demo's filter use it (pumo.h declares it for
 * them), and so does the stream: everything the kit keeps, counts and
 * stores stays in code page 437, and only the bytes on the caller's line
 * are UTF-8 (stream.cpp).  No byte maps to a C1 control (U+0080 to
 * U+009F): the bytes 0x80 to 0x9F are letters and signs here.  No byte
 * maps to a form with 0xFF in it, nor to one of more than three bytes. */
#include "local.h"

#include <string.h>

const char *const cp437_utf8[128] = {
	"Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
	"É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
	"á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
	"░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
	"└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
	"╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
	"α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
	"≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

size_t cp437_put_utf8(unsigned char c, char *out)
{
	if (c < 0x80) {
		*out = (char)c;
		return 1;
	}
	const char *form = cp437_utf8[c - 0x80];
	size_t len = strlen(form);
	memcpy(out, form, len);
	return len;
}

/* ---- The caller's UTF-8, read as code page 437 ----
 *
 * A character is gathered byte by byte, across reads, and looked up whole
 * in the table once its lead byte's count is complete.  A lead byte that
 * starts no character of at most four bytes, a continuation byte where
 * none is due, a sequence cut short by another lead or by ASCII: each is
 * dropped, and the byte that cut it is read afresh.  An overlong form, or a
 * character the table lacks, never matches a form in it, and is dropped
 * too, so no byte from 0x80 up passes unless it was typed as the character
 * it stands for.  The character begun is the caller's to keep: the kit's
 * stream has one, and so has every program that reads UTF-8 with it. */

/* bytes a character whose lead byte is b takes in all; 0 for none */
static int lead_length(unsigned char b)
{
	return b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
}

/* the byte of the character gathered, or -1 when the table has none */
static int cp437_of_seq(const utf8_state_t *s)
{
	for (int i = 0; i < 128; i++)
		if (strlen(cp437_utf8[i]) == (size_t)s->len
		    && !memcmp(cp437_utf8[i], s->seq, (size_t)s->len))
			return 0x80 + i;
	return -1;
}

int utf8_take(utf8_state_t *s, unsigned char b)
{
	if (s->need && (b & 0xc0) == 0x80) {
		s->seq[s->len++] = b;
		if (s->len < s->need)
			return -1;
		s->need = 0;
		return cp437_of_seq(s);
	}
	s->need = 0;                       /* a character cut short: gone */
	if (b < 0x80)
		return b;
	s->need = lead_length(b);
	s->seq[0] = b;
	s->len = 1;
	return -1;
}
