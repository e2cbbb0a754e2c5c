/* gbrows.h - runs a program's Google Benchmark cases with their usual
 * console report and keeps the median of each case, so that the program
 * can write its figures as rows of the results table afterwards.
 *
 * Every case runs in several repetitions, interleaved at random with the
 * other cases of the program, so a figure and its reference are measured
 * side by side in the same run and share whatever the machine is doing. */
#ifndef QUILLET_BENCH_GBROWS_H
#define QUILLET_BENCH_GBROWS_H

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

/* median real time in nanoseconds by case name, and the counters of the
 * median run */
static std::map<std::string, double> gb_median_ns;
static std::map<std::string, benchmark::UserCounters> gb_counters;

/* The library's reporter interface is a class: this one only listens in on
 * the console reporter's aggregates. */
struct MedianKeeper : benchmark::ConsoleReporter {
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (auto &r : runs) {
			if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")
				continue;
			double mult = r.time_unit == benchmark::kNanosecond ? 1
			            : r.time_unit == benchmark::kMicrosecond ? 1e3
			            : r.time_unit == benchmark::kMillisecond ? 1e6 : 1e9;
			std::string name = r.run_name.function_name;
			gb_median_ns[name] = r.GetAdjustedRealTime() * mult;
			gb_counters[name] = r.counters;
		}
		ConsoleReporter::ReportRuns(runs);
	}
};

/* Takes --rows=FILE out of argv (where the program appends its table rows)
 * and runs every case, its report on standard output, or on standard error
 * for a program whose standard output is what it measures.  Gives the rows
 * file, or NULL when none was named. */
static inline FILE *gb_run(int argc, char **argv, bool report_to_stderr = false)
{
	const char *rows = nullptr;
	std::vector<char *> args;
	std::vector<std::string> own = { "--benchmark_repetitions=7",
	                                 "--benchmark_enable_random_interleaving=true",
	                                 "--benchmark_report_aggregates_only=true" };
	args.push_back(argv[0]);
	for (auto &s : own)
		args.push_back(&s[0]);
	for (int i = 1; i < argc; i++) {
		if (strncmp(argv[i], "--rows=", 7) == 0)
			rows = argv[i] + 7;
		else
			args.push_back(argv[i]);   /* later flags win over ours */
	}
	int n = (int)args.size();
	args.push_back(nullptr);
	benchmark::Initialize(&n, args.data());
	if (benchmark::ReportUnrecognizedArguments(n, args.data()))
		return nullptr;
	MedianKeeper keeper;
	if (report_to_stderr)
		keeper.SetOutputStream(&std::cerr);
	benchmark::RunSpecifiedBenchmarks(&keeper);
	benchmark::Shutdown();
	if (!rows)
		return nullptr;
	FILE *f = fopen(rows, "a");
	if (!f)
		perror(rows);
	return f;
}

static inline double gb_ns(const char *name)
{
	auto it = gb_median_ns.find(name);
	return it == gb_median_ns.end() ? 0 : it->second;
}

static inline double gb_counter(const char *name, const char *counter)
{
	auto it = gb_counters.find(name);
	if (it == gb_counters.end())
		return 0;
	auto c = it->second.find(counter);
	return c == it->second.end() ? 0 : c->second.value;
}

/* "12.3 µs" and the like, for the absolute figures beside a ratio */
static inline std::string gb_time(double ns)
{
	char buf[32];
	if (ns < 1e3)
		snprintf(buf, sizeof buf, "%.0f ns", ns);
	else if (ns < 1e6)
		snprintf(buf, sizeof buf, "%.1f µs", ns / 1e3);
	else
		snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
	return buf;
}

#endif
