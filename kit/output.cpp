/* output.cpp - character output with line accounting and paging.
 *
 * Every byte the kit shows goes through outchar.  It counts the lines
 * written since the caller last pressed a key and stops at a full screen
 * with the pause prompt, and it keeps the bytes of the current line so that
 * a hot key can show the interrupted line again afterwards.  The b- writers
 * carry out Ctrl-A codes and stop while aborted is set; the r- writers send
 * every byte as it stands. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

enum { FMT_BUF = 1024 };

static void page_check(void)
{
	/* a screen of fewer than two lines gets no paging */
	if (user_rows >= 2 && lncntr == user_rows - 1) {
		lncntr = 0;
		pause();
	}
}

void outchar(char ch)
{
	plat_outc(ch);
	switch (ch) {
	case '\n':
		lncntr++;
		lbuflen = 0;
		tos = 0;
		break;
	case '\f':
		if (lncntr > 1) {
			lncntr = 0;
			outchar('\n');
			pause();
		}
		lncntr = 0;
		lbuflen = 0;
		tos = 1;
		break;
	case '\b':
		if (lbuflen > 0)
			lbuflen--;
		break;
	default:
		if (!lbuflen)
			latr = (int8_t)curatr;
		if (lbuflen >= (int16_t)sizeof lbuf)
			lbuflen = 0;
		lbuf[lbuflen++] = ch;
	}
	page_check();
}

void bputs(const char *str)
{
	for (size_t i = 0; str[i] && !aborted; i++) {
		if (str[i] != 1) {
			outchar(str[i]);
			continue;
		}
		char code = str[++i];
		ctrl_a(code);
		if (code == 'Z' || !code)
			break;
	}
}

void rputs(const char *str)
{
	while (*str)
		outchar(*str++);
}

/* Formats into buf; a text longer than the buffer is cut.  Gives the
 * length of what was formatted into the buffer. */
static int format(char *buf, const char *fmt, va_list ap)
{
	int n = vsnprintf(buf, FMT_BUF, fmt, ap);
	if (n < 0) {
		buf[0] = 0;
		return 0;
	}
	return n < FMT_BUF ? n : FMT_BUF - 1;
}

int bprintf(const char *fmt, ...)
{
	char buf[FMT_BUF];
	va_list ap;
	va_start(ap, fmt);
	int n = format(buf, fmt, ap);
	va_end(ap);
	bputs(buf);
	return n;
}

int rprintf(const char *fmt, ...)
{
	char buf[FMT_BUF];
	va_list ap;
	va_start(ap, fmt);
	int n = format(buf, fmt, ap);
	va_end(ap);
	rputs(buf);
	return n;
}

int oprintf(const char *fmt, ...)
{
	char buf[FMT_BUF];
	va_list ap;
	va_start(ap, fmt);
	int n = format(buf, fmt, ap);
	va_end(ap);
	plat_out(buf, (size_t)n);
	return n;
}

int eprintf(const char *fmt, ...)
{
	char buf[FMT_BUF];
	va_list ap;
	va_start(ap, fmt);
	int n = format(buf, fmt, ap);
	va_end(ap);
	plat_err(buf, (size_t)n);
	return n;
}

int bstrlen(const char *str)
{
	int n = 0;
	for (; *str; str++) {
		if (*str == 1) {
			if (!*++str)
				break;
			continue;
		}
		if ((signed char)*str >= 0x20)   /* 0x80 and above take no column here */
			n++;
	}
	return n;
}

void center(const char *str)
{
	int pad = (80 - bstrlen(str)) / 2;
	for (int i = 0; i < pad; i++)
		outchar(' ');
	bputs(str);
}

void cls(void)
{
	if (user_misc & 1) {
		if (lncntr > 1) {
			lncntr = 0;
			outchar('\n');
			pause();
		}
		/* ESC [ 2 J homes the cursor on a BBS caller's terminal but not on
		 * xterm, PuTTY, tmux or the Linux console: home it for them too */
		bprintf("\x1b[2J\x1b[H");
	} else {
		/* the operator's screen is the caller's stream here, so the form
		 * feed is the whole clear: there is no separate local console */
		outchar('\f');
	}
	tos = 1;
	lncntr = 0;
}
