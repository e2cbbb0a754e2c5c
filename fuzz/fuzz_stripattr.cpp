/* fuzz_stripattr - stripattr over arbitrary bytes (up to the first NUL).
 *
 * What comes back is never longer, holds every byte that is not a Ctrl-A
 * code in its order, keeps only the codes a typed line may carry, and does
 * not change when cleaned again; the count is every Ctrl-A byte met. */
#include "fuzzhost.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

static int allowed(unsigned char c)
{
	c = (unsigned char)toupper(c);
	return c && strchr("-01234567BCGHIKLMNPQRWY_", c) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* exactly the text and its NUL, so that a read or write past it is seen */
	char *s = (char *)malloc(size + 1);
	memcpy(s, data, size);
	s[size] = 0;
	size_t len = strlen(s);
	std::string before(s, len);

	/* what the cleaning must leave, worked out apart */
	std::string want;
	int codes = 0;
	for (size_t i = 0; i < len; i++) {
		if (before[i] != 1) {
			want += before[i];
			continue;
		}
		codes++;
		if (i + 1 < len && allowed((unsigned char)before[i + 1]))
			want += '\001';
		else
			i++;
	}

	char n = stripattr(s);
	FUZZ_CHECK(n == (char)codes);
	FUZZ_CHECK(strlen(s) <= len);
	FUZZ_CHECK(want == s);
	for (size_t i = 0; s[i]; i++)
		if (s[i] == 1)
			FUZZ_CHECK(allowed((unsigned char)s[i + 1]));
	std::string once = s;
	stripattr(s);
	FUZZ_CHECK(once == s);
	free(s);
	return 0;
}
