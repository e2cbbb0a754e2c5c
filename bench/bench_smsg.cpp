/* bench_smsg.cpp - putsmsg to a user who has no message file yet, with 0,
 * 1,000 or 65,000 other files in the message directory, against open
 * (O_CREAT, O_APPEND), write, fdatasync and close of the real path: the
 * least a delivery that is on the disk when it is told takes.
 *
 * The trees are in lower case, as a Linux host keeps them, so the kit maps
 * DATA\MSGS\0007.MSG onto data/msgs/0007.msg as it does in the door.  Each
 * delivery is a session's first: what the kit has learnt of the host's
 * paths is forgotten before it (plat_reset), as the door delivers once a
 * run.  The message file is removed between deliveries, outside the
 * timing, for both.  The user is on line on no node: the node records are
 * read and none is written.  The same delivery with its disk force left
 * out (the test platform's skip) gives what the force costs a delivery. */
#include "hosttree.h"
#include "gbrows.h"

#include "platform/platform.h"
#include "platform/testplat.h"

#include <fcntl.h>
#include <stdlib.h>

#include <string>

enum { USER = 7, CASES = 3 };
static const int OTHERS[CASES] = { 0, 1000, 65000 };
static const char *const OTHERS_TEXT[CASES] = { "0", "1,000", "65,000" };
static const char TEXT[] = "\001n\001h\001yModem Mouse: \001n\001gYour file(s) \001hBIGDEMO.ZIP\001n\001g"
                           " have been removed because:\r\n\001h\001w[Damaged Archive] - The archive"
                           " failed its test; please upload a good copy.\r\n";

static HostTree trees[CASES];

/* the other users' message files, user numbers from 8 up: empty, as the
 * host leaves a file it has shown */
static void fill(const std::string &dir, int count)
{
	for (int k = 0; k < count; k++) {
		char name[16];
		snprintf(name, sizeof name, "%04d.msg", USER + 1 + k);
		int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT, 0666);
		if (fd < 0) {
			perror(name);
			exit(1);
		}
		close(fd);
	}
}

static void lay_out(void)
{
	for (int c = 0; c < CASES; c++) {
		trees[c] = make_host({ in_use(1), in_use(2), node_t{}, node_t{} }, { "Sysop", "Modem Mouse" });
		fill(trees[c].msgs_dir, OTHERS[c]);
	}
}

static std::string message_file(int c)
{
	return trees[c].msgs_dir + "0007.msg";
}

/* the session's host: this tree's data directory and node file */
static void open_session(int c)
{
	plat_reset();
	if (nodefile > 0)
		plat_close(nodefile);
	int denied;
	nodefile = (int16_t)plat_open(trees[c].node_file.c_str(), DOS_RDWR, SH_DENYNONE, &denied);
	sys_nodes = 4;
	node_num = 1;
	snprintf(data_dir, sizeof data_dir, "%s", trees[c].data_dir.c_str());
}

static void BM_putsmsg(benchmark::State &state, int c)
{
	open_session(c);
	std::string real = message_file(c);
	double scans = 0;
	for (auto _ : state) {
		state.PauseTiming();
		unlink(real.c_str());
		plat_reset();                  /* a fresh session's paths */
		state.ResumeTiming();
		putsmsg(USER, TEXT);
		state.PauseTiming();
		scans += plat_fake_scans();
		state.ResumeTiming();
	}
	if (read_file(real) != TEXT)
		state.SkipWithError("putsmsg did not deliver the text");
	state.counters["scans"] = scans / (double)state.iterations();
}

/* the delivery of 0 other files without the disk force */
static void BM_putsmsg_unforced(benchmark::State &state)
{
	plat_fake_skip_sync(1);
	BM_putsmsg(state, 0);
	plat_fake_skip_sync(0);
}

static void BM_open_append(benchmark::State &state, int c)
{
	std::string real = message_file(c);
	size_t len = strlen(TEXT);
	bool ok = true;
	for (auto _ : state) {
		state.PauseTiming();
		unlink(real.c_str());
		state.ResumeTiming();
		int fd = open(real.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
		ok = ok && fd >= 0 && write(fd, TEXT, len) == (ssize_t)len && fdatasync(fd) == 0;
		close(fd);
	}
	if (!ok)
		state.SkipWithError("the plain append failed");
}

static std::string case_name(const char *what, int c)
{
	return std::string(what) + "/" + std::to_string(OTHERS[c]);
}

static void write_rows(FILE *rows)
{
	double base = gb_ns(case_name("BM_putsmsg", 0).c_str());
	for (int c = 0; c < CASES; c++) {
		std::string kit = case_name("BM_putsmsg", c);
		double door = gb_ns(kit.c_str()), ref = gb_ns(case_name("BM_open_append", c).c_str());
		double of_base = base > 0 ? door / base : 0;
		fprintf(rows, "| Message: `putsmsg` to a user with no message file yet, %s other files in "
		        "the message directory | %s (%.0f directory scans)", OTHERS_TEXT[c],
		        gb_time(door).c_str(), gb_counter(kit.c_str(), "scans"));
		if (c)
			fprintf(rows, ", %.2fx of 0 files", of_base);
		fprintf(rows, " | open (O_CREAT, O_APPEND), write, fdatasync and close of the real path: %s | %.2fx | ",
		        gb_time(ref).c_str(), ref > 0 ? door / ref : 0);
		if (c)
			fprintf(rows, "within 2x of 0 other files | %s |\n",
			        of_base > 0 && of_base <= 2 ? "met" : "**missed**");
		else
			fprintf(rows, "the base of the two rows below | – |\n");
	}
	double unforced = gb_ns("BM_putsmsg_unforced");
	fprintf(rows, "| Message: the disk force (fdatasync) of a delivery, `putsmsg` with 0 other files "
	        "| %s with it, %s more than without | the same delivery without it: %s | %.2fx | "
	        "none: a delivery is told only once it is on the disk | – |\n", gb_time(base).c_str(),
	        gb_time(base - unforced).c_str(), gb_time(unforced).c_str(),
	        unforced > 0 ? base / unforced : 0);
}

int main(int argc, char **argv)
{
	plat_fake(1);          /* no terminal set-up: nothing here reads keys */
	lay_out();
	benchmark::RegisterBenchmark("BM_putsmsg_unforced", BM_putsmsg_unforced)->Unit(benchmark::kMicrosecond);
	for (int c = 0; c < CASES; c++) {
		benchmark::RegisterBenchmark(case_name("BM_putsmsg", c).c_str(), BM_putsmsg, c)
			->Unit(benchmark::kMicrosecond);
		benchmark::RegisterBenchmark(case_name("BM_open_append", c).c_str(), BM_open_append, c)
			->Unit(benchmark::kMicrosecond);
	}
	FILE *rows = gb_run(argc, argv);
	if (nodefile > 0)
		plat_close(nodefile);
	for (auto &t : trees)
		rm_rf(t.root);
	if (!rows)
		return 0;
	write_rows(rows);
	fclose(rows);
	return 0;
}
