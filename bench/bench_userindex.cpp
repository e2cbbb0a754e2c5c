/* bench_userindex.cpp - usernumber for the last user of a 65,535-user name
 * index, against a plain read-and-compare loop over the same file and
 * against a read of it with one byte compared a record; and for the last
 * of a 1,000,000-record index, which no user number reaches.
 *
 * Each index is laid out in a temporary host tree in lower case, as a
 * Linux host keeps it, so usernumber pays for its DOS path mapping and
 * sharing lock as it does in the door.  The files stay in the page cache:
 * what is measured is the search, not the disk.  The plain loop reads the
 * file in 64 KB blocks (whole records each) and compares each record's
 * name field with the name, folded to capitals once, without regard to the
 * case of ASCII letters, ending at the first field byte that is not part of
 * the name: the least work anyone would write by hand for the same answer.
 * The one-byte loop reads the same blocks and compares only the first byte
 * of each record, folded, with the name's, as a memchr over the records
 * would: less than any search that gives the answer can do.  In the big
 * index the name is in the last record only, and a user number is at most
 * 65,535, so a search ends after record 65,535 (usernumber gives 0); its
 * one-byte loop reads and compares those 65,535 records. */
#include "hosttree.h"
#include "benchusers.h"
#include "gbrows.h"

#include "platform/platform.h"
#include "platform/testplat.h"

#include <fcntl.h>
#include <stdlib.h>

#include <string>

enum { WIDTH = 25, REC = WIDTH + 2 };

enum { BIG = 1000000 };

static HostTree h, big;
static const char ASKED[] = "zephyr quillfeather";   /* as the operator types it */

/* bench_users' names to BIG, the last of them in the last record only */
static std::vector<std::string> big_users(void)
{
	std::vector<std::string> names = bench_users();
	names.back() = "Zephyr Quill 65535";
	for (int n = BENCH_USERS + 1; n <= BIG; n++)
		names.push_back(bench_user(n, BIG, 6));
	return names;
}

static HostTree lay_out_index(const std::vector<std::string> &users)
{
	HostTree t = make_host({}, users, false, WIDTH);
	if (read_file(t.name_file).size() != users.size() * REC) {
		fprintf(stderr, "cannot write %s\n", t.name_file.c_str());
		exit(1);
	}
	return t;
}

static void search(benchmark::State &state, const HostTree &t, uint16_t expected)
{
	snprintf(data_dir, sizeof data_dir, "%s", t.data_dir.c_str());
	name_len = WIDTH;
	uint16_t found = 0;
	for (auto _ : state) {
		found = usernumber(ASKED);
		benchmark::DoNotOptimize(found);
	}
	if (found != expected)
		state.SkipWithError("usernumber gave another user");
	state.SetBytesProcessed((int64_t)state.iterations() * BENCH_USERS * REC);
}

static void BM_usernumber(benchmark::State &state)
{
	search(state, h, BENCH_USERS);
}

static void BM_usernumber_big(benchmark::State &state)
{
	search(state, big, 0);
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

/* the first byte of each of the first records records compared with the
 * name's, folded, in the blocks the kit reads */
static long one_byte_loop(const char *path, unsigned char first, long records)
{
	int fd = open(path, O_RDONLY);
	static char buf[65536 - 65536 % REC];
	long n = 0, hits = 0;
	ssize_t got;
	while (n < records && (got = read(fd, buf, sizeof buf)) >= REC)
		for (ssize_t at = 0; at + REC <= got && n < records; at += REC, n++)
			hits += up((unsigned char)buf[at]) == first;
	close(fd);
	return hits;
}

static void BM_one_byte(benchmark::State &state, const HostTree &t)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(one_byte_loop(t.name_file.c_str(), up((unsigned char)ASKED[0]),
		                                       BENCH_USERS));
	state.SetBytesProcessed((int64_t)state.iterations() * BENCH_USERS * REC);
}

static void BM_one_byte_loop(benchmark::State &state)
{
	BM_one_byte(state, h);
}

static void BM_one_byte_loop_big(benchmark::State &state)
{
	BM_one_byte(state, big);
}

BENCHMARK(BM_usernumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_loop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_one_byte_loop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_usernumber_big)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_one_byte_loop_big)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
	plat_fake(1);          /* no terminal set-up: nothing here reads keys */
	h = lay_out_index(bench_users());
	big = lay_out_index(big_users());
	FILE *rows = gb_run(argc, argv);
	rm_rf(h.root);
	rm_rf(big.root);
	if (!rows)
		return 0;
	double door = gb_ns("BM_usernumber"), ref = gb_ns("BM_plain_loop");
	double ratio = ref > 0 ? door / ref : 0;
	fprintf(rows, "| Look-up: `usernumber`, last of 65,535 users | %s | plain read-and-compare loop: %s "
	        "| %.2fx | within 1.5x | %s |\n",
	        gb_time(door).c_str(), gb_time(ref).c_str(), ratio,
	        ratio > 0 && ratio <= 1.5 ? "met" : "**missed**");
	const struct { const char *what, *door, *ref; } low[] = {
		{ "last of 65,535 users", "BM_usernumber", "BM_one_byte_loop" },
		{ "last of 1,000,000 records (beyond any user number: 0 after record 65,535)",
		  "BM_usernumber_big", "BM_one_byte_loop_big" },
	};
	for (auto &l : low) {
		double d = gb_ns(l.door), r = gb_ns(l.ref), x = r > 0 ? d / r : 0;
		fprintf(rows, "| Look-up: `usernumber`, %s | %s | read(2) of the 65,535 records and one byte "
		        "compared a record: %s | %.2fx | within 2x | %s |\n", l.what, gb_time(d).c_str(),
		        gb_time(r).c_str(), x, x > 0 && x <= 2 ? "met" : "**missed**");
	}
	fclose(rows);
	return 0;
}
