/* reasons.cpp - the reason list file, read as the door's menu reads it and
 * judged for what the menu and the notices would show of it. */
#include "reasons.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

enum {
	LINE_CHARS = REASON_LINE - 1,        /* what one read takes, the line
	                                      * feed counted; the last line
	                                      * needs no line feed */
	ROW_FRAME = 8                        /* "N. [" and "] - " around the title */
};

/* A line being read: a Ctrl-A at the end of one piece starts a code whose
 * letter comes in the next. */
struct line_state_t {
	bool shows;
	bool in_code;
};

/* whether any of the n bytes at s shows: a Ctrl-A code and a blank or
 * control byte do not */
static void look(line_state_t *l, const char *s, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		unsigned char c = (unsigned char)s[i];
		if (l->in_code)
			l->in_code = false;
		else if (c == 1)
			l->in_code = true;
		else if (c > 0x20 && c != 0x7f)
			l->shows = true;
	}
}

/* a piece of the file's line i, n bytes without its line feed */
static void take_piece(reasons_t *r, int i, line_state_t *l, const char *piece, size_t n)
{
	size_t kept = strlen(r->start[i]), room = LINE_CHARS - kept;
	strncat(r->start[i], piece, n < room ? n : room);
	r->length[i] += (long)n;
	look(l, piece, n);
	r->blank[i] = !l->shows;
}

void reasons_read(textfile_t *tf, reasons_t *r)
{
	memset(r, 0, sizeof *r);
	char piece[REASON_LINE];
	int reads = 0, line = 0;
	bool open = false;                   /* a line begun and not ended */
	line_state_t l = {};
	while (tgets(piece, sizeof piece, tf)) {
		size_t n = strlen(piece);
		bool ends = piece[n - 1] == '\n';
		if (reads < REASON_LINES) {
			char *to = reads % 2 ? r->text[reads / 2] : r->title[reads / 2];
			memcpy(to, piece, n - ends);
			reads++;
		}
		if (line < REASON_LINES) {
			take_piece(r, line, &l, piece, n - ends);
		} else {
			look(&l, piece, n - ends);
			if (l.shows) {
				r->beyond = line + 1;
				break;
			}
		}
		open = !ends;
		if (ends) {
			line++;
			l = {};
		}
	}
	r->lines = line + open < REASON_LINES ? line + open : REASON_LINES;
}

/* The columns a text takes on the screen: a Ctrl-A code none but the
 * cursor move right, which takes its count; a control byte none; any
 * other byte one, code page 437's own included. */
static int columns(const char *s)
{
	int n = 0;
	for (; *s; s++) {
		unsigned char c = (unsigned char)*s;
		if (c == 1) {
			if (!*++s)
				break;
			if ((unsigned char)*s > 0x7f)
				n += (unsigned char)*s - 0x7f;
		} else if (c >= 0x20) {
			n++;
		}
	}
	return n;
}

/* a line longer than the door reads: its line feed, or for the last line
 * the rest of it, is read as the next line */
static bool too_long(const reasons_t *r, int i)
{
	return r->length[i] > LINE_CHARS - (i < REASON_LINES - 1);
}

struct judge_t {
	void (*say)(const char *problem, void *arg);
	void *arg;
	int count;
};

__attribute__((format(printf, 2, 3)))
static void problem(judge_t *j, const char *fmt, ...)
{
	char text[512];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof text, fmt, ap);
	va_end(ap);
	j->say(text, j->arg);
	j->count++;
}

static void judge_line(judge_t *j, const reasons_t *r, int i)
{
	const char *what = i % 2 ? "text" : "title";
	if (too_long(r, i) && i < REASON_LINES - 1)
		problem(j, "line %d has %ld characters, at most %d: the door reads it as two lines, "
		        "and every line after it shifts", i + 1, r->length[i], LINE_CHARS - 1);
	else if (too_long(r, i))
		problem(j, "line %d has %ld characters: the door reads only the first %d", i + 1,
		        r->length[i], LINE_CHARS);
	else if (r->blank[i])
		problem(j, "line %d, reason %d's %s, is blank: the menu and the notice would show it "
		        "empty; give each reason a title and a text, with no blank line between them",
		        i + 1, i / 2 + 1, what);
}

static void judge_rows(judge_t *j, const reasons_t *r)
{
	for (int k = 0; k + 1 < r->lines; k += 2) {
		if (too_long(r, k) || too_long(r, k + 1))
			continue;                  /* told already */
		int row = ROW_FRAME + columns(r->start[k]) + columns(r->start[k + 1]);
		if (row > REASON_ROW)
			problem(j, "reason %d's menu row takes %d columns, at most %d: shorten its title "
			        "(line %d) and its text (line %d) to %d columns together", k / 2 + 1, row,
			        REASON_ROW, k + 1, k + 2, REASON_ROW - ROW_FRAME);
	}
}

int reasons_judge(const reasons_t *r, void (*say)(const char *problem, void *arg), void *arg)
{
	judge_t j = { say, arg, 0 };
	if (r->lines < REASON_LINES)
		problem(&j, "%d lines, the menu reads ten: for each of the five reasons a line with its "
		        "title and a line with its text", r->lines);
	for (int i = 0; i < r->lines; i++)
		judge_line(&j, r, i);
	judge_rows(&j, r);
	if (r->beyond)
		problem(&j, "line %d shows text, but the door reads only ten lines, a title and a text "
		        "for each of five reasons: remove what follows line 10", r->beyond);
	return j.count;
}
