/* harness.h - runs kit code against the fake platform: keys in, exact
 * bytes out, time moved by hand, and exits caught. */
#ifndef QUILLET_TEST_HARNESS_H
#define QUILLET_TEST_HARNESS_H

/* The system's own pause(2) would clash with the kit's pause in one file:
 * keep it under another name here, before anything includes it. */
#define pause posix_pause_
#include <unistd.h>
#include <gtest/gtest.h>
#undef pause

#include "pumo.h"
#include "kitlocal.h"
#include "platform/platform.h"
#include "platform/testplat.h"

#include <functional>
#include <string>

/* Zero every session global, then set the inactivity limits (180, 300),
 * level 99 and the menu colours as initdata would; put the platform on the
 * fake clock and key source, and capture standard output and error. */
void kit_reset(void);

std::string out(void);           /* captured standard output so far */
std::string err(void);           /* captured standard error so far */
std::string take_out(void);      /* captured standard output, then forget it */
/* when the byte at pos of out() was written (ms since reset) */
uint64_t out_time(size_t pos);
void keys(const std::string &bytes);
/* feed these bytes once the fake clock reaches at_ms (ms since reset) */
void keys_at(uint64_t at_ms, const std::string &bytes);
uint64_t now_ms(void);
/* called at every idle of the fake clock, after the scheduled keys */
extern void (*test_on_idle)(void);

/* Runs fn; gives the exit code if the kit ended the program, else -1. */
int run_exit(const std::function<void()> &fn);

/* An ANSI colour caller on a 24-line screen, curatr 7. */
void ansi_caller(void);

/* What a text becomes on the way out: every LF as CR LF. */
std::string dos(const std::string &text);

/* Ctrl-A code as a string: ca('h') is "\x01h". */
std::string ca(char c);

struct KitTest : ::testing::Test {
	void SetUp() override { kit_reset(); }
};

#endif
