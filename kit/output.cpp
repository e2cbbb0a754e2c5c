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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum { FMT_BUF = 1024 };

int8_t kit_session_ending;

/* a screen of fewer than two lines gets no paging, nor does the last word
 * of a session that is ending */
static inline int screen_full(void)
{
	return user_rows >= 2 && lncntr == user_rows - 1 && !kit_session_ending;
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
	if (owed && !kit_session_ending) {
		lncntr = 0;
		pause();
	}
}

void output_reset(void)
{
	pause_owed = 0;
	kit_session_ending = 0;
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

/* Most bytes of a text only go out and onto the line copy, most of its
 * codes only change the colour, and most of its line ends only count a
 * line.  Those are put in the output buffer and the line copy in place, as
 * many as come before anything else, instead of an outchar call a byte and
 * a text of their own for the sequences of each code, which were most of
 * the cost of a screen.  They are cut to what the output buffer takes
 * before it must be flushed and to a screen that fills, so it is only a
 * copy in memory: nothing waits, writes or pauses between its bytes, and
 * aborted, tested before as before every byte, cannot change meanwhile but
 * from a signal, which might as well have come after.  The bytes, the line
 * copy as far as lbuflen, latr, curatr, the line count and the column end
 * up exactly as outchar and ctrl_a leave them. */
enum { ENDS_B = 0x1503,   /* NUL, Ctrl-A, backspace, line feed, form feed */
       ENDS_R = 0x1501 }; /* the same but Ctrl-A, which rputs sends as it is */

/* the most one step in place puts past the limit: sixteen bytes and the
 * CR and CR LF after them, or a code's sequences */
enum { PLACE_STEP = 16 + SGR_MAX };

/* n bytes, at most 8, copied with no byte past them touched */
static inline void copy_exact(char *to, const char *from, size_t n)
{
	if (n >= 4) {
		uint32_t a, b;
		memcpy(&a, from, 4);
		memcpy(&b, from + n - 4, 4);
		memcpy(to, &a, 4);
		memcpy(to + n - 4, &b, 4);
	} else if (n) {
		to[0] = from[0];
		to[n / 2] = from[n / 2];
		to[n - 1] = from[n - 1];
	}
}

/* What put_in_place keeps as it goes, and writes back as it stops. */
struct place_t {
	char *out;                  /* the output buffer's free room */
	size_t put, limit;          /* what is put there, and what may be */
	int16_t line;               /* lbuflen */
	size_t moves;               /* bytes from 0x20 up since the last CR */
	int after_cr, no_tab;       /* a CR came; no tab came */
};

/* a line end as outchar sends and counts it; the line copy starts again */
static inline char *line_end(char *out)
{
	*out++ = '\r';
	*out++ = '\n';
	lncntr++;
	tos = 0;
	return out;
}

/* one byte onto the line copy, as outchar puts it */
static inline void line_byte(place_t *q, char c)
{
	if (!q->line)
		latr = (int8_t)curatr;
	if (q->line >= (int16_t)sizeof lbuf)
		q->line = 0;            /* wraps; latr is not renewed */
	lbuf[q->line++] = c;
}

/* n bytes onto the line copy from where it is, as outchar puts them one by
 * one: the copy wraps at its end, and latr is only set by a line's first */
static void line_bytes(size_t *line, const char *p, size_t n)
{
	if (!n)
		return;
	if (!*line)
		latr = (int8_t)curatr;
	while (n) {
		if (*line >= sizeof lbuf)
			*line = 0;
		size_t k = sizeof lbuf - *line < n ? sizeof lbuf - *line : n;
		memcpy(lbuf + *line, p, k);
		*line += k;
		p += k;
		n -= k;
	}
}

/* A code that only changes the colour: its sequences out and onto the line
 * copy, the attribute after them in force; 0 for any other code. */
static int place_colour(place_t *q, char code)
{
	colour_change_t c;
	colour_code(code, q->out + q->put, &c);
	if (c.bytes < 0)
		return 0;
	size_t line = (size_t)q->line;
	line_bytes(&line, q->out + q->put, (size_t)c.bytes);
	q->line = (int16_t)line;
	q->put += (size_t)c.bytes;
	q->moves += (size_t)(c.bytes - c.sequences);    /* all but each one's ESC */
	curatr = c.after;
	return 1;
}

/* Sixteen bytes are looked at at once, as a vector where the machine has
 * them (the compiler's vector types, which it otherwise makes of words). */
typedef unsigned char bytes16_t __attribute__((vector_size(16)));
typedef uint64_t halves_t __attribute__((vector_size(16)));

/* How many of the 16 bytes at p come before the first control byte: 16
 * when none is one.  They go to out whole (what lies past the bytes taken
 * is not yet the output's) and to line exactly. */
static inline size_t place16(const char *p, char *out, char *line)
{
	bytes16_t v;
	memcpy(&v, p, 16);
	memcpy(out, &v, 16);
	halves_t ctl = (halves_t)(v < 0x20);
	if (!(ctl[0] | ctl[1])) {
		memcpy(line, &v, 16);
		return 16;
	}
	if (ctl[0]) {
		size_t k = (size_t)__builtin_ctzll(ctl[0]) / 8;
		copy_exact(line, p, k);
		return k;
	}
	size_t k = (size_t)__builtin_ctzll(ctl[1]) / 8;
	memcpy(line, p, 8);
	copy_exact(line + 8, p + 8, k);
	return 8 + k;
}

/* A text a host shows from a file is mostly lines of plain bytes with CR
 * LF ends: those are taken as a stretch, their control bytes found 64
 * bytes at once as a mask. */
#if defined(__SSE2__)
static inline uint64_t mask16(bytes16_t b)
{
	return (uint64_t)(unsigned)_mm_movemask_epi8((__m128i)b);
}
#else
static inline uint64_t mask16(bytes16_t b)
{
	uint64_t m = 0;
	for (int i = 0; i < 16; i++)
		m |= (uint64_t)(b[i] & 1) << i;
	return m;
}
#endif

/* the bits of the bytes below 0x20 among the 64 at p */
static inline uint64_t controls64(const char *p)
{
	uint64_t m = 0;
	for (int i = 0; i < 4; i++) {
		bytes16_t v;
		memcpy(&v, p + 16 * i, 16);
		m |= mask16((bytes16_t)(v < 0x20)) << (16 * i);
	}
	return m;
}

/* n bytes copied in sixteens: up to fifteen bytes after them are read and
 * written over, which the callers have room for */
static inline void copy_sixteens(char *to, const char *from, size_t n)
{
	for (size_t k = 0; k < n; k += 16)
		memcpy(to + k, from + k, 16);
}

/* a CR and its line feed at p, looked at as one pair of bytes */
static inline int is_cr_lf(const char *p)
{
	uint16_t two;
	memcpy(&two, p, 2);
	static const uint16_t cr_lf = (uint16_t)('\r' | '\n' << 8);
	static const uint16_t cr_lf_big = (uint16_t)('\r' << 8 | '\n');
	return two == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? cr_lf : cr_lf_big);
}

