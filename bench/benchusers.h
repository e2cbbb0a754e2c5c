/* benchusers.h - the user name index the look-up benchmarks search: 65,535
 * users, the last of them Zephyr Quillfeather, every fifth one deleted, and
 * most of the others named so that they share their first letters with
 * him, so that a compare cannot always stop at the first byte. */
#ifndef QUILLET_BENCH_BENCHUSERS_H
#define QUILLET_BENCH_BENCHUSERS_H

#include <stdio.h>

#include <string>
#include <vector>

enum { BENCH_USERS = 65535 };
static const char BENCH_LAST[] = "Zephyr Quillfeather";   /* user 65,535 */

/* User n of an index of last users: BENCH_LAST for the last, every fifth
 * deleted (an empty name), the rest numbered in digits of the width given. */
static inline std::string bench_user(int n, int last, int digits)
{
	char name[32] = "";
	if (n == last)
		snprintf(name, sizeof name, "%s", BENCH_LAST);
	else if (n % 5)
		snprintf(name, sizeof name, "%s %0*d", n % 3 ? "Zephyr Quill" : "Ann", digits, n);
	return name;
}

/* user n is the (n - 1)th name */
static inline std::vector<std::string> bench_users(void)
{
	std::vector<std::string> names;
	names.reserve(BENCH_USERS);
	for (int n = 1; n <= BENCH_USERS; n++)
		names.push_back(bench_user(n, BENCH_USERS, 5));
	return names;
}

#endif
