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
#include "visible.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

const char *view_program = "";
int view_terminal;

void view_begin(void)
{
	visible_begin();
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

/* The tool's own words with what they name (paths, names, arguments) in
 * visible form, line ends kept: a name shown visibly already comes through
 * as it is. */
static std::string formatted(const char *fmt, va_list ap)
{
	char buf[1024];
	vsnprintf(buf, sizeof buf, fmt, ap);
	std::string out;
	visible_append(&out, buf, strlen(buf), VISIBLE_SYSTEM | VISIBLE_LINES);
	return out;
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

std::string shown_name(const char *name, int *columns)
{
	std::string out;
	size_t width = visible_append(&out, name, strlen(name), VISIBLE_CP437);
	if (columns)
		*columns = (int)width;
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
			visible_append(&out, s + i, 1, VISIBLE_CP437 | VISIBLE_LINES);
		} else if (i + 1 < len && colour_code((unsigned char)s[i + 1])) {
			out += s[i];
			out += s[++i];
		} else {
			out += "^A";
			if (i + 1 < len)
				visible_append(&out, s + ++i, 1, VISIBLE_CP437 | VISIBLE_LINES);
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