/* What a stretch of plain lines took and put. */
struct stretch_t {
	size_t took, put;           /* bytes of the text, and bytes out */
	size_t ends;                /* its line ends */
	size_t open_line;           /* where the line left open begins */
};

/* The longest stretch of the n bytes from p on of bytes from 0x20 up and
 * of CRs each with its line feed, with at most max_ends line ends, put
 * into out as outchar puts them: each CR LF goes out as CR CR LF.  It
 * stops before any other control byte, a CR alone or a line feed alone,
 * after the line end that reaches max_ends, and where out's room (which
 * takes sixteen more) might not take the next sixty-four.  The control
 * bytes are found 64 at once, and then one by one: a line has one pair of
 * them.  Sixteen bytes past the stretch are the text's. */
static stretch_t put_stretch(const char *p, size_t n, char *out, size_t room, size_t max_ends)
{
	stretch_t st = { 0, 0, 0, 0 };
	/* every two bytes of the text might be three out: what fits is known
	 * before, not looked at a sixty-four at a time */
	size_t fits = room > 64 + 32 + 16 ? (room - 64 - 32 - 16) / 3 * 2 : 0;
	if (n < 64 + 16 || fits < 64)
		return st;
	size_t whole = ((n - 16) < fits ? n - 16 : fits) & ~(size_t)63;
	size_t at = 0, stop = 0, o = 0, line = 0;
	uint64_t carried = 0;           /* the line feed of a CR that ended the last 64 */
	for (; at < whole; at += 64) {
		uint64_t ctl = controls64(p + at) & ~carried;
		carried = 0;
		while (ctl) {
			unsigned bit = (unsigned)__builtin_ctzll(ctl);
			size_t i = at + bit;
			if (!is_cr_lf(p + i)) {
				stop = i;
				goto done;
			}
			copy_sixteens(out + o, p + line, i - line);
			o += i - line;
			memcpy(out + o, "\r\r\n", 3);
			o += 3;
			line = i + 2;
			if (++st.ends == max_ends) {
				stop = line;
				goto done;
			}
			ctl &= ~(3ull << bit);  /* the CR and its line feed */
			carried = bit == 63;    /* which begins the next 64 */
		}
	}
	stop = at + carried;            /* a line feed carried over is taken */
done:
	copy_sixteens(out + o, p + line, stop - line);
	st.took = stop;
	st.put = o + (stop - line);
	st.open_line = line;
	return st;
}

