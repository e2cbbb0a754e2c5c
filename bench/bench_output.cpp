/* bench_output.cpp - bputs of a 32 KB coloured text into a discarding sink,
 * against a one-pass renderer of the same text and a plain memcpy of it.
 *
 * The text is what a door shows: lines of words with Ctrl-A colour codes,
 * CR LF line ends, code page 437 bars.  bputs carries out every code (the
 * caller takes ANSI colour), keeps the line accounting and the interrupted
 * line's copy, and gathers the bytes for the operating system; the sink
 * stands where write(2) would be.  Paging is off (no key to wait for), and
 * the gathered bytes are handed on once per text, as at the next wait.
 *
 * The renderer is the least anyone would write by hand for the same bytes:
 * one loop over the text, a byte at a time, that copies plain bytes into an
 * output buffer, turns a line feed into CR LF, keeps the cursor column and
 * turns each colour code into the shortest SGR change, and hands the buffer
 * to the sink once; a second copies each run of plain bytes at once and
 * counts its columns at once.  The faster of the two is the limit, and
 * their bytes are checked against those of bputs. */
#include "gbrows.h"

#include "pumo.h"
#include "platform/platform.h"
#include "platform/testplat.h"

#include <stdlib.h>

#include <string>

enum { TEXT_SIZE = 32768 };

static std::string text;
static size_t sunk, sink_calls;

static void discard(int, const char *, size_t n)
{
	sunk += n;
	sink_calls++;
}

static void make_text(void)
{
	static const char *const colours = "wcgybmrk";
	static const char *const words[] = {
		"upload", "removed", "because", "the", "archive", "failed", "its", "test",
		"please", "send", "a", "good", "copy", "to", "the", "file", "areas",
	};
	unsigned w = 0, c = 0;
	while (text.size() < TEXT_SIZE - 200) {
		std::string line = "\001n\001h\001";
		line += colours[c++ % 8];
		line += "\xfe ";
		for (int k = 0; k < 10; k++) {
			if (k % 3 == 0) {
				line += "\001";
				line += colours[c++ % 8];
			}
			line += words[w++ % (sizeof words / sizeof *words)];
			line += ' ';
		}
		if (c % 5 == 0)
			line += "\0014\001w" + std::string(8, '\xdb') + "\001n";
		line += "\r\n";
		text += line;
	}
	while (text.size() < TEXT_SIZE - 2)
		text += '.';
	text += "\r\n";
}

/* ---- the one-pass renderer ---- */

enum { HIGH = 0x08, BLINK = 0x80 };

/* what a Ctrl-A code does to the attribute: a foreground or background
 * colour, the normal colour or high intensity; the text has no others */
enum { NO_CODE, FORE, BACK, NORMAL, BRIGHT };
struct Code { uint8_t what, colour; };
static Code codes[256];
static const char ansi_digit[8] = { '0', '4', '2', '6', '1', '5', '3', '7' };

static void make_codes(void)
{
	static const char fore[] = "KBGCRMYW", back[] = "04261537";
	for (int c = 0; c < 8; c++) {
		codes[(unsigned char)fore[c]] = codes[(unsigned char)fore[c] + 32] = { FORE, (uint8_t)c };
		codes[(unsigned char)back[c]] = { BACK, (uint8_t)c };
	}
	codes['N'] = codes['n'] = { NORMAL, 0 };
	codes['H'] = codes['h'] = { BRIGHT, 0 };
}

static size_t put_seq(char *o, char kind, char digit)
{
	o[0] = 0x1b;
	o[1] = '[';
	size_t n = 2;
	if (kind)
		o[n++] = kind;
	o[n++] = digit;
	o[n++] = 'm';
	return n;
}

/* the shortest change from one attribute to another, as SGR sequences */
static size_t sgr(char *o, int from, int to)
{
	size_t n = 0;
	if ((from & ~to & (HIGH | BLINK)) || to == 7) {
		n += put_seq(o + n, 0, '0');
		from = 7;
	}
	if (to == 7)
		return n;
	if (to & ~from & BLINK)
		n += put_seq(o + n, 0, '5');
	if (to & ~from & HIGH)
		n += put_seq(o + n, 0, '1');
	if ((to ^ from) & 0x07)
		n += put_seq(o + n, '3', ansi_digit[to & 0x07]);
	if ((to ^ from) & 0x70)
		n += put_seq(o + n, '4', ansi_digit[(to >> 4) & 0x07]);
	return n;
}

static int next_col(int col, unsigned char c)
{
	if (c >= 0x20)
		return col >= 80 ? 1 : col + 1;
	if (c == '\r' || c == '\n' || c == '\f')
		return 1;
	if (c == '\b')
		return col > 1 ? col - 1 : col;
	if (c == '\t')
		return ((col - 1) / 8 + 1) * 8 + 1;
	return col;
}

static char rendered[2 * TEXT_SIZE];
static int render_col = 1, render_atr = 7;

/* A byte below 0x20 at s (not the NUL) into o: a line feed as CR LF, a
 * colour code as the SGR change, any other as it is; the column and the
 * attribute follow.  Gives the bytes of the text it took, 0 at a code
 * cut by the text's end. */
