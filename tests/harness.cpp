/* harness.cpp - the fake platform's test side. */
#include "harness.h"
#include "kitreset.h"

#include <setjmp.h>
#include <string.h>

#include <vector>

static std::string out_bytes, err_bytes;
static jmp_buf *exit_jump;
void (*test_on_idle)(void);

/* when each write to standard output ended: (its end in out_bytes, ms) */
static std::vector<std::pair<size_t, uint64_t>> write_times;

static void sink(int fd, const char *buf, size_t n)
{
	(fd == 2 ? err_bytes : out_bytes).append(buf, n);
	if (fd == 1)
		write_times.emplace_back(out_bytes.size(), plat_fake_ms());
}

static void on_idle(void)
{
	if (test_on_idle)
		test_on_idle();
}

static void on_exit(int code)
{
	if (!exit_jump) {
		ADD_FAILURE() << "the kit ended the program (code " << code << ") outside run_exit";
		abort();
	}
	plat_flush();
	longjmp(*exit_jump, code + 1);
}

void kit_reset(void)
{
	plat_fake(1);
	plat_reset();
	kit_zero_globals();
	out_bytes.clear();
	err_bytes.clear();
	write_times.clear();
	test_on_idle = nullptr;
	/* what initdata leaves for a system operator, so that a wait for a key
	 * is not ended at once by the zero limits */
	sec_warn = 180;
	sec_timeout = 300;
	user_level = 99;
	mnehigh = 15;
	mnelow = 2;
	plat_sink = sink;
	plat_on_idle = on_idle;
	plat_exit_hook = on_exit;
}

std::string out(void)
{
	plat_flush();
	return out_bytes;
}

std::string err(void)
{
	plat_flush();
	return err_bytes;
}

std::string take_out(void)
{
	std::string s = out();
	out_bytes.clear();
	write_times.clear();
	return s;
}

uint64_t out_time(size_t pos)
{
	plat_flush();
	for (auto &w : write_times)
		if (pos < w.first)
			return w.second;
	return UINT64_MAX;
}

void keys(const std::string &bytes)
{
	plat_feed(bytes.data(), bytes.size());
}

void keys_at(uint64_t at_ms, const std::string &bytes)
{
	plat_feed_at(at_ms, bytes.data(), bytes.size());
}

uint64_t now_ms(void)
{
	return plat_fake_ms();
}

int run_exit(const std::function<void()> &fn)
{
	jmp_buf jb;
	jmp_buf *outer = exit_jump;
	exit_jump = &jb;
	int r = setjmp(jb);
	if (r == 0) {
		fn();
		exit_jump = outer;
		return -1;
	}
	exit_jump = outer;
	return r - 1;
}

void ansi_caller(void)
{
	user_misc = 3;
	user_rows = 24;
	curatr = 7;
	sec_warn = 180;
	sec_timeout = 300;
	user_level = 99;
	mnehigh = 15;
	mnelow = 2;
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
