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
/* the system's pause(2) would clash with the kit's pause: keep it under
 * another name here, before the kit's header is read */
#define pause posix_pause_
#include <unistd.h>
#undef pause

#include "gbrows.h"

#include "pumo.h"
#include "platform/platform.h"
#include "platform/testplat.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

enum { USERS = 65535, WIDTH = 25, REC = WIDTH + 2 };

static std::string root, index_file;
static const char LAST[] = "Zephyr Quillfeather";   /* user 65,535 */
static const char ASKED[] = "zephyr quillfeather";   /* as the operator types it */

static void lay_out_index(void)
{
	char tmpl[] = "/tmp/quillet-bench-XXXXXX";
	if (!mkdtemp(tmpl)) {
		perror("mkdtemp");
		exit(1);
	}
	root = tmpl;
	mkdir((root + "/data").c_str(), 0777);
	mkdir((root + "/data/user").c_str(), 0777);
	index_file = root + "/data/user/name.dat";
	std::string all;
	all.reserve((size_t)USERS * REC);
	for (int n = 1; n <= USERS; n++) {
		char name[WIDTH + 1];
		/* names that share their first letters with the one asked for,
		 * so that the compare cannot always stop at the first byte */
		if (n == USERS)
			snprintf(name, sizeof name, "%s", LAST);
		else if (n % 5 == 0)
			name[0] = 0;                                /* deleted */
		else
			snprintf(name, sizeof name, "%s %05d", n % 3 ? "Zephyr Quill" : "Ann", n);
		std::string field = name;
		field.resize(WIDTH, '\x03');
		all += field + "\r\n";
	}
	FILE *f = fopen(index_file.c_str(), "wb");
	if (!f || fwrite(all.data(), 1, all.size(), f) != all.size() || fclose(f) != 0) {
		perror(index_file.c_str());
		exit(1);
	}
	snprintf(data_dir, sizeof data_dir, "%s/data/", root.c_str());
	name_len = WIDTH;
}

static void BM_usernumber(benchmark::State &state)
{
	uint16_t found = 0;
	for (auto _ : state) {
		found = usernumber(ASKED);
		benchmark::DoNotOptimize(found);
	}
	if (found != USERS)
		state.SkipWithError("usernumber did not find the last user");
	state.SetBytesProcessed((int64_t)state.iterations() * USERS * REC);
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
		found = plain_loop(index_file.c_str(), ASKED);
		benchmark::DoNotOptimize(found);
	}
	if (found != USERS)
		state.SkipWithError("the plain loop did not find the last user");
	state.SetBytesProcessed((int64_t)state.iterations() * USERS * REC);
}

BENCHMARK(BM_usernumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_loop)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
	plat_fake(1);          /* no terminal set-up: nothing here reads keys */
	lay_out_index();
	FILE *rows = gb_run(argc, argv);
	std::string cmd = "rm -rf '" + root + "'";
	if (system(cmd.c_str()) != 0)
		fprintf(stderr, "could not remove %s\n", root.c_str());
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
