/* harness.cpp - the fake platform's test side. */
#include "harness.h"

#include <vector>

static std::vector<std::pair<uint64_t, std::string>> schedule;
void (*test_on_idle)(void);

static void on_idle(void)
{
	for (auto it = schedule.begin(); it != schedule.end();) {
		if (plat_fake_ms() >= it->first) {
			plat_feed(it->second.data(), it->second.size());
			it = schedule.erase(it);
		} else {
			++it;
		}
	}
	if (test_on_idle)
		test_on_idle();
}

void kit_reset(void)
{
	session_begin();
	schedule.clear();
	test_on_idle = nullptr;
	plat_on_idle = on_idle;
}

void keys(const std::string &bytes)
{
	plat_feed(bytes.data(), bytes.size());
}

void keys_at(uint64_t at_ms, const std::string &bytes)
{
	schedule.emplace_back(at_ms, bytes);
}

uint64_t now_ms(void)
{
	return plat_fake_ms();
}

std::string ca(char c)
{
	return std::string("\x01") + c;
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
