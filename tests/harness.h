/* harness.h - the kit tests' fixtures, a fresh session for each test and
 * one on a host tree of its own, and their small helpers.  The session
 * itself, its caught output and exits, is hostkit's session.h; the fake
 * clock and the caller's bytes are the test platform's testplat.h. */
#ifndef QUILLET_TEST_HARNESS_H
#define QUILLET_TEST_HARNESS_H

#include "session.h"

#include <gtest/gtest.h>

#include <string>

/* the caller's bytes, now (plat_feed); and once the fake clock reaches
 * at_ms (ms since the session began) */
void keys(const std::string &bytes);
void keys_at(uint64_t at_ms, const std::string &bytes);

/* the keys the keyboard service has now, each as its character code */
std::string waiting_keys(void);

/* What a text becomes on the way out: every LF as CR LF. */
std::string dos(const std::string &text);

struct KitTest : ::testing::Test {
	void SetUp() override { session_begin(); }
};

/* A kit test on a host tree of its own (session_on_host): open_host lays
 * it out, again afresh when called again; misc gives a node's bits. */
struct HostTest : KitTest {
	HostTree h;
	void open_host(const std::vector<node_t> &nodes,
	               const std::vector<std::string> &users = { "Sysop" });
	void TearDown() override;
	uint16_t misc(int n) const { return read_node(h.node_file, n).misc; }
};

#endif