static size_t render_control(const char *s, size_t *o, int *col, int *atr)
{
	unsigned char c = (unsigned char)*s;
	if (c == '\n') {
		rendered[(*o)++] = '\r';
		rendered[(*o)++] = '\n';
		*col = 1;
		return 1;
	}
	if (c != 1) {
		rendered[(*o)++] = (char)c;
		*col = next_col(*col, c);
		return 1;
	}
	if (!s[1])
		return 0;
	Code k = codes[(unsigned char)s[1]];
	int to = k.what == FORE ? (*atr & ~0x07) | k.colour
	       : k.what == BACK ? (*atr & ~0x70) | k.colour << 4
	       : k.what == NORMAL ? 7 : k.what == BRIGHT ? *atr | HIGH : *atr;
	if (to != *atr) {
		size_t n = sgr(rendered + *o, *atr, to);
		for (size_t i = *o; i < *o + n; i++)
			*col = rendered[i] == 0x1b ? *col : next_col(*col, (unsigned char)rendered[i]);
		*o += n;
		*atr = to;
	}
	return 2;
}

static size_t render(const char *s)
{
	size_t o = 0;
	int col = render_col, atr = render_atr;
	while (*s) {
		unsigned char c = (unsigned char)*s;
		if (c >= 0x20) {
			rendered[o++] = (char)c;
			col = col >= 80 ? 1 : col + 1;
			s++;
			continue;
		}
		size_t took = render_control(s, &o, &col, &atr);
		if (!took)
			break;
		s += took;
	}
	render_col = col;
	render_atr = atr;
	return o;
}

/* The same, but each run of plain bytes is found first and copied at
 * once, its columns counted at once. */
static size_t render_runs(const char *s)
{
	size_t o = 0;
	int col = render_col, atr = render_atr;
	for (;;) {
		size_t n = 0;
		while ((unsigned char)s[n] >= 0x20)
			n++;
		memcpy(rendered + o, s, n);
		o += n;
		col += (int)n;
		if (col > 80)
			col = (col - 1) % 80 + 1;
		s += n;
		size_t took = *s ? render_control(s, &o, &col, &atr) : 0;
		if (!took)
			break;
		s += took;
	}
	render_col = col;
	render_atr = atr;
	return o;
}

static void caller_takes_colour(void)
{
	user_misc = 3;          /* ANSI with colour */
	user_rows = 0;          /* no paging: nothing waits for a key here */
	curatr = 7;
	aborted = 0;
}

static void BM_bputs(benchmark::State &state)
{
	caller_takes_colour();
	size_t calls0 = sink_calls, sunk0 = sunk;
	for (auto _ : state) {
		bputs(text.c_str());
		plat_flush();
	}
	double it = (double)state.iterations();
	state.counters["bytes_out"] = (double)(sunk - sunk0) / it;
	state.counters["writes"] = (double)(sink_calls - calls0) / it;
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

/* one of the renderers over the text, its bytes to the sink */
static void rendering(benchmark::State &state, size_t (*renderer)(const char *))
{
	for (auto _ : state) {
		size_t n = renderer(text.c_str());
		discard(1, rendered, n);
		benchmark::DoNotOptimize(render_col);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

static void BM_renderer(benchmark::State &state) { rendering(state, render); }
static void BM_runs(benchmark::State &state) { rendering(state, render_runs); }

static void BM_memcpy(benchmark::State &state)
{
	static char dest[TEXT_SIZE];
	for (auto _ : state) {
		memcpy(dest, text.data(), text.size());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

BENCHMARK(BM_bputs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_renderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_runs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond);

/* bputs and the renderer give the same bytes for the text */
static std::string kit_bytes;

static void keep(int, const char *s, size_t n)
{
	kit_bytes.append(s, n);
}

static bool same_bytes(void)
{
	caller_takes_colour();
	plat_sink = keep;
	bputs(text.c_str());
	plat_flush();
	plat_sink = discard;
	std::string one(rendered, render(text.c_str()));
	render_col = 1;
	render_atr = 7;
	std::string runs(rendered, render_runs(text.c_str()));
	render_col = 1;
	render_atr = 7;
	return kit_bytes == one && kit_bytes == runs;
}

int main(int argc, char **argv)
{
	plat_fake(1);          /* no terminal set-up: nothing here reads keys */
	plat_sink = discard;
	make_text();
	make_codes();
	bool same = same_bytes();
	FILE *rows = gb_run(argc, argv);
	if (!rows)
		return 0;
	double door = gb_ns("BM_bputs"), ref = gb_ns("BM_memcpy");
	double bytewise = gb_ns("BM_renderer"), runs = gb_ns("BM_runs");
	double one = bytewise < runs ? bytewise : runs;     /* the faster is the limit */
	double ratio = one > 0 ? door / one : 0;
	fprintf(rows, "| Output: `bputs` of 32 KB coloured text into a discarding sink, beside a one-pass "
	        "renderer | %s | the faster of two loops that track the column and turn the codes into "
	        "SGR sequences%s, one a byte at a time (%s) and one that copies each run of plain bytes "
	        "at once (%s) | %.2fx | within 1.5x | %s |\n",
	        gb_time(door).c_str(), same ? ", the same bytes" : ", **other bytes**",
	        gb_time(bytewise).c_str(), gb_time(runs).c_str(), ratio,
	        same && ratio > 0 && ratio <= 1.5 ? "met" : "**missed**");
	fprintf(rows, "| Output: `bputs` of 32 KB coloured text into a discarding sink | %s "
	        "(%.0f bytes out in %.0f write) | memcpy of the same bytes: %s | %.1fx "
	        "| one write per screen | %s |\n",
	        gb_time(door).c_str(), gb_counter("BM_bputs", "bytes_out"),
	        gb_counter("BM_bputs", "writes"), gb_time(ref).c_str(), ref > 0 ? door / ref : 0,
	        gb_counter("BM_bputs", "writes") == 1 ? "met" : "**missed**");
	fclose(rows);
	return 0;
}
