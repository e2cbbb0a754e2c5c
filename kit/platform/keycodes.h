/* keycodes.h - the kit's key codes: one vocabulary of keys from the
 * keyboard decoder, whose table of PC keys gives each key without a
 * character code its code here (kbd.cpp), to the line editor, whose table
 * of actions is keyed by them (getstr.cpp); and the one grammar of the
 * escape sequences both read.  Under kit/platform/ so that the decoder may
 * see them; the kit has them through kitlocal.h.
 *
 * A key is one byte: its character code, or for a key without one (the
 * keyboard service gives only its scan code) the control code of the Ctrl
 * key that does the same in the line editor, so Home comes as Ctrl-B.
 * Cursor up shares its code with Ctrl-^, which typed as a character is the
 * node-message hot key; the key is not. */
#ifndef PUMO_PLATFORM_KEYCODES_H
#define PUMO_PLATFORM_KEYCODES_H

enum {
	KEY_CTRL_A         = 0x01,   /* starts a typed attribute code */
	KEY_HOME           = 0x02,   /* Ctrl-B */
	KEY_CTRL_C         = 0x03,   /* abort */
	KEY_CTRL_D         = 0x04,
	KEY_END            = 0x05,   /* Ctrl-E */
	KEY_RIGHT          = 0x06,   /* Ctrl-F */
	KEY_BELL           = 0x07,   /* Ctrl-G */
	KEY_BACKSPACE      = 0x08,   /* Ctrl-H */
	KEY_TAB            = 0x09,
	KEY_ENTER          = 0x0d,   /* Ctrl-M, also cursor down */
	KEY_CTRL_N         = 0x0e,
	KEY_CTRL_P         = 0x10,   /* hot key: node messages */
	KEY_CTRL_R         = 0x12,
	KEY_CTRL_U         = 0x15,   /* hot key: who is on line */
	KEY_CTRL_V         = 0x16,
	KEY_CTRL_W         = 0x17,
	KEY_CTRL_X         = 0x18,
	KEY_CTRL_Y         = 0x19,
	KEY_ESC            = 0x1b,
	KEY_CTRL_BACKSLASH = 0x1c,
	KEY_LEFT           = 0x1d,   /* Ctrl-] */
	KEY_UP             = 0x1e,
	KEY_CTRL_CARET     = 0x1e,   /* Ctrl-^ typed: hot key as Ctrl-P */
	KEY_INSERT         = 0x1f,   /* Ctrl-_ */
	KEY_DELETE         = 0x7f
};

/* Where an escape sequence ends.  The decoder reads a sequence whose bytes
 * arrive together, the line editor one whose bytes came apart, key by key;
 * both end it here, so that neither types a byte of a sequence the other
 * would have dropped.  After ESC comes "[" (CSI) or "O" (SS3), then any
 * parameter bytes (0x30 to 0x3F) and intermediate bytes (0x20 to 0x2F),
 * then one final byte from 0x40 to 0x7E, "~" among them; the console's
 * function keys are ESC [ [ and one byte more.  Any other byte where the
 * sequence goes on breaks it off, and so does a run of parameters too long
 * to wait on: then the ESC starts no sequence. */
enum { ESC_SEQ_NONE = -1, ESC_SEQ_MORE = -2, ESC_SEQ_LONGEST_WAIT = 32 };

/* The n bytes at s, s[0] an ESC: ESC_SEQ_MORE while they may still become
 * a sequence, ESC_SEQ_NONE when they start none, else the length of the
 * sequence they begin with.  At most ESC_SEQ_LONGEST_WAIT + 1 bytes are
 * read before a verdict. */
static inline int esc_seq_length(const unsigned char *s, int n)
{
	if (n < 2)
		return ESC_SEQ_MORE;
	if (s[1] != '[' && s[1] != 'O')
		return ESC_SEQ_NONE;
	if (s[1] == '[' && n > 2 && s[2] == '[')
		return n < 4 ? ESC_SEQ_MORE : 4;
	int i = 2;
	while (i < n && s[i] >= 0x20 && s[i] <= 0x3f)
		i++;
	if (i >= n)
		return i > ESC_SEQ_LONGEST_WAIT ? ESC_SEQ_NONE : ESC_SEQ_MORE;
	if (s[i] < 0x40 || s[i] > 0x7e)
		return ESC_SEQ_NONE;
	return i + 1;
}

#endif