/* The line ends a screen takes before it fills: no limit without paging.
 * The count is 8 bits and wraps, as outchar's line feeds make it, so one
 * already past the screen's last line comes round to it again, at most
 * 256 line ends on. */
static size_t ends_to_full(void)
{
	if (user_rows < 2 || kit_session_ending)
		return (size_t)-1;
	uint8_t ends = (uint8_t)(user_rows - 1 - lncntr);
	return ends ? ends : 256;
}

/* A stretch of plain lines goes out, and its line ends are counted; of the
 * line copy only the line left open is kept (the bytes past lbuflen are
 * nobody's).  Gives the bytes taken, and in *ended whether a line ended. */
static size_t place_stretch(const char *p, const char *end, char **out, const char *stop,
                            size_t *line, size_t *moves, int *ended)
{
	stretch_t st = put_stretch(p, (size_t)(end - p), *out, (size_t)(stop - *out),
	                           ends_to_full());
	*out += st.put;
	*ended = st.ends > 0;
	if (st.ends) {
		if (!*line || st.ends > 1)
			latr = (int8_t)curatr;  /* a line's first byte was put at 0 */
		lncntr = (int8_t)(lncntr + (int)st.ends);  /* wraps as outchar's does */
		tos = 0;
		*line = 0;
		*moves = 0;
	}
	size_t rest = st.took - st.open_line;
	line_bytes(line, p + st.open_line, rest);
	*moves += rest;
	return st.took;
}

/* The runs of bytes from 0x20 up from p on, and the line ends after them
 * (CR LF, or a line feed alone), while the output and the line copy have
 * room for sixteen more and the screen does not fill; gives where it
 * stopped, before a byte that needs more.  What it keeps is in locals as
 * it goes: a line of text is a few sixteens.  After a run of sixteen or
 * more, what follows is tried as a stretch of plain lines first. */
static inline const char *place_lines(place_t *q, const char *p, const char *end)
{
	char *out = q->out + q->put, *stop = q->out + q->limit;
	size_t line = (size_t)q->line, moves = q->moves;
	int try_stretch = 0;
	while (out < stop) {
		if (try_stretch) {
			int ended;
			size_t took = place_stretch(p, end, &out, stop, &line, &moves, &ended);
			try_stretch = 0;
			p += took;
			q->after_cr |= ended;
			if (screen_full())
				break;
		}
		size_t words = (size_t)(end - p) / 16, room = (size_t)(stop - out) / 16 + 1;
		size_t line_room = (sizeof lbuf - line) / 16, n = 0, k = 16;
		words = words < room ? words : room;
		words = words < line_room ? words : line_room;
		for (; words && k == 16; words--, n += k)
			k = place16(p + n, out + n, lbuf + line + n);
		if (n) {
			if (!line)
				latr = (int8_t)curatr;
			line += n;
			out += n;
			moves += n;
			p += n;
		}
		try_stretch = n >= 16 && end - p >= 64 + 16 && stop - out >= 128;
		if (k == 16) {
			if (!try_stretch)
				break;              /* the text, or the room, ends */
			continue;
		}
		int cr = *p == '\r' && end - p > 1 && p[1] == '\n';
		if (!cr && *p != '\n')
			break;
		if (cr) {
			if (!line)
				latr = (int8_t)curatr;
			lbuf[line++] = '\r';   /* it has room: the sixteen did not fit */
			*out++ = '\r';
		}
		out = line_end(out);
		line = 0;
		moves = 0;
		q->after_cr = 1;
		p += cr + 1;
		if (screen_full())
			break;
	}
	q->put = (size_t)(out - q->out);
	q->line = (int16_t)line;
	q->moves = moves;
	return p;
}

/* Takes what it can of the text from s on (up to end) in place: plain
 * bytes and line ends, and with codes set the codes that only change the
 * colour.  Gives how many bytes of the text it took; 0 when the first must
 * go through outchar or ctrl_a: a full buffer is flushed, and the rest do
 * more than go out.  A line end that fills the screen is the last, and
 * the pause comes after it, as after outchar's. */
