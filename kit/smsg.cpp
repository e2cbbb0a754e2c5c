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

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void msg_path(char *path, size_t size, uint16_t user)
{
	snprintf(path, size, "%sMSGS\\%4.4u.MSG", data_dir, user);
}

static int in_use(const node_t *n)
{
	return n->status == NODE_IN_USE || n->status == NODE_IN_USE_HIDDEN;
}

/* Sets or clears a misc bit of one node under its record lock. */
static int change_mark(uint8_t number, uint16_t bit, int set)
{
	node_t r;
	if (getnodedat(number, &r, 1) < 0)
		return -1;
	r.misc = (uint16_t)(set ? r.misc | bit : r.misc & ~bit);
	putnodedat(number, r);
	return 0;
}

static void mark_user_nodes(uint16_t user)
{
	for (unsigned n = 1; n <= sys_nodes; n++) {
		node_t r;
		if (getnodedat((uint8_t)n, &r, 0) < 0)
			continue;
		if (r.useron == user && in_use(&r) && !(r.misc & MISC_SHORT_MSG))
			change_mark((uint8_t)n, MISC_SHORT_MSG, 1);
	}
}

void putsmsg(uint16_t usernumber, const char *strin)
{
	char path[160];
	msg_path(path, sizeof path, usernumber);
	int16_t fd = nopen(path, DOS_WRONLY | DOS_CREAT | DOS_APPEND);
	if (fd < 0) {
		bprintf("\aError opening/creating %s for creat/append access\r\n", path);
		return;
	}
	long before = plat_filelength(fd);
	size_t len = strlen(strin);
	if (plat_write(fd, strin, len) != (long)len) {
		/* a full disk: take the piece back, so no half message is shown */
		if (before >= 0)
			plat_truncate(fd, before);
		plat_close(fd);
		bprintf("\aError writing %u bytes to %s\r\n", (unsigned)len, path);
		return;
	}
	mark_user_nodes(usernumber);
	plat_close(fd);
}

/* Reads the whole open file; NULL after the failure has been shown. */
static char *read_all(int16_t fd, const char *path)
{
	long len = plat_filelength(fd);
	char *text = len < 0 ? nullptr : (char *)malloc((size_t)len + 1);
	if (!text) {
		bprintf("\aError allocating %u bytes of memory for %s\r\n", (unsigned)(len + 1), path);
		return nullptr;
	}
	long got = plat_read(fd, text, (size_t)len);
	if (got != len) {
		free(text);
		bprintf("\aError reading %u bytes from %s\r\n", (unsigned)len, path);
		return nullptr;
	}
	text[got] = 0;
	return text;
}

void getsmsg(uint16_t usernumber)
{
	char path[160];
	msg_path(path, sizeof path, usernumber);
	if (flength(path) < 1)
		return;
	int16_t fd = nopen(path, DOS_RDWR);
	if (fd < 0) {
		bprintf("\aError opening %s for read/write access\r\n", path);
		return;
	}
	node_t r;
	int was_marked = getnodedat(node_num, &r, 0) == 0 && (r.misc & MISC_SHORT_MSG);
	if (was_marked)
		change_mark(node_num, MISC_SHORT_MSG, 0);
	char *text = read_all(fd, path);
	if (!text) {
		if (was_marked)
			change_mark(node_num, MISC_SHORT_MSG, 1);
		plat_close(fd);
		return;
	}
	plat_truncate(fd, 0);
	plat_close(fd);
	if (getnodedat(node_num, &r, 0) == 0
	    && (r.action == ACTION_MAIN_MENU || r.action == ACTION_TRANSFER_MENU))
		outchar('\n');
	bputs(text);
	free(text);
}
