/* benchkit.h - what the programs that drive the built door share: the
 * monotonic clock, a running process's processor time and counters read
 * from /proc, the load of groups of processes over a window, the rows of
 * the results table, and the lines of an strace log. */
#ifndef QUILLET_BENCH_BENCHKIT_H
#define QUILLET_BENCH_BENCHKIT_H

#include "ptyrun.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

uint64_t now_ns(void);
/* "PROGRAM: what" on standard error, exit 1 */
[[noreturn]] void die(const char *what);
/* an executable found on PATH, or "" */
std::string on_path(const char *name);

/* argv on a pty of 80 x 24 with the environment a host gives the door on
 * node_dir (pty_spawn's how); dies when it cannot be started */
Pty start_on_pty(const std::vector<std::string> &argv, const std::string &node_dir, int how = 0);
/* pty_send, dying when the bytes do not all go */
void send(Pty &p, const std::string &bytes);

/* ---- a driver's command line and stages ---- */

/* What every driver is told: the door and the two reference programs, and
 * the stages to run ("a,b"; all when empty); strace as found on PATH ("" when
 * missing). */
struct Driver {
	const char *door, *noop, *sleeper;
	bool keep;
	std::string only, strace;
};
extern Driver drv;

/* Reads --door, --noop, --sleeper, --rows FILE, --notes FILE, --keep and
 * --only NAMES, and hands any other option to own (with the next argument,
 * or null), which gives how many of the two it took, 0 when it does not
 * know the option either.  Exits with usage on an option nobody knows;
 * dies when a program is missing.  Opens the rows and notes files. */
void driver_start(int argc, char **argv, int (*own)(const char *opt, const char *value),
                  const char *usage);

/* The stages of a program, each a measurement and its rows, in the order
 * of the results table: runs each that --only names (all of them without
 * it), then removes the host tree at root unless --keep was given, and
 * closes the rows and notes files. */
struct Stage { const char *name; void (*run)(void); };
void driver_run(const std::vector<Stage> &stages, const std::string &root);

/* ---- a running process, from /proc ---- */

/* nanoseconds it has been on a processor */
uint64_t cpu_ns(pid_t pid);
/* the number after "field:" in /proc/PID/file (status, io), or -1 */
long proc_field(pid_t pid, const char *field, const char *file = "status");

/* A group's share of one core (per cent) and its wake-ups a second (the
 * voluntary context switches: each time a sleep ended), summed over its
 * processes. */
struct Load { double share, wakeups; };
/* Measures each group over the same window of ms, reading whatever the
 * ptys send meanwhile, so nothing they write waits and none of them is
 * woken by the reading. */
std::vector<Load> loads_over(const std::vector<std::vector<pid_t>> &groups,
                             const std::vector<Pty *> &ptys, int ms);
/* Reads the ptys until none has sent anything for quiet_ms, at most max_ms. */
void quiet_all(const std::vector<Pty *> &ptys, int quiet_ms, int max_ms = 5000);

double percentile(std::vector<uint64_t> v, double q);

/* ---- rows of the results table ---- */

extern FILE *rows;                     /* appended to; none when null */
/* a row to standard output and to the rows file */
void row(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* The notes file: lines for the text below the table (what was counted),
 * appended, also to standard output. */
extern FILE *notes;
void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
const char *verdict(bool met);         /* "met" or "**missed**" */
/* "12.3 ms" and the like */
std::string ms_text(double ns);

/* ---- strace logs (one process, no -f) ---- */

std::vector<std::string> lines_of(const std::string &text);
/* the call of an strace line ("openat"), "" for a signal or exit line */
std::string call_name(const std::string &line);
/* "openat 12, read 5, ..." by count, most first */
std::string call_breakdown(const std::vector<std::string> &calls);

#endif
