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

static void msg_path(char *path, size_t size, uint16_t user)
{
	snprintf(path, size, "%sMSGS\\%4.4u.MSG", data_dir, user);
}

/* A node the user may be on that carries no mark: its record could not be
 * read, so whether he is there is not known, or it could not be marked. */
static void unmarked(smsg_result_t *result, unsigned n, int error)
{
	result->unmarked_node[result->unmarked] = (uint8_t)n;
	result->unmarked_error[result->unmarked++] = error;
}

static void mark_user_nodes(uint16_t user, smsg_result_t *result)
{
	node_t nodes[255];
	uint8_t ok[255];
	int errors[255];
	read_nodes(nodes, ok, sys_nodes, errors);
	for (unsigned n = 1; n <= sys_nodes; n++) {
		const node_t &r = nodes[n - 1];
		if (!ok[n - 1]) {
			node_read_error();
			unmarked(result, n, errors[n - 1]);
			continue;
		}
		if (r.useron != user || !node_in_use(&r))
			continue;
		if ((r.misc & MISC_SHORT_MSG) || change_misc((uint8_t)n, MISC_SHORT_MSG, 1) == 0)
			result->node[result->nodes++] = (uint8_t)n;
		else
			unmarked(result, n, errno);
	}
}

smsg_result_t putsmsg_result(uint16_t usernumber, const char *strin)
{
	char path[160];
	msg_path(path, sizeof path, usernumber);
	smsg_result_t result = {};
	if (!host_keeps_files()) {
		result.failed = SMSG_NOT_OPENED;      /* no message file to open */
		result.error = ENOENT;
		return result;
	}
	whole_t w = append_whole(path, strin);
	if (w.failed) {
		result.failed = w.failed == WHOLE_NOT_OPENED ? SMSG_NOT_OPENED : SMSG_NOT_WRITTEN;
		result.error = w.error;
		whole_report(PUT_SHORT_MSG, path, &w);
		return result;
	}
	if (*strin)                      /* nothing appended: nothing to show */
		mark_user_nodes(usernumber, &result);
	nclose(w.fd);
	return result;
}

void putsmsg(uint16_t usernumber, const char *strin)
{
	putsmsg_result(usernumber, strin);
}

/* take_whole's hook: the reader's mark goes once it has the file alone,
 * and comes back when the read failed, before the file is let go */
static void unmark_while_held(int read_failed, void *arg)
{
	int *was_marked = (int *)arg;
	if (read_failed) {
		if (*was_marked)
			change_misc(node_num, MISC_SHORT_MSG, 1);
		return;
	}
	node_t r;
	*was_marked = getnodedat(node_num, &r, 0) == 0 && (r.misc & MISC_SHORT_MSG);
	if (*was_marked)
		change_misc(node_num, MISC_SHORT_MSG, 0);
}

void getsmsg(uint16_t usernumber)
{
	if (!host_keeps_files())
		return;
	char path[160];
	msg_path(path, sizeof path, usernumber);
	int was_marked = 0;
	whole_t w = take_whole(path, unmark_while_held, &was_marked);
	if (w.failed) {
		whole_report(GET_SHORT_MSG, path, &w);
		return;
	}
	node_t r;
	if (getnodedat(node_num, &r, 0) == 0
	    && (r.action == ACTION_MAIN_MENU || r.action == ACTION_TRANSFER_MENU))
		outchar('\n');
	bputs(w.text);
	plat_free(w.text);
}
