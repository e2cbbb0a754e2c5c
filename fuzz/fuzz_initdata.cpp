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

/* A field of n bytes must end within them. */
static void check_field(const char *field, size_t n)
{
	FUZZ_CHECK(memchr(field, 0, n) != nullptr);
}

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
	check_field(user_name, sizeof user_name);
	check_field(sys_name, sizeof sys_name);
	check_field(sys_op, sizeof sys_op);
	check_field(sys_guru, sizeof sys_guru);
	check_field(ctrl_dir, sizeof ctrl_dir);
	check_field(data_dir, sizeof data_dir);
	check_field(user_birth, sizeof user_birth);
	check_field(user_phone, sizeof user_phone);
	check_field(mdm_init, sizeof mdm_init);
	check_field(mdm_answ, sizeof mdm_answ);
	check_field(user_flags1, sizeof user_flags1);
	check_field(user_exempt, sizeof user_exempt);
	check_field(user_rest, sizeof user_rest);
	check_field(user_address, sizeof user_address);
	check_field(user_zipcode, sizeof user_zipcode);
	check_field(user_flags4, sizeof user_flags4);
	check_field(user_realname, sizeof user_realname);
	fuzz_end();
	return 0;
}
