/* smsg.cpp - user short messages: one file per user, MSGS\nnnn.MSG under
 * the data directory, holding the pending texts one after another.  A node
 * whose user has messages waiting carries MISC_SHORT_MSG in its record.
 *
 * Both sides change the mark while they hold the message file alone, so the
 * mark is set exactly when the file holds text nobody has seen: an append
 * marks before it lets go of the file, and the reader clears the mark after
 * it has the file to itself. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

smsg_result_t smsg_result;

static void msg_path(char *path, size_t size, uint16_t user)
{
	snprintf(path, size, "%sMSGS\\%4.4u.MSG", data_dir, user);
}

static void mark_user_nodes(uint16_t user)
{
	node_t nodes[255];
	uint8_t ok[255];
	read_nodes(nodes, ok, sys_nodes);
	for (unsigned n = 1; n <= sys_nodes; n++) {
		const node_t &r = nodes[n - 1];
		if (!ok[n - 1]) {
			node_read_error();
			continue;
		}
		if (r.useron != user || !node_in_use(&r))
			continue;
		if ((r.misc & MISC_SHORT_MSG) || change_misc((uint8_t)n, MISC_SHORT_MSG, 1) == 0)
			smsg_result.node[smsg_result.nodes++] = (uint8_t)n;
	}
}

void putsmsg(uint16_t usernumber, const char *strin)
{
	char path[160];
	msg_path(path, sizeof path, usernumber);
	smsg_result = smsg_result_t{};
	int16_t fd = append_whole(path, strin);
	if (fd < 0) {
		smsg_result.failed = fd == -1 ? SMSG_NOT_OPENED : SMSG_NOT_WRITTEN;
		smsg_result.error = errno;
	}
	if (fd == -1) {
		bprintf("\aError opening/creating %s for creat/append access\r\n", path_text(path));
		return;
	}
	if (fd == -2) {
		bprintf("\aError writing %u bytes to %s\r\n", (unsigned)strlen(strin), path_text(path));
		return;
	}
	if (*strin)                      /* nothing appended: nothing to show */
		mark_user_nodes(usernumber);
	nclose(fd);
}

void getsmsg(uint16_t usernumber)
{
	char path[160];
	msg_path(path, sizeof path, usernumber);
	if (flength(path) < 1)
		return;
	int16_t fd = nopen(path, DOS_RDWR);
	if (fd < 0) {
		bprintf("\aError opening %s for read/write access\r\n", path_text(path));
		return;
	}
	node_t r;
	int was_marked = getnodedat(node_num, &r, 0) == 0 && (r.misc & MISC_SHORT_MSG);
	if (was_marked)
		change_misc(node_num, MISC_SHORT_MSG, 0);
	long len;
	int failure;
	char *text = read_whole(fd, &len, &failure);
	if (!text) {
		if (failure == WHOLE_NO_MEMORY)
			bprintf("\aError allocating %u bytes of memory for %s\r\n", (unsigned)(len + 1), path_text(path));
		else
			bprintf("\aError reading %u bytes from %s\r\n", (unsigned)len, path_text(path));
		if (was_marked)
			change_misc(node_num, MISC_SHORT_MSG, 1);
		nclose(fd);
		return;
	}
	plat_truncate(fd, 0);
	nclose(fd);
	if (getnodedat(node_num, &r, 0) == 0
	    && (r.action == ACTION_MAIN_MENU || r.action == ACTION_TRANSFER_MENU))
		outchar('\n');
	bputs(text);
	plat_free(text);
}
