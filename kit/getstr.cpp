/* getstr.cpp - the line editor.
 *
 * getstr reads one line into the caller's buffer with cursor movement,
 * insert and overwrite, word moves and deletes, tab stops, line kill,
 * centring, an optional highlighted field and initial text, typed attribute
 * codes, and word wrap that carries the last word of a full line over to the
 * next call (in wordwrap).  The screen is kept in step with small ANSI cursor
 * moves; a caller without ANSI keeps the cursor at the end of the line and
 * gets a plain type-and-backspace input.  redrwstr shows the line again.
 *
 * Keys come from getkey, which sleeps until a key comes or a limit of the
 * wait can next trip, so a caller who thinks costs no processor time. */
#include "kitlocal.h"

#include <stdio.h>
#include <string.h>

enum {
	EDIT_MAX = 80,       /* the redraw holds 80 columns: the longest line */
	SCREEN_COLS = 80,    /* the insert mark stands at the right edge */
	KEEP = -1,           /* a key handler's "go on editing" */
	FIELD_ATR = 0x1f,    /* bright white on blue */
	CLEAR_ATR = 0x71,    /* blue on white: initial text a key will replace */
	INS_MARK = 0xb0,     /* light shade block at the right edge */
	CODE_ON = 0x10       /* redrwstr: carry out the Ctrl-A codes */
};

/* One call's editing state; str1 holds the line in its first l bytes. */
struct edit_t {
	char *strout;
	int maxlen, mode;
	char str1[256], str2[256];
	int i, l;
	unsigned char ins, atr;
};

static void repeat(const char *s, int n)
{
	for (int k = 0; k < n; k++)
		bputs(s);
}

static void outchars(char ch, int n)
{
	for (int k = 0; k < n; k++)
		outchar(ch);
}

/* A key handed back to the next read.  Cursor up is left out: the editor
 * ignores it, and from the key ring its code would be read as Ctrl-^, the
 * node-message hot key. */
static void push_back(char ch)
{
	if (ch != KEY_UP)
		ungetkey(ch);
}

/* Opens a place at i in insert mode; on a full line the last character
 * falls off.  With redisplay the tail is written again and the cursor put
 * back at i.  An insert into the last column ends insert mode; a typed one
 * first blanks that column and the one after it. */
static void insert_step(edit_t *e, int redisplay, int typing)
{
	if (!e->ins)
		return;
	if (e->i == e->l)
		e->str1[e->i] = ' ';        /* past the line: never show a stale byte */
	if (e->l < e->maxlen)
		e->l++;
	for (int k = e->l; k > e->i; k--)
		e->str1[k] = e->str1[k - 1];
	if (redisplay) {
		rprintf("%.*s", e->l - e->i, e->str1 + e->i);
		rprintf("\033[%dD", e->l - e->i);
	}
	if (e->i == e->maxlen - 1) {
		if (typing)
			bputs("  \b\b");
		e->ins = 0;
	}
}

/* ---- cursor movement ---- */

static int key_home(edit_t *e, char)
{
	if (e->i > 0) {
		bprintf("\033[%dD", e->i);
		e->i = 0;
	}
	return KEEP;
}

static int key_end(edit_t *e, char)
{
	if (e->i < e->l) {
		bprintf("\033[%dC", e->l - e->i);
		e->i = e->l;
	}
	return KEEP;
}

static int key_right(edit_t *e, char)
{
	if (e->i < e->l) {
		bputs("\033[C");
		e->i++;
	}
	return KEEP;
}

static int key_left(edit_t *e, char)
{
	if (e->i > 0) {
		bputs("\033[D");
		e->i--;
	}
	return KEEP;
}

static int key_next_word(edit_t *e, char)
{
	if (e->i >= e->l)
		return KEEP;
	int from = e->i;
	while (e->i < e->l && e->str1[e->i] != ' ')
		e->i++;
	while (e->i < e->l && e->str1[e->i] == ' ')
		e->i++;
	bprintf("\033[%dC", e->i - from);
	return KEEP;
}

