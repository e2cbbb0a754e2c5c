/* harness.h - runs kit code against the fake platform: keys in, exact
 * bytes out, time moved by hand, and exits caught (the session itself is
 * hostkit's session.h). */
#ifndef QUILLET_TEST_HARNESS_H
#define QUILLET_TEST_HARNESS_H

#include "session.h"

#include <gtest/gtest.h>

#include <string>

/* A fresh session (session_begin). */
void kit_reset(void);

void keys(const std::string &bytes);
/* feed these bytes once the fake clock reaches at_ms (ms since reset) */
void keys_at(uint64_t at_ms, const std::string &bytes);
uint64_t now_ms(void);

/* What a text becomes on the way out: every LF as CR LF. */
std::string dos(const std::string &text);

/* Ctrl-A code as a string: ca('h') is "\x01h". */
std::string ca(char c);

struct KitTest : ::testing::Test {
	void SetUp() override { kit_reset(); }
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
