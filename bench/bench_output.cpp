/* bench_output.cpp - bputs of a 32 KB coloured text into a discarding sink,
 * against a plain memcpy of the same bytes.
 *
 * The text is what a door shows: lines of words with Ctrl-A colour codes,
 * CR LF line ends, code page 437 bars.  bputs carries out every code (the
 * caller takes ANSI colour), keeps the line accounting and the interrupted
 * line's copy, and gathers the bytes for the operating system; the sink
 * stands where write(2) would be.  Paging is off (no key to wait for), and
 * the gathered bytes are handed on once per text, as at the next wait. */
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
BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
	plat_fake(1);          /* no terminal set-up: nothing here reads keys */
	plat_sink = discard;
	make_text();
	FILE *rows = gb_run(argc, argv);
	if (!rows)
		return 0;
	double door = gb_ns("BM_bputs"), ref = gb_ns("BM_memcpy");
	fprintf(rows, "| Output: `bputs` of 32 KB coloured text into a discarding sink | %s "
	        "(%.0f bytes out in %.0f write) | memcpy of the same bytes: %s | %.1fx "
	        "| one write per screen | %s |\n",
	        gb_time(door).c_str(), gb_counter("BM_bputs", "bytes_out"),
	        gb_counter("BM_bputs", "writes"), gb_time(ref).c_str(), ref > 0 ? door / ref : 0,
	        gb_counter("BM_bputs", "writes") == 1 ? "met" : "**missed**");
	fclose(rows);
	return 0;
}
