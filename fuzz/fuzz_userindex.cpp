/* fuzz_userindex - username and usernumber over arbitrary user name
 * indexes.
 *
 * Byte 0 picks the record width (bit 0: 30 instead of 25 characters, bit 1:
 * probe it from the file as the loader does).  The rest is USER\NAME.DAT.
 * Every record number is looked up, and every name found is looked up back,
 * with a few given names beside. */
#include "fuzzhost.h"
#include "hosttree.h"

#include <string.h>

enum { MOST_LOOKED_UP = 64 };

static void check_name(const char *name)
{
	FUZZ_CHECK(name != nullptr);
	FUZZ_CHECK(strlen(name) <= 25);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_begin();
	FuzzInput in = { data, size };
	uint8_t how = in.byte();
	std::string index((const char *)in.p, in.n);
	write_file(fuzz_host.name_file, index);
	name_len = (how & 1) ? 30 : 25;
	if (how & 2)
		name_len = index.size() > 25 && index[25] == '\r' ? 25 : 30;
	const size_t records = index.size() / (name_len + 2u);

	run_exit([&] {
		check_name(username(0));
		check_name(username(0xffff));
		check_name(username((uint16_t)(records + 1)));
		for (size_t n = 1; n <= records + 1 && n <= MOST_LOOKED_UP; n++) {
			char name[26];
			strcpy(name, username((uint16_t)n));
			check_name(name);
			uint16_t back = usernumber(name);
			/* the first record that holds the name, or none: a name the
			 * index keeps with fill or a tab inside may match later on */
			FUZZ_CHECK(back <= records);
		}
		const char *given[] = { "", "Sysop Sam", "sysop sam", "UNKNOWN USER", "DELETED USER",
		                        "\t", "\x03", " " };
		for (const char *g : given)
			FUZZ_CHECK(usernumber(g) <= records);
		if (in.n) {
			/* the file's own first bytes as a name */
			char first[32] = { 0 };
			memcpy(first, in.p, in.n < 25 ? in.n : 25);
			FUZZ_CHECK(usernumber(first) <= records);
		}
	});
	fuzz_end();
	return 0;
}
