/* bench_userindex.cpp - usernumber for the last user of a 65,535-user name
 * index, against a plain read-and-compare loop over the same file.
 *
 * The index is laid out in a temporary host tree in lower case, as a Linux
 * host keeps it, so usernumber pays for its DOS path mapping and sharing
 * lock as it does in the door.  The file stays in the page cache: what is
 * measured is the search, not the disk.  The plain loop reads the file in
 * 64 KB blocks (whole records each) and compares each record's name field
 * with the name, folded to capitals once, without regard to the case of
 * ASCII letters, ending at the first field byte that is not part of the
 * name: the least work anyone would write by hand for the same answer. */
#include "hosttree.h"
#include "benchusers.h"
#include "gbrows.h"

#include "platform/platform.h"
#include "platform/testplat.h"

#include <fcntl.h>
#include <stdlib.h>

#include <string>

enum { WIDTH = 25, REC = WIDTH + 2 };

static HostTree h;
static const char ASKED[] = "zephyr quillfeather";   /* as the operator types it */

static void lay_out_index(void)
{
	h = make_host({}, bench_users(), false, WIDTH);
	if (read_file(h.name_file).size() != (size_t)BENCH_USERS * REC) {
		fprintf(stderr, "cannot write %s\n", h.name_file.c_str());
		exit(1);
	}
	snprintf(data_dir, sizeof data_dir, "%s", h.data_dir.c_str());
	name_len = WIDTH;
}

static void BM_usernumber(benchmark::State &state)
{
	uint16_t found = 0;
	for (auto _ : state) {
		found = usernumber(ASKED);
		benchmark::DoNotOptimize(found);
	}
	if (found != BENCH_USERS)
		state.SkipWithError("usernumber did not find the last user");
	state.SetBytesProcessed((int64_t)state.iterations() * BENCH_USERS * REC);
}

static inline unsigned char up(unsigned char c)
{
	return c >= 'a' && c <= 'z' ? (unsigned char)(c - 32) : c;
}

static int plain_loop(const char *path, const char *want)
{
	int fd = open(path, O_RDONLY);
	if (fd < 0)
		return 0;
	static char buf[65536 - 65536 % REC];
	size_t wl = strlen(want);
	unsigned char w[WIDTH + 1];
	if (wl > WIDTH)
		wl = WIDTH;
	for (size_t i = 0; i < wl; i++)
		w[i] = up((unsigned char)want[i]);
	int number = 0, found = 0;
	ssize_t got;
	while (!found && (got = read(fd, buf, sizeof buf)) >= REC) {
		for (ssize_t at = 0; at + REC <= got; at += REC) {
			number++;
			const unsigned char *f = (const unsigned char *)buf + at;
			size_t i = 0;
			while (i < wl && up(f[i]) == w[i])
				i++;
			if (i == wl && (i == WIDTH || f[i] <= 0x20)) {
				found = number;
				break;
			}
		}
	}
	close(fd);
	return found;
}

static void BM_plain_loop(benchmark::State &state)
{
	int found = 0;
	for (auto _ : state) {
		found = plain_loop(h.name_file.c_str(), ASKED);
		benchmark::DoNotOptimize(found);
	}
	if (found != BENCH_USERS)
		state.SkipWithError("the plain loop did not find the last user");
	state.SetBytesProcessed((int64_t)state.iterations() * BENCH_USERS * REC);
}

BENCHMARK(BM_usernumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_loop)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
	plat_fake(1);          /* no terminal set-up: nothing here reads keys */
	lay_out_index();
	FILE *rows = gb_run(argc, argv);
	rm_rf(h.root);
	if (!rows)
		return 0;
	double door = gb_ns("BM_usernumber"), ref = gb_ns("BM_plain_loop");
	double ratio = ref > 0 ? door / ref : 0;
	fprintf(rows, "| Look-up: `usernumber`, last of 65,535 users | %s | plain read-and-compare loop: %s "
	        "| %.2fx | within 1.5x | %s |\n",
	        gb_time(door).c_str(), gb_time(ref).c_str(), ratio,
	        ratio > 0 && ratio <= 1.5 ? "met" : "**missed**");
	fclose(rows);
	return 0;
}