static int key_prev_word(edit_t *e, char)
{
	if (e->i <= 0)
		return KEEP;
	int from = e->i;
	while (e->i > 0 && e->str1[e->i - 1] == ' ')
		e->i--;
	while (e->i > 0 && e->str1[e->i - 1] != ' ')
		e->i--;
	bprintf("\033[%dD", from - e->i);
	return KEEP;
}

/* ---- deleting ---- */

/* Closes the gap left at i by a removed character: the tail moves one place
 * left on screen and in the line, its old last column is blanked. */
static void close_gap(edit_t *e)
{
	for (int k = e->i + 1; k <= e->l; k++) {
		e->str1[k - 1] = e->str1[k];
		outchar(e->str1[k - 1]);
	}
	outchar(' ');
	bprintf("\033[%dD", e->l - e->i + 1);
}

static void erase_left(edit_t *e)
{
	if (e->i <= 0)
		return;
	e->i--;
	e->l--;
	if (e->i == e->l) {
		bputs("\b \b");
		return;
	}
	outchar('\b');
	close_gap(e);
}

static int key_backspace(edit_t *e, char)
{
	erase_left(e);
	return KEEP;
}

/* Inside the line DEL deletes under the cursor.  At the end it erases left:
 * over a pipe or socket many terminals send DEL for their Backspace key. */
static int key_delete(edit_t *e, char)
{
	if (e->i < e->l) {
		e->l--;
		close_gap(e);
	} else {
		erase_left(e);
	}
	return KEEP;
}

/* Moves the characters from x on down to i, blanks the columns they leave
 * and puts the cursor back at i. */
static void pull_down(edit_t *e, int x)
{
	int to = e->i;
	for (int k = x; k < e->l; k++) {
		e->str1[to] = e->str1[k];
		outchar(e->str1[to++]);
	}
	outchars(' ', e->l - to);
	bprintf("\033[%dD", e->l - e->i);
	e->l -= x - e->i;
}

static int key_del_word_right(edit_t *e, char)
{
	if (e->i >= e->l)
		return KEEP;
	int x = e->i;
	while (x < e->l && e->str1[x] != ' ') {
		outchar(' ');
		x++;
	}
	while (x < e->l && e->str1[x] == ' ') {
		outchar(' ');
		x++;
	}
	bprintf("\033[%dD", x - e->i);
	pull_down(e, x);
	return KEEP;
}

static void rub_left(edit_t *e)
{
	e->i--;
	e->l--;
	bputs("\b \b");
}

static int key_del_word_left(edit_t *e, char)
{
	if (e->i < e->l) {
		int x = e->i;
		while (e->i > 0 && e->str1[e->i - 1] == ' ') {
			outchar('\b');
			e->i--;
		}
		while (e->i > 0 && e->str1[e->i - 1] != ' ') {
			outchar('\b');
			e->i--;
		}
		pull_down(e, x);
		return KEEP;
	}
	while (e->i > 0 && e->str1[e->i - 1] == ' ')
		rub_left(e);
	while (e->i > 0 && e->str1[e->i - 1] != ' ')
		rub_left(e);
	return KEEP;
}

static int key_kill_line(edit_t *e, char)
{
	outchars(' ', e->l - e->i);
	repeat("\b \b", e->l);
	e->i = e->l = 0;
	return KEEP;
}

static int key_kill_end(edit_t *e, char)
{
	bputs("\033[s\033[K\033[u");
	e->l = e->i;
	return KEEP;
}

/* ---- inserting ---- */

static int key_insert(edit_t *e, char)
{
	if (e->ins) {
		e->ins = 0;
		redrwstr(e->str1, e->i, e->l, 0);    /* also rubs out the mark */
		return KEEP;
	}
	if (e->i >= e->l)
		return KEEP;
	e->ins = 1;
	bprintf("\033[s\033[%dC", SCREEN_COLS - e->i);
	uint8_t was = curatr;
	attr(was | 0x88);
	outchar((char)INS_MARK);
	attr(was);
	bputs("\033[u");
	return KEEP;
}

static void tab_space(edit_t *e)
{
	insert_step(e, 0, 0);
	e->str1[e->i++] = ' ';
	outchar(' ');
}