static size_t put_in_place(const char *s, const char *end, int codes)
{
	size_t room;
	place_t q;
	q.out = plat_out_window(&room);
	if (screen_full() || room <= PLACE_STEP)
		return 0;
	q.put = 0;
	q.limit = room - PLACE_STEP;
	q.line = lbuflen;
	q.moves = 0;
	q.after_cr = 0;
	q.no_tab = 1;
	unsigned ends = codes ? ENDS_B : ENDS_R;
	const char *p = s;
	while ((p = place_lines(&q, p, end)) < end && q.put < q.limit && !screen_full()) {
		unsigned char c = (unsigned char)*p;
		if (c == '\n') {
			q.put = (size_t)(line_end(q.out + q.put) - q.out);
			q.line = 0;
			q.moves = 0;
			q.after_cr = 1;
			p++;
			if (screen_full())
				break;
			continue;
		}
		if (c < 0x20 && (ends >> c & 1)) {
			if (c != 1 || !codes || p + 1 >= end || !place_colour(&q, p[1]))
				break;
			p += 2;
			continue;
		}
		line_byte(&q, (char)c);
		q.out[q.put++] = (char)c;
		q.moves += c >= 0x20;
		if (c == '\r') {
			q.moves = 0;
			q.after_cr = 1;
		}
		q.no_tab &= c != '\t';
		p++;
	}
	lbuflen = q.line;
	plat_out_done(q.put, q.no_tab ? q.moves : MOVES_UNKNOWN, q.after_cr);
	page_check();
	return (size_t)(p - s);
}

/* The writer of bputs and rputs, for the len bytes of s (s[len] is a NUL);
 * with codes set it carries out Ctrl-A codes and stops while aborted.
 * Each byte is read as it is reached, as a byte at a time would be: a text
 * may change while it is shown (a hot key at a pause rewrites the line copy
 * it shows again), and since a run stops at a NUL, len only tells how far
 * the text's memory reaches.  One that grew meanwhile is followed on. */
enum { LOOK_AHEAD = 64 };

static void show(const char *s, size_t len, int codes)
{
	const char *end = s + len;
	while (!(codes && aborted)) {
		if (s >= end) {
			if (!*s)
				return;
			end = s + strnlen(s, LOOK_AHEAD);
		}
		unsigned char c = (unsigned char)*s;
		if (!c)
			return;
		int acts = c == '\b' || c == '\f';
		size_t took = acts ? 0 : put_in_place(s, end, codes);
		if (took) {
			s += took;
			continue;
		}
		if (c == 1 && codes) {
			char code = s[1];
			ctrl_a(code);
			if (code == 'Z' || !code)
				return;
			s += 2;
			continue;
		}
		outchar((char)c);
		s++;
	}
}

void bputs(const char *str)
{
	show(str, strlen(str), 1);
}

void rputs(const char *str)
{
	show(str, strlen(str), 0);
}

void bputs_n(const char *s, size_t len)
{
	show(s, len, 1);
}

/* The printf family formats into a buffer of its own (a text may print
 * another through its codes) and hands it to one of these writers.  A text
 * longer than the buffer is cut; the count is what the buffer holds. */
static void to_bputs(const char *s, size_t n) { show(s, n, 1); }
static void to_rputs(const char *s, size_t n) { show(s, n, 0); }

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

int stderr_is_caller(void)
{
	return plat_err_is_out();
}

const char *hostpath(const char *dos)
{
	static char buf[FMT_BUF];
	if (plat_map_path(dos, buf, sizeof buf) < 0)
		snprintf(buf, sizeof buf, "%s", dos);   /* too long to map: as written */
	return buf;
}

const char *visible_form(const char *s, char *buf, size_t size)
{
	size_t n = 0;
	for (; *s && n + 5 < size; s++) {
		unsigned char c = (unsigned char)*s;
		if (c < 0x20 || c == 0x7f)
			n += (size_t)snprintf(buf + n, size - n, "^%c", c ^ 0x40);
		else if (c >= 0x80 && c < 0xa0)
			n += (size_t)snprintf(buf + n, size - n, "\\x%02x", c);
		else
			buf[n++] = (char)c;
	}
	buf[n] = 0;
	return buf;
}

const char *path_text(const char *dos)
{
	static char buf[FMT_BUF];
	return visible_form(hostpath(dos), buf, sizeof buf);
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
