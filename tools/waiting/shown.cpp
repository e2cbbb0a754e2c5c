/* shown.cpp - the host's text on the shell's terminal, where none of its
 * bytes may act: the texts and the names came from callers, and a byte the
 * terminal takes for a command (a title, a clipboard write, a query whose
 * answer is typed into the shell) must never reach it.  Every control byte
 * is shown visibly, only the kit's colour codes are carried out, and code
 * page 437 is shown as UTF-8 where the locale is UTF-8.
 *
 * On a terminal the text goes through the kit's writers, as a door's does,
 * so the colours are the kit's own; elsewhere (a pipe, a file) through
 * stdio, as a shell tool's output, with LF line ends. */
#include "waiting.h"
#include "pumo.h"


#include <ctype.h>
#include <langinfo.h>
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

const char *view_program = "";
int view_utf8;
int view_terminal;

void view_begin(void)
{
	setlocale(LC_CTYPE, "");
	view_utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
	view_terminal = isatty(1);
	/* the kit's coding of a caller's line is not for the operator's shell:
	 * the view writes UTF-8 itself, by the locale */
	unsetenv("PUMO_CHARSET");
	unsetenv("PUMO_TELNET");
}

void view_session(void)
{
	const char *term = getenv("TERM");
	user_rows = 0;
	user_misc = view_terminal && term && *term && strcmp(term, "dumb") ? 3 : 0;
	curatr = 7;
}

static std::string formatted(const char *fmt, va_list ap)
{
	char buf[1024];
	vsnprintf(buf, sizeof buf, fmt, ap);
	return buf;
}

void view_printf(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string s = formatted(fmt, ap);
	va_end(ap);
	if (view_terminal)
		oprintf("%s", s.c_str());
	else
		fputs(s.c_str(), stdout);
}

void view_error(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string s = formatted(fmt, ap);
	va_end(ap);
	if (view_terminal) {
		eprintf("%s: %s\n", view_program, s.c_str());   /* after what the kit holds */
		return;
	}
	fflush(stdout);
	/* a terminal the kit has made raw meanwhile needs its CR */
	fprintf(stderr, "%s: %s%s", view_program, s.c_str(), isatty(2) ? "\r\n" : "\n");
}

/* One byte of a caller's text or of a name in its visible form, added to
 * *out; gives the columns it takes.  A C0 byte or DEL is shown in caret
 * notation, a C1 byte, where no code page 437 is translated, in hex.  With
 * line_ends CR and LF stay as they are; a name has none. */
static int visible(std::string *out, unsigned char c, int line_ends)
{
	if (line_ends && (c == '\r' || c == '\n')) {
		*out += (char)c;
		return 0;
	}
	if (c < 0x20 || c == 0x7f) {
		*out += '^';
		*out += (char)(c ^ 0x40);
		return 2;
	}
	if (c >= 0x80 && view_utf8) {
		*out += cp437_utf8[c - 0x80];
		return 1;
	}
	if (c >= 0x80 && c < 0xa0) {
		char hex[8];
		snprintf(hex, sizeof hex, "\\x%02x", c);
		*out += hex;
		return 4;
	}
	*out += (char)c;
	return 1;
}

std::string shown_name(const char *name, int *columns)
{
	std::string out;
	int width = 0;
	for (const char *p = name; *p; p++)
		width += visible(&out, (unsigned char)*p, 0);
	if (columns)
		*columns = width;
	return out;
}

/* The Ctrl-A codes carried out: colour and attributes, which change only
 * how the text looks.  The others clear the screen, move the cursor, poll
 * the node, pause or wait: they are shown, not done. */
static int colour_code(unsigned char code)
{
	return code && code < 0x80 && strchr("KBGCRMYW01234567HIN-_", toupper(code));
}

/* A text for the kit's bputs: its colour codes as they are, every other
 * code as a visible ^A and its code byte, every other byte in its visible
 * form (so no NUL ends the text early either). */
static std::string for_terminal(const char *s, size_t len)
{
	std::string out;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = (unsigned char)s[i];
		if (c != 1) {
			visible(&out, c, 1);
		} else if (i + 1 < len && colour_code((unsigned char)s[i + 1])) {
			out += s[i];
			out += s[++i];
		} else {
			out += "^A";
			if (i + 1 < len)
				visible(&out, (unsigned char)s[++i], 1);
		}
	}
	return out;
}

/* for_terminal's text without its colour codes (every Ctrl-A left in it
 * starts one) and with LF line ends */
static std::string plain(const std::string &shown)
{
	std::string out;
	for (size_t i = 0; i < shown.size(); i++) {
		char c = shown[i];
		if (c == '\001') {
			i++;
			continue;
		}
		size_t next = c == '\r' ? shown.find_first_not_of('\r', i) : std::string::npos;
		if (next != std::string::npos && shown[next] == '\n') {
			i = next - 1;           /* CR LF (or CR CR LF): the LF alone */
			continue;
		}
		out += c;
	}
	return out;
}

void view_message(const char *text, size_t len)
{
	std::string shown = for_terminal(text, len);
	if (!view_terminal) {
		fputs(plain(shown).c_str(), stdout);
		return;
	}
	bputs(shown.c_str());
	bputs("\001n");               /* leave the terminal in its normal colours */
}
