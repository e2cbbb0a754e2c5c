/* door.c - the least a door can be, built against the kit as installed
 * (run.sh): the kit's header compiles clean with every warning an error,
 * as C99 and C11 here and as C++17 and C++20 through door.cpp, with the
 * system's headers before it or after it (SYSTEM_FIRST 1 or 0), and the
 * program links with the installed library alone, with the C compiler too.
 * It prints the kit's version, which must be the one the package says
 * (PACKAGE_VERSION, from pkg-config or from find_package). */
#if SYSTEM_FIRST
#include "system.h"
#include <pumo.h>
#else
#include <pumo.h>
#include "system.h"
#endif

int main(void)
{
	/* pause is the kit's whichever header came first: the system's pause(2)
	 * gives an int, and the assignment would not compile (in C, a warning
	 * that -Werror makes an error) */
	void (*kit_pause)(void) = pause;
	/* a file a door opens with nopen goes back through nclose */
	void (*let_go)(int16_t) = nclose;
	/* the kit's records are named as in C++, without struct */
	node_t node;
	char digits[16];
	ultoac(1234567, digits);
	if (!kit_pause || !let_go || sizeof node != 15 || strcmp(digits, "1,234,567")) {
		fprintf(stderr, "the kit's operations are not the kit's\n");
		return 1;
	}
	if (strcmp(pumo_ver, PACKAGE_VERSION)) {
		fprintf(stderr, "the library is %s, the package %s\n", pumo_ver, PACKAGE_VERSION);
		return 1;
	}
	printf("%s\n", pumo_ver);
	return 0;
}
