/* fuzz_dropforms - the loader of the other hosts' drop files (DOOR32.SYS,
 * DOOR.SYS, DORINFOx.DEF) over arbitrary bytes.
 *
 * The input's first byte picks the file's name, so that the kind is told
 * by the name or, for the last name, by the file's shape; the rest is the
 * file.  Whatever the bytes, the load goes through or ends as a failed
 * start-up does, and one that goes through leaves names without control
 * bytes, every text field ended within its bytes, no node file open and
 * the host's files known to be none. */
#include "fuzzhost.h"
#include "hosttree.h"

#include <string.h>
#include <unistd.h>

static const char *const names[] = {
	"door32.sys", "DOOR.SYS", "dorinfo1.def", "DORINFOZ.DEF", "drop.txt",
};

template <size_t N> static void check_field(const char (&field)[N])
{
	FUZZ_CHECK(memchr(field, 0, N) != nullptr);
}
template <class T> static void check_field(const T &) {}

static void check_no_control(const char *name)
{
	for (const char *p = name; *p; p++)
		FUZZ_CHECK((unsigned char)*p >= 0x20 && *p != 0x7f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!size)
		return 0;
	fuzz_begin();
	std::string path = fuzz_host.node_dir + names[data[0] % (sizeof names / sizeof *names)];
	write_file(path, std::string((const char *)data + 1, size - 1));
	int code = run_exit([&] { initdata_from(path.c_str()); });
	FUZZ_CHECK(code == -1 || code == 1);
	if (code == -1) {
		FUZZ_CHECK(!host_files());
		FUZZ_CHECK(nodefile == -1);
		FUZZ_CHECK(user_name[0] != 0);
		for (const char *name : { (const char *)user_name, (const char *)user_realname,
		                          (const char *)sys_name, (const char *)sys_op,
		                          (const char *)user_location, (const char *)user_phone,
		                          (const char *)user_birth })
			check_no_control(name);
	}
#define CHECK_FIELD(type, name, bounds) check_field(name);
	PUMO_CALLER_GLOBALS(CHECK_FIELD)
	PUMO_SYSTEM_GLOBALS(CHECK_FIELD)
	PUMO_CARRIED_GLOBALS(CHECK_FIELD)
#undef CHECK_FIELD
	nodefile = -1;
	unlink(path.c_str());
	fuzz_end();
	return 0;
}