/* spaces to the next multiple of 4, at least one, never past maxlen */
static int key_tab(edit_t *e, char)
{
	if (e->i % 4 == 0 && e->i < e->maxlen)
		tab_space(e);
	while (e->i < e->maxlen && e->i % 4)
		tab_space(e);
	if (e->ins)
		redrwstr(e->str1, e->i, e->l, 0);
	return KEEP;
}

/* Ctrl-A starts a code; the next typed character completes it.  A code
 * needs its two bytes and room after it, so none from maxlen - 2 on. */
static int key_ctrl_a(edit_t *e, char)
{
	if (!(e->mode & KM_ATTRCODES) || e->i > e->maxlen - 3)
		return KEEP;
	insert_step(e, 1, 0);
	e->str1[e->i++] = 1;
	outchar(1);
	return KEEP;
}

static int key_bell(edit_t *e, char)
{
	if (!(e->mode & KM_ATTRCODES))
		return KEEP;
	insert_step(e, 0, 0);
	if (e->i < e->maxlen) {
		e->str1[e->i++] = '\a';
		outchar('\a');
	}
	return KEEP;
}

static int key_redraw(edit_t *e, char)
{
	redrwstr(e->str1, e->i, e->l, 0);
	return KEEP;
}

/* ---- ends of the line ---- */

/* Hands the line up to index end to the caller, shows it again with its
 * codes carried out when it held any, and starts the next screen line. */
static int hand_over(edit_t *e, int end, int ri, int rl, char rmode)
{
	e->str1[end] = 0;
	strcpy(e->strout, e->str1);
	if (stripattr(e->strout))
		redrwstr(e->strout, ri, rl, rmode);
	outchar('\n');
	return end;
}

/* A printable key on a full line: the line ends there.  When the last
 * space stands at half the field or further right, the partial word after
 * it moves with the key to wordwrap for the next call; a longer word stays
 * on this line and the key alone is carried. */
static int word_wrap(edit_t *e, char ch)
{
	e->str1[e->i] = 0;
	if (ch == ' ')
		return hand_over(e, e->i, e->i, e->l, CODE_ON);
	int k = 0, x = e->i - 1;
	wordwrap[k++] = ch;
	while (x > 0 && e->str1[x] != ' ')
		wordwrap[k++] = e->str1[x--];
	/* a walk that ended at index 0 on a letter found no space to break
	 * at: the word is the whole line (a field of one column) */
	if (x < e->maxlen / 2 || e->str1[x] != ' ') {
		wordwrap[1] = 0;
		return hand_over(e, e->i, e->i, e->l, CODE_ON);
	}
	wordwrap[k] = 0;
	repeat("\b \b", k);
	for (int a = 0, b = k - 1; a < b; a++, b--) {
		char t = wordwrap[a];
		wordwrap[a] = wordwrap[b];
		wordwrap[b] = t;
	}
	return hand_over(e, x, x, x, (char)e->mode);
}

/* Ctrl-V: the line centred in the field by its shown width.  Codes take
 * bytes but no column, so the spaces are cut to what the caller's buffer
 * of maxlen + 1 bytes can hold beside the whole line. */
static int key_center(edit_t *e, char)
{
	e->str1[e->l] = 0;
	int pad = (e->maxlen - bstrlen(e->str1)) / 2;
	if (pad > e->maxlen - e->l)
		pad = e->maxlen - e->l;
	memset(e->str2, ' ', (size_t)pad);
	memcpy(e->str2 + pad, e->str1, (size_t)e->l + 1);
	strcpy(e->strout, e->str2);
	e->l = (int)strlen(e->strout);
	if (e->mode & KM_ATTRCODES) {
		redrwstr(e->strout, e->i, e->l, CODE_ON);
	} else {
		repeat("\b", e->i);
		bputs(e->strout);
		if (e->mode & KM_FIELD)
			attr(7);
	}
	outchar('\n');
	return e->l;
}

/* Enter, or an abort: an aborted line leaves strout as it was. */
static int finish(edit_t *e)
{
	if (e->i > e->l)
		e->l = e->i;
	e->str1[e->l] = 0;
	if (!aborted) {
		strcpy(e->strout, e->str1);
		if (stripattr(e->strout) || e->ins)
			redrwstr(e->strout, e->i, e->l, CODE_ON);
	} else {
		e->l = 0;
	}
	if (e->mode & KM_FIELD)
		attr(7);
	if (!(e->mode & KM_NOEOL)) {
		outchar('\r');
		if (!((e->mode & KM_ATTRCODES) && aborted))
			outchar('\n');
	}
	return e->l;
}

