/* bench_printfile.cpp - printfile of a 1 MiB text with paging off into
 * standard output, the real platform's, beside a loop that reads the file
 * and writes it there in the writes the kit makes, and beside that loop
 * with a scan for the bytes the kit acts on.
 *
 *   bench_printfile --to=null|pipe [--rows=FILE] [Google Benchmark flags]
 *
 * Standard output is /dev/null, or a pipe that a child process empties in
 * 64 KiB reads; standard input is /dev/null, so the kit sets up no
 * terminal.  The report goes to standard error.  The file is what a host
 * shows: lines of words 60 to 79 bytes long with CR LF ends, a heading in
 * colour every 24 lines, for a caller with ANSI colour; it stays in the
 * page cache, so what is measured is the work on the bytes, not the disk.
 * Each printfile is followed by the flush a wait would make.  The loop
 * reads the file in 64 KiB blocks and writes each with write(2), as the
 * kit writes its 64 KiB buffer; its scan finds every byte below 0x20 (the
 * bytes that act are among them), sixteen bytes at a time as the kit's own
 * scan does, and keeps their masks: the least any writer of the text must do
 * beyond the copy. */
#include "gbrows.h"

#include "pumo.h"
#include "platform/platform.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

enum { FILE_SIZE = 1 << 20, BLOCK = 65536 };

static std::string dir, path;

/* in lower case, as a Linux host keeps its files: printfile names the file
 * in capitals, and the kit finds each name in lower case at once */
static void make_file(void)
{
	dir = "/tmp/quillet-printfile-" + std::to_string(getpid());
	if (mkdir(dir.c_str(), 0700) != 0) {
		perror(dir.c_str());
		exit(1);
	}
	path = dir + "/show.txt";
	static const char *const words[] = {
		"the", "file", "areas", "hold", "uploads", "from", "callers", "and", "each",
		"one", "is", "tested", "before", "it", "goes", "on", "line", "for", "all",
	};
	std::string text;
	unsigned w = 0;
	for (int line = 0; text.size() < FILE_SIZE - 100; line++) {
		std::string l = line % 24 ? "" : "\001h\001y== Bulletin " + std::to_string(line / 24) + " ==\001n";
		size_t width = 60 + (size_t)line % 20;
		while (l.size() < width)
			l += std::string(words[w++ % (sizeof words / sizeof *words)]) + " ";
		text += l + "\r\n";
	}
	text.resize(FILE_SIZE - 2, '.');
	text += "\r\n";
	FILE *f = fopen(path.c_str(), "wb");
	if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
		perror(path.c_str());
		exit(1);
	}
}

static void BM_printfile(benchmark::State &state)
{
	user_misc = 3;          /* ANSI with colour */
	user_rows = 0;          /* no paging: nothing waits for a key here */
	for (auto _ : state) {
		char dos[512];
		snprintf(dos, sizeof dos, "%s", path.c_str());
		tos = 1;
		printfile(dos);
		plat_flush();
	}
	state.SetBytesProcessed((int64_t)state.iterations() * FILE_SIZE);
}

/* the bytes below 0x20 among the 64 at p, as a mask */
static uint64_t controls(const char *p)
{
	uint64_t m = 0;
	for (int i = 0; i < 4; i++) {
		__m128i v = _mm_loadu_si128((const __m128i *)(p + 16 * i));
		__m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
		m |= (uint64_t)(unsigned)_mm_movemask_epi8(ctl) << (16 * i);
	}
	return m;
}

/* the file read whole, as printfile reads it, then written in the kit's
 * 64 KiB writes; scanned in between when scan is set */
static void read_and_write(bool scan, long *count)
{
	static char buf[FILE_SIZE + 1];
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	ssize_t got = read(fd, buf, sizeof buf);
	close(fd);
	if (scan)
		for (ssize_t i = 0; i + 64 <= got; i += 64)
			*count += (long)controls(buf + i);   /* kept, so that it is made */
	for (ssize_t at = 0; at < got;) {
		ssize_t w = write(1, buf + at, got - at < (ssize_t)BLOCK ? (size_t)(got - at) : (size_t)BLOCK);
		if (w <= 0)
			exit(1);
		at += w;
	}
}

static void BM_loop(benchmark::State &state)
{
	long count = 0;
	for (auto _ : state)
		read_and_write(false, &count);
	state.SetBytesProcessed((int64_t)state.iterations() * FILE_SIZE);
}

static void BM_loop_and_scan(benchmark::State &state)
{
	long count = 0;
	for (auto _ : state) {
		read_and_write(true, &count);
		benchmark::DoNotOptimize(count);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * FILE_SIZE);
}

BENCHMARK(BM_printfile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_loop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_loop_and_scan)->Unit(benchmark::kMicrosecond);

/* Standard output to /dev/null, or to a pipe a child empties: the child,
 * or 0. */
static pid_t output_to(const std::string &to)
{
	int in = open("/dev/null", O_RDONLY);
	dup2(in, 0);
	close(in);
	if (to == "null") {
		int out = open("/dev/null", O_WRONLY);
		dup2(out, 1);
		close(out);
		return 0;
	}
	int p[2];
	if (pipe(p) != 0)
		exit(1);
	pid_t child = fork();
	if (child == 0) {
		close(p[1]);
		static char buf[BLOCK];
		while (read(p[0], buf, sizeof buf) > 0)
			;
		_exit(0);
	}
	dup2(p[1], 1);
	close(p[0]);
	close(p[1]);
	return child;
}

int main(int argc, char **argv)
{
	std::string to;
	int n = 0;
	for (int i = 0; i < argc; i++)
		if (strncmp(argv[i], "--to=", 5) == 0)
			to = argv[i] + 5;
		else
			argv[n++] = argv[i];
	if (to != "null" && to != "pipe") {
		fprintf(stderr, "usage: %s --to=null|pipe [--rows=FILE] [benchmark flags]\n", argv[0]);
		return 2;
	}
	make_file();
	pid_t drain = output_to(to);
	FILE *rows = gb_run(n, argv, true);
	if (drain > 0) {
		kill(drain, SIGKILL);
		waitpid(drain, nullptr, 0);
	}
	unlink(path.c_str());
	rmdir(dir.c_str());
	if (!rows)
		return 0;
	double door = gb_ns("BM_printfile"), loop = gb_ns("BM_loop"), scan = gb_ns("BM_loop_and_scan");
	double ratio = loop > 0 ? door / loop : 0, target = to == "null" ? 4.0 : 1.2;
	fprintf(rows, "| Output: `printfile` of 1 MiB of text with paging off, into %s | %s "
	        "| read(2) and write(2) of the file in 64 KiB blocks: %s (with a scan that finds "
	        "every byte below 0x20: %s) | %.2fx | within %.1fx | %s |\n",
	        to == "null" ? "/dev/null" : "a pipe", gb_time(door).c_str(), gb_time(loop).c_str(),
	        gb_time(scan).c_str(), ratio, target, ratio > 0 && ratio <= target ? "met" : "**missed**");
	fclose(rows);
	return 0;
}
