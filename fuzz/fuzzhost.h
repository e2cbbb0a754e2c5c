/* fuzzhost.h - what every fuzz target shares: one small host tree per
 * process, a fresh session on the fake platform for every input, keys for
 * whatever the kit waits for, and a way back when the kit ends the program.
 *
 * The same targets build two ways: with libFuzzer (the fuzz/ project, `make
 * fuzz`), and with replay.cpp as a plain program that the test suite runs
 * over the seed corpus and over every input that once showed a fault. */
#ifndef QUILLET_FUZZHOST_H
#define QUILLET_FUZZHOST_H

#include "hosttree.h"
#include "session.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

/* The host tree, built once per process:
 *   node1/             node_dir of this node
 *   ctrl/node.dab      4 nodes: 1 this node (user 1), 2 user 2 in use,
 *                      3 waiting for a call, 4 user 3 hidden
 *   data/user/name.dat Sysop Sam, Alice Adams, Hidden Hal, a deleted user
 *   data/msgs/         empty at the start of every input */
extern HostTree fuzz_host;

/* Starts the session for one input: the tree's files as built, a fresh
 * session (session_begin, at most 1 MB of output kept, out() gives it),
 * then a system operator on node 1 with an ANSI colour terminal of 24
 * lines, the node file open, and Enter for every wait.  run_exit runs what
 * may end the program. */
void fuzz_begin(void);

/* Keys for the waits: the script first (as the caller's raw bytes, escape
 * sequences and all), then Enter, or a hang-up when hangup is set.  After
 * some thousands of Enters the caller hangs up anyway, so nothing waits on
 * forever. */
void fuzz_keys(const uint8_t *script, size_t n, int hangup);

/* Ends the session: flushes, gives back what the kit allocated, and checks
 * that the session left no file open (close what the target itself opened,
 * such as the node file initdata opens, first). */
void fuzz_end(void);

/* A fault the sanitizers cannot see: report it and crash, so that the
 * fuzzer keeps the input. */
#define FUZZ_CHECK(cond) \
	do { if (!(cond)) fuzz_fail(#cond, __FILE__, __LINE__); } while (0)
[[noreturn]] void fuzz_fail(const char *what, const char *file, int line);

/* Bytes of the input taken one by one from the front; 0 once used up. */
struct FuzzInput {
	const uint8_t *p;
	size_t n;
	uint8_t byte(void) { if (!n) return 0; n--; return *p++; }
};

#endif
