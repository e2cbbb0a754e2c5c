/* keycodes.h - the kit's key codes: one vocabulary of keys from the
 * keyboard decoder, whose table of PC keys gives each key without a
 * character code its code here (kbd.cpp), to the line editor, whose table
 * of actions is keyed by them (getstr.cpp).  Under kit/platform/ so that
 * the decoder may see them; the kit has them through kitlocal.h.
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

#endif