/* ---- typing ---- */

/* KM_CAPWORDS: ch as it goes in at index i of line: a capital where a
 * word begins (at the start, or after a space, '-', '.' or '_'), small
 * letters after it; A to Z only.  capwords gives a door the same rule for
 * a text that comes another way. */
static char capital_at(const char *line, size_t i, char ch)
{
	int word_start = i == 0 || memchr(" -._", line[i - 1], 4) != nullptr;
	if (word_start && ch >= 'a' && ch <= 'z')
		return (char)(ch - 'a' + 'A');
	if (!word_start && ch >= 'A' && ch <= 'Z')
		return (char)(ch - 'A' + 'a');
	return ch;
}

void capwords(char *str)
{
	for (size_t i = 0; str[i]; i++)
		str[i] = capital_at(str, i, str[i]);
}

static int key_printable(edit_t *e, char ch)
{
	if ((e->mode & KM_WORDWRAP) && e->i == e->maxlen && !e->ins)
		return word_wrap(e, ch);
	if (e->i >= e->maxlen)
		return KEEP;
	if (e->mode & KM_CAPWORDS)
		ch = capital_at(e->str1, (size_t)e->i, ch);
	insert_step(e, 1, 1);
	e->str1[e->i++] = ch;
	outchar(ch);
	return KEEP;
}

/* The editor's own reader of escape sequences.  The keyboard decoder
 * (kbd.cpp) turns a sequence whose bytes arrive together into one key; one
 * whose bytes come further apart (a slow line, a packet boundary after the
 * ESC) reaches us key by key, ESC first, and is read here, by the grammar
 * the decoder reads with (keycodes.h, esc_seq_length).  ESC [ C and ESC [
 * D move the cursor; any other sequence is dropped whole, up to its final
 * byte.  A key that breaks a sequence off is edited as it stands, as is
 * the key after an ESC that is not "[": the ESC alone is dropped.  Mode 0:
 * the caller's filters would eat the sequence's bytes. */
static int key_escape(edit_t *e, char)
{
	char ch = getkey(0);
	if (ch != '[') {
		push_back(ch);
		return KEEP;
	}
	unsigned char seq[ESC_SEQ_LONGEST_WAIT + 1] = { KEY_ESC, '[' };
	int n = 2, len;
	do {
		ch = getkey(0);
		seq[n++] = (unsigned char)ch;
	} while ((len = esc_seq_length(seq, n)) == ESC_SEQ_MORE);
	if (len == ESC_SEQ_NONE)
		push_back(ch);
	else if (len == 3 && ch == 'C')
		key_right(e, ch);
	else if (len == 3 && ch == 'D')
		key_left(e, ch);
	return KEEP;
}

/* The editing keys; a PC key without a character code comes by the code
 * the decoder's table of PC keys gives it (kbd.cpp).  ansi_only: a caller
 * without ANSI keeps the cursor at the end of the line, so these do nothing
 * for him. */
static const struct {
	char code;
	char ansi_only;
	int (*fn)(edit_t *e, char ch);
} edit_keys[] = {
	{ KEY_CTRL_A, 0, key_ctrl_a },         { KEY_HOME, 1, key_home },
	{ KEY_CTRL_D, 0, key_del_word_right }, { KEY_END, 1, key_end },
	{ KEY_RIGHT, 1, key_right },           { KEY_BELL, 0, key_bell },
	{ KEY_BACKSPACE, 0, key_backspace },   { KEY_TAB, 0, key_tab },
	{ KEY_CTRL_N, 1, key_next_word },      { KEY_CTRL_R, 0, key_redraw },
	{ KEY_CTRL_V, 0, key_center },         { KEY_CTRL_W, 0, key_del_word_left },
	{ KEY_CTRL_X, 0, key_kill_line },      { KEY_CTRL_Y, 1, key_kill_end },
	{ KEY_ESC, 1, key_escape },            { KEY_CTRL_BACKSLASH, 1, key_prev_word },
	{ KEY_LEFT, 1, key_left },             { KEY_INSERT, 1, key_insert },
	{ KEY_DELETE, 0, key_delete },
};

