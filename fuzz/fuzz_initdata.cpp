/* fuzz_initdata - the drop-file loader over arbitrary XTRN.DAT bytes.
 *
 * The input is the drop file.  When it holds the line "--INTRVELM--", what
 * follows that line becomes INTRVELM.DAT instead.  The node directory is
 * named at a length of 64, so that a joined directory can be too long for
 * its field, and the loader must then say so and end.  The seeds name their
 * directories relative to the node directory (..\CTRL\ and ..\DATA\), so
 * that a load can get as far as the node file and the user name index. */
#include "fuzzhost.h"
#include "hosttree.h"

#include <stdio.h>
#include <string.h>

static const char INTRVELM_MARK[] = "\n--INTRVELM--\n";

/* A text field of the drop file must end within its bytes; the other
 * fields hold numbers, which any bytes may. */
template <size_t N> static void check_field(const char (&field)[N])
{
	FUZZ_CHECK(memchr(field, 0, N) != nullptr);
}
template <class T> static void check_field(const T &) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_begin();
	std::string drop((const char *)data, size), intrvelm;
	size_t mark = drop.find(INTRVELM_MARK);
	if (mark != std::string::npos) {
		intrvelm = drop.substr(mark + strlen(INTRVELM_MARK));
		drop.resize(mark + 1);
		write_file(fuzz_host.node_dir + "intrvelm.dat", intrvelm);
	}
	write_file(fuzz_host.node_dir + "xtrn.dat", drop);
	/* The same directory under a longer name, so that a directory named
	 * relative to it can outgrow its field. */
	std::string dir = fuzz_host.node_dir;
	while (dir.size() < 64)
		dir += "./";
	snprintf(node_dir, sizeof node_dir, "%s", dir.c_str());
	/* initdata opens the node file itself */
	nodefile = -1;
	int code = run_exit([] { initdata(); });
	/* it loads, or it ends as a failed start-up does */
	if (code != -1 && code != 1) {
		const std::string &o = out();
		fprintf(stderr, "the load ended with code %d after: %s\n", code,
		        o.substr(o.size() > 300 ? o.size() - 300 : 0).c_str());
	}
	FUZZ_CHECK(code == -1 || code == 1);
	if (nodefile >= 0)
		plat_close(nodefile);
	if (code == -1) {
		FUZZ_CHECK(name_len == 25 || name_len == 30);
		FUZZ_CHECK(total_xtrns == 0 || xtrn != nullptr);
		for (unsigned i = 0; i < total_xtrns; i++)
			FUZZ_CHECK(xtrn[i] && strlen(xtrn[i]) < 81);
		/* INTRVELM.DAT is read once and gone */
		FUZZ_CHECK(!file_exists(fuzz_host.node_dir + "intrvelm.dat"));
	}
	/* every field the drop file fills, from the kit's own table of them */
#define CHECK_FIELD(type, name, bounds) check_field(name);
	PUMO_CALLER_GLOBALS(CHECK_FIELD)
	PUMO_SYSTEM_GLOBALS(CHECK_FIELD)
	PUMO_CARRIED_GLOBALS(CHECK_FIELD)
#undef CHECK_FIELD
	fuzz_end();
	return 0;
}
