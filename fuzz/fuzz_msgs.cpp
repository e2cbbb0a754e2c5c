/* fuzz_msgs - getsmsg and getnmsg over arbitrary message files, reached as
 * the door reaches them, through the poll of this node's record.
 *
 * Byte 0: bit 0 picks the node-message file instead of the user's, bits 1-3
 * the node's MISC_SHORT_MSG, MISC_NODE_MSG and MISC_INTERRUPT, bit 4 the
 * main menu as the node's action, bits 5-6 user_misc, bit 7 a screen of 2
 * lines instead of 24.  The rest is the file.  Every wait gets Enter.
 *
 * Afterwards the file is empty and its mark clear, unless the mark was not
 * set (then nothing was read) or the file was empty (then nothing is done
 * with the mark of a short message). */
#include "fuzzhost.h"
#include "hosttree.h"

#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_begin();
	FuzzInput in = { data, size };
	uint8_t how = in.byte();
	int node_msg = how & 1;
	uint16_t marks = (uint16_t)(((how & 2) ? MISC_SHORT_MSG : 0) | ((how & 4) ? MISC_NODE_MSG : 0)
	                            | ((how & 8) ? MISC_INTERRUPT : 0));
	user_misc = (int8_t)((how >> 5) & 3);
	user_rows = (how & 0x80) ? 2 : 24;
	node_t r;
	FUZZ_CHECK(getnodedat(1, &r, 1) == 0);
	r.misc = marks;
	r.action = (how & 0x10) ? ACTION_MAIN_MENU : ACTION_READING_MAIL;
	putnodedat(1, r);
	std::string file = fuzz_host.msgs_dir + (node_msg ? "n001.msg" : "0001.msg");
	std::string text((const char *)in.p, in.n);
	write_file(file, text);

	run_exit([] { nodesync(); });

	node_t after;
	FUZZ_CHECK(getnodedat(1, &after, 0) == 0);
	const uint16_t mark = node_msg ? MISC_NODE_MSG : MISC_SHORT_MSG;
	if (marks & mark) {
		if (!text.empty() || node_msg)
			FUZZ_CHECK(!(after.misc & mark));
		FUZZ_CHECK(read_file(file).empty());
	} else {
		FUZZ_CHECK(read_file(file) == text);
	}
	/* the other file's mark: getnmsg clears its own whatever it finds */
	if ((marks & MISC_NODE_MSG) && !node_msg)
		FUZZ_CHECK(!(after.misc & MISC_NODE_MSG));
	fuzz_end();
	return 0;
}
