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

/* user n is the (n - 1)th name; an empty name is a deleted user */
static inline std::vector<std::string> bench_users(void)
{
	std::vector<std::string> names;
	names.reserve(BENCH_USERS);
	for (int n = 1; n <= BENCH_USERS; n++) {
		char name[32] = "";
		if (n == BENCH_USERS)
			snprintf(name, sizeof name, "%s", BENCH_LAST);
		else if (n % 5)
			snprintf(name, sizeof name, "%s %05d", n % 3 ? "Zephyr Quill" : "Ann", n);
		names.push_back(name);
	}
	return names;
}

#endif
