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

int8_t session_ending;

/* a screen of fewer than two lines gets no paging, nor does the last word
 * of a session that is ending */
static inline int screen_full(void)
{
	return user_rows >= 2 && lncntr == user_rows - 1 && !session_ending;
}

/* A full screen while files are held is paused for once they are let go:
 * the pause waits for a key, and other nodes wait for the files. */
static int8_t pause_owed;

static void page_check(void)
{
	if (!screen_full())
		return;
	if (plat_files_held()) {
		pause_owed = 1;
		return;
	}
	lncntr = 0;
	pause();
}

void pause_if_owed(void)
{
	int owed = pause_owed;
	pause_owed = 0;
	if (owed && !session_ending) {
		lncntr = 0;
		pause();
	}
}

void output_reset(void)
{
	pause_owed = 0;
	session_ending = 0;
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

/* Most bytes of a text only go out and onto the line copy.  A run of them
 * is taken at once instead of one outchar call a byte, which was most of the
 * cost of a screen.  A run is cut to what the output buffer takes before it
 * must be flushed, so it is only a copy in memory: nothing waits, writes or
 * pauses between its bytes, and aborted, tested before the run as before
 * every byte, cannot change meanwhile but from a signal, which might as
 * well have come after the run.  The bytes, the line copy and latr end up
 * exactly as outchar leaves them. */
enum { ENDS_B = 0x1503,   /* NUL, Ctrl-A, backspace, line feed, form feed */
       ENDS_R = 0x1501 }; /* the same but Ctrl-A, which rputs sends as it is */

/* how many bytes from s outchar would only send and store, at most max */
static size_t line_run(const char *s, unsigned ends, size_t max)
{
	size_t n = 0;
	for (; n < max; n++) {
		unsigned char c = (unsigned char)s[n];
		if (c <= '\f' && ((ends >> c) & 1))
			break;
	}
	return n;
}

/* The run that starts at s, or 0 when its first byte must go through
 * outchar: a full screen pauses after it, and a full buffer is flushed. */
static size_t run_at(const char *s, unsigned ends)
{
	if (screen_full())
		return 0;
	size_t run = line_run(s, ends, plat_out_room());
	return run < 2 ? 0 : run;
}

/* outchar for each byte of a run */
static void put_run(const char *s, size_t n)
{
	int16_t len = lbuflen;
	if (!len)
		latr = (int8_t)curatr;
	for (size_t k = 0; k < n;) {
		if (len >= (int16_t)sizeof lbuf)
			len = 0;            /* wraps; latr is not renewed */
		size_t take = sizeof lbuf - (size_t)len;
		if (take > n - k)
			take = n - k;
		memcpy(lbuf + len, s + k, take);
		len = (int16_t)(len + (int16_t)take);
		k += take;
	}
	lbuflen = len;
	plat_out(s, n);
}

void bputs(const char *str)
{
	for (size_t i = 0; str[i] && !aborted; i++) {
		if (str[i] != 1) {
			size_t run = run_at(str + i, ENDS_B);
			if (!run) {
				outchar(str[i]);
				continue;
			}
			put_run(str + i, run);
			i += run - 1;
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
	while (*str) {
		size_t run = run_at(str, ENDS_R);
		if (!run) {
			outchar(*str++);
			continue;
		}
		put_run(str, run);
		str += run;
	}
}

/* The printf family formats into a buffer of its own (a text may print
 * another through its codes) and hands it to one of these writers.  A text
 * longer than the buffer is cut; the count is what the buffer holds. */
static void to_bputs(const char *s, size_t) { bputs(s); }
static void to_rputs(const char *s, size_t) { rputs(s); }

static int vwrite(void (*write)(const char *, size_t), const char *fmt, va_list ap)
{
	char buf[FMT_BUF];
	int n = vsnprintf(buf, FMT_BUF, fmt, ap);
	if (n < 0) {
		buf[0] = 0;
		n = 0;
	}
	if (n >= FMT_BUF)
		n = FMT_BUF - 1;
	write(buf, (size_t)n);
	return n;
}

#define PRINTF_TO(name, writer)                   \
	int name(const char *fmt, ...)                \
	{                                             \
		va_list ap;                               \
		va_start(ap, fmt);                        \
		int n = vwrite(writer, fmt, ap);          \
		va_end(ap);                               \
		return n;                                 \
	}

PRINTF_TO(bprintf, to_bputs)
PRINTF_TO(rprintf, to_rputs)
PRINTF_TO(oprintf, plat_out)
PRINTF_TO(eprintf, plat_err)

const char *hostpath(const char *dos)
{
	static char buf[FMT_BUF];
	if (plat_map_path(dos, buf, sizeof buf) < 0)
		snprintf(buf, sizeof buf, "%s", dos);   /* too long to map: as written */
	return buf;
}

const char *path_text(const char *dos)
{
	static char buf[FMT_BUF];
	const char *name = shown_path(dos);
	size_t o = 0;
	for (; *name && o + 2 < sizeof buf; name++) {
		buf[o++] = *name;
		if (*name == 1)
			buf[o++] = 'A';
	}
	buf[o] = 0;
	return buf;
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
	if (has_ansi()) {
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
