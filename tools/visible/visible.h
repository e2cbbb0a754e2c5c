/* visible.h - bytes that came from outside (a file of the host, a caller's
 * text, an argument, the environment) shown on an operator's terminal in a
 * form that cannot act on it.  A terminal takes a control byte, an escape
 * sequence or a C1 byte for a command (a title set, the clipboard written,
 * a query whose answer is typed into the shell), so every tool writes such
 * text through this one rule:
 *   - a C0 byte or DEL in caret notation, as cat -v shows it (^[ for ESC,
 *     ^G, ^@, ^?); CR and LF too, unless the text's own line ends are kept;
 *   - text of the system's (a path, an argument, a variable) in the
 *     locale's character set: under a UTF-8 locale each whole character
 *     from U+00A0 up as it is, every other byte from 0x80 up as \xhh (a C1
 *     character included, whole or broken); under any other locale a byte
 *     from 0xA0 up as it is, 0x80 to 0x9F as \xhh;
 *   - text of the host's and its callers' (a name, a title, a message) in
 *     code page 437: under a UTF-8 locale each byte from 0x80 up as its
 *     character in UTF-8, under any other as the system's text is.
 * Printable ASCII stays as it is, so a text already in visible form comes
 * through unchanged. */
#ifndef QUILLET_VISIBLE_H
#define QUILLET_VISIBLE_H

#include <stddef.h>
#include <stdio.h>

#include <string>

/* what the bytes are */
enum {
	VISIBLE_SYSTEM = 0,      /* the locale's character set */
	VISIBLE_CP437  = 1,      /* code page 437 */
	VISIBLE_LINES  = 2       /* a flag: CR and LF are the text's line ends */
};

/* the locale is UTF-8: set by visible_begin */
extern int visible_utf8;

/* Takes the locale from the environment (LC_ALL, LC_CTYPE, LANG) for the
 * character set, once, before anything is shown. */
void visible_begin(void);

/* n bytes of s in visible form, added to *out: the columns they take */
size_t visible_append(std::string *out, const char *s, size_t n, int how);
/* s in visible form */
std::string visible(const char *s, int how = VISIBLE_SYSTEM);
/* A line made with fmt, in visible form (line ends kept), written to f
 * with one call; its bytes, or -1. */
int visible_printf(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#endif
