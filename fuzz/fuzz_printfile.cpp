/* fuzz_printfile - printfile over arbitrary files.
 *
 * Byte 0 picks the caller (bits 0-1 user_misc, bits 2-4 the screen height,
 * bit 5 a fresh screen, bit 6 this node's interrupt flag for Ctrl-A S);
 * byte 1 is a key the caller presses at every wait before Enter (so Ctrl-C,
 * the hot keys and the rest all come up).  The rest is the file. */
#include "fuzzhost.h"
#include "hosttree.h"

#include <stdio.h>
#include <string.h>

static const int8_t HEIGHTS[8] = { 24, 0, 1, 2, 3, 25, -1, 127 };
static uint8_t keys[256];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_begin();
	FuzzInput in = { data, size };
	uint8_t who = in.byte();
	uint8_t key = in.byte();
	user_misc = (int8_t)(who & 3);
	user_rows = HEIGHTS[(who >> 2) & 7];
	tos = (who & 0x20) != 0;
	if (who & 0x40) {
		node_t r;
		FUZZ_CHECK(getnodedat(1, &r, 1) == 0);
		r.misc |= MISC_INTERRUPT;
		putnodedat(1, r);
	}
	memset(keys, key, sizeof keys);
	fuzz_keys(keys, sizeof keys, 0);
	std::string text((const char *)in.p, in.n);
	write_file(fuzz_host.node_dir + "show.txt", text);
	char path[256];
	snprintf(path, sizeof path, "%sshow.txt", fuzz_host.node_dir.c_str());

	int code = run_exit([&] { printfile(path); });
	if (code == -1)
		FUZZ_CHECK(aborted == 0);       /* the display's abort ends with it */
	/* the file is there to be found, whatever its name has become; a file
	 * whose own text may show the words (with Ctrl-A codes between them,
	 * which show nothing) is not asked */
	if (text.find("Found") == std::string::npos)
		FUZZ_CHECK(out().find("File not Found") == std::string::npos);
	fuzz_end();
	return 0;
}
