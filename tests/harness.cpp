/* harness.cpp - the kit tests' fixtures and helpers. */
#include "harness.h"

// Puts a test's session on a temporary host tree, takes both down again, and moves caller bytes in
// and out of the test platform.
void HostTest::open_host(const std::vector<node_t> &nodes, const std::vector<std::string> &users)
{
	// A second call in one test first leaves the session and removes the old tree.
	if (!h.root.empty())
		TearDown();
	h = make_host(nodes, users);
	session_on_host(h, (unsigned)nodes.size());
}

void HostTest::TearDown()
{
	session_leave_host();
	rm_rf(h.root);
	h = HostTree();
}

void keys(const std::string &bytes)
{
	plat_feed(bytes.data(), bytes.size());
}

void keys_at(uint64_t at_ms, const std::string &bytes)
{
	plat_feed_at(at_ms, bytes.data(), bytes.size());
}

std::string waiting_keys(void)
{
	std::string k;
	while (plat_kbhit())
		k += (char)plat_kbread();
	return k;
}

std::string dos(const std::string &text)
{
	std::string s;
	for (char c : text) {
		if (c == '\n')
			s += '\r';
		s += c;
	}
	return s;
}