/* Carries out one key: KEEP, or the result of the call when it ends it. */
static int edit_key(edit_t *e, char ch)
{
	for (auto &k : edit_keys)
		if (k.code == ch)
			return k.ansi_only && !has_ansi() ? KEEP : k.fn(e, ch);
	if ((unsigned char)ch >= 0x20)
		return key_printable(e, ch);
	return KEEP;                         /* other control codes */
}

/* ---- start ---- */

/* The carried word first, then with KM_PREFILL the buffer's text, at most
 * maxlen characters in all.  strout is read no further than maxlen bytes. */
static int initial_text(edit_t *e)
{
	int n = 0;
	for (size_t k = 0; k < sizeof wordwrap && wordwrap[k] && n < e->maxlen; k++)
		e->str1[n++] = wordwrap[k];
	wordwrap[0] = 0;
	if (e->mode & KM_PREFILL)
		for (int k = 0; e->strout[k] && n < e->maxlen; k++)
			e->str1[n++] = e->strout[k];
	e->str1[n] = 0;
	return n;
}

/* KM_CLEARFIRST: a first printable key (or DEL) replaces the initial text,
 * any other keeps it.  Space and Tab only decide; other keys are edited. */
static void clear_first(edit_t *e)
{
	char ch = getkey(e->mode);
	attr(e->atr);
	unsigned char u = (unsigned char)ch;
	if (u >= 0x20 && u <= KEY_DELETE) {
		repeat("\b \b", e->l);
		e->i = e->l = 0;
	} else {
		outchars('\b', e->l);
		rputs(e->str1);
		e->i = e->l;
	}
	if (ch != ' ' && ch != KEY_TAB)
		push_back(ch);
}

static void start(edit_t *e)
{
	e->ins = 0;
	if ((e->mode & KM_FIELD) && has_ansi()) {
		attr(FIELD_ATR);
		outchars(' ', e->maxlen);
		bprintf("\033[%dD", e->maxlen);
	}
	int n = initial_text(e);
	e->atr = curatr;
	if ((e->mode & KM_CLEARFIRST) && n)
		attr(CLEAR_ATR);
	rputs(e->str1);
	if ((e->mode & KM_PREFILL) && has_ansi() && !(e->mode & (KM_FIELD | KM_CLEARFIRST)))
		bputs("\033[K");
	e->i = e->l = n;
	if ((e->mode & KM_CLEARFIRST) && n)
		clear_first(e);
}

int getstr(char *strout, int maxlen, int mode)
{
	edit_t e;
	memset(&e, 0, sizeof e);
	e.strout = strout;
	e.maxlen = maxlen > EDIT_MAX ? EDIT_MAX : maxlen < 0 ? 0 : maxlen;
	e.mode = mode;
	start(&e);
	for (;;) {                           /* no empty-line test before the first key */
		char ch = getkey(mode);
		if (ch == KEY_ENTER || aborted)
			return finish(&e);
		int r = edit_key(&e, ch);
		if (r != KEEP)
			return r;
		if (e.i > e.l)
			e.l = e.i;
		if ((mode & KM_EMPTYEXIT) && !e.l)
			return 0;
	}
}

/* Shows the first l characters of strin again, the cursor back at i. */
void redrwstr(char *strin, int i, int l, char mode)
{
	char buf[EDIT_MAX + 1];
	if (l > EDIT_MAX)
		l = EDIT_MAX;
	if (l < 0)
		l = 0;
	snprintf(buf, sizeof buf, "%-*.*s", l, l, strin);
	outchars('\b', i);
	if (mode & CODE_ON)
		bputs(buf);
	else
		rputs(buf);
	if (has_ansi()) {
		bputs("\033[s");
		bputs("\033[K");
		bputs("\033[u");
		if (i < l)
			bprintf("\033[%dD", l - i);
	} else {
		/* no erase to the end of the line: blank to column 79 and back */
		outchars(' ', 79 - l);
		outchars('\b', 79 - l);
	}
}
