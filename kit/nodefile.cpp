/* nodefile.cpp - the host's node status file, NODE.DAB: one 15-byte
 * little-endian record per node, node n at byte (n - 1) * 15.  Every program
 * on the host keeps it open with deny-none sharing and locks a record only
 * from its locked read to its write.  Record locks here are advisory, where
 * the DOS ones were mandatory, so an unlocked read takes a read lock for the
 * moment of the read: it fails, and is retried, while another program holds
 * the record. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <stdio.h>

/* A record is held only for one read and one write, but here a holder can
 * lose the processor in between for a few milliseconds, and a hundred
 * attempts back to back take a tenth of that: under load, records could not
 * be read and marks were dropped.  So an attempt that finds the record held
 * waits for it in the kernel, up to a millisecond, and has it the moment
 * the holder lets go: still a hundred attempts, at most about a tenth of a
 * second in all. */
enum { RECORD = 15, ATTEMPTS = 100, ATTEMPT_WAIT_US = 1000 };

static long record_offset(uint8_t number)
{
	return ((long)number - 1) * RECORD;
}

static void decode(const unsigned char *b, node_t *n)
{
	n->status = b[0];
	n->errors = b[1];
	n->action = b[2];
	n->useron = (uint16_t)(b[3] | b[4] << 8);
	n->connection = (uint16_t)(b[5] | b[6] << 8);
	n->misc = (uint16_t)(b[7] | b[8] << 8);
	n->aux = (uint16_t)(b[9] | b[10] << 8);
	n->extaux = (uint32_t)b[11] | (uint32_t)b[12] << 8 | (uint32_t)b[13] << 16
	          | (uint32_t)b[14] << 24;
}

static void encode(const node_t *n, unsigned char *b)
{
	const uint16_t words[] = { n->useron, n->connection, n->misc, n->aux };
	b[0] = n->status;
	b[1] = n->errors;
	b[2] = n->action;
	for (int i = 0; i < 4; i++) {
		b[3 + 2 * i] = (unsigned char)words[i];
		b[4 + 2 * i] = (unsigned char)(words[i] >> 8);
	}
	for (int i = 0; i < 4; i++)
		b[11 + i] = (unsigned char)(n->extaux >> (8 * i));
}

enum { READ_OK = 1, READ_SHORT = 0, READ_LOCKED = -1 };

/* One attempt: lock (for keeps, or for the read only), read, and let go of
 * a lock that did not end in a read.  Only a holder is waited for: the
 * lock of a record the file does not hold is had at once, and its short
 * read retried at once. */
static int read_record(uint8_t number, unsigned char *b, int lockit)
{
	long off = record_offset(number);
	if (off < 0)
		return READ_SHORT;
	if (plat_lock_waiting(nodefile, off, RECORD, lockit, ATTEMPT_WAIT_US) < 0)
		return READ_LOCKED;
	long got = plat_pread(nodefile, b, RECORD, off);
	if (!lockit || got != RECORD)
		plat_unlock(nodefile, off, RECORD);
	return got == RECORD ? READ_OK : READ_SHORT;
}

/* getnodedat without its message: 0, or -1 when the record could not be
 * read, errno EWOULDBLOCK when another program held it through every
 * attempt, ENODATA when the file holds no such record */
static int read_node(uint8_t number, node_t *node, int lockit)
{
	unsigned char b[RECORD];
	for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
		int r = read_record(number, b, lockit);
		if (r == READ_OK) {
			decode(b, node);
			return 0;
		}
		errno = r == READ_LOCKED ? EWOULDBLOCK : ENODATA;
	}
	return -1;
}

void node_read_error(void)
{
	bprintf("\aError unlocking and reading NODE.DAB\r\n");
}

/* Without the host's node file there is no record to read or write: the
 * operations say so once and give their neutral values. */
int getnodedat(uint8_t number, node_t *node, uint8_t lockit)
{
	if (!host_keeps_files()) {
		errno = ENODATA;
		return -1;
	}
	if (read_node(number, node, lockit != 0) == 0)
		return 0;
	int error = errno;
	node_read_error();
	errno = error;
	return -1;
}

/* Every record at once: one read under one lock on them all, so a list of
 * the nodes costs a few system calls whatever their number.  When another
 * program holds a record just then, each record is read as getnodedat
 * reads it, with its retries. */
void read_nodes(node_t *nodes, uint8_t *ok, unsigned count, int *errors)
{
	static unsigned char all[255 * RECORD];
	if (count > 255)
		count = 255;
	long want = (long)count * RECORD;
	if (count && plat_lock(nodefile, 0, want, 0) == 0) {
		long got = plat_pread(nodefile, all, (size_t)want, 0);
		plat_unlock(nodefile, 0, want);
		for (unsigned i = 0; i < count; i++) {
			ok[i] = (long)(i + 1) * RECORD <= got;
			if (ok[i])
				decode(all + i * RECORD, &nodes[i]);
			if (errors)
				errors[i] = ok[i] ? 0 : got < 0 ? errno : ENODATA;
		}
		return;
	}
	for (unsigned i = 0; i < count; i++) {
		ok[i] = read_node((uint8_t)(i + 1), &nodes[i], 0) == 0;
		if (errors)
			errors[i] = ok[i] ? 0 : errno;
	}
}

/* putnodedat: 0, or -1 with errno when the record was not written whole
 * (its message shown) */
static int write_node(uint8_t number, const node_t *node)
{
	unsigned char b[RECORD];
	encode(node, b);
	long off = record_offset(number);
	long put = off < 0 ? -1 : plat_pwrite(nodefile, b, RECORD, off);
	int error = put < 0 ? errno : ENOSPC;   /* a short write: the disk is full */
	if (off >= 0)
		plat_unlock(nodefile, off, RECORD);
	if (put == RECORD)
		return 0;
	bprintf("\aError writing NODE.DAB for node %u\r\n", number);
	errno = error;
	return -1;
}

void putnodedat(uint8_t number, node_t node)
{
	if (host_keeps_files())
		write_node(number, &node);
}

int change_misc(uint8_t number, uint16_t bit, int set)
{
	node_t r;
	if (getnodedat(number, &r, 1) < 0)
		return -1;
	r.misc = (uint16_t)(set ? r.misc | bit : r.misc & ~bit);
	return write_node(number, &r);
}

int node_in_use(const node_t *n)
{
	return n->status == NODE_IN_USE || n->status == NODE_IN_USE_HIDDEN;
}

/* Live node messages: the node file watched while a key is waited for, so
 * that a message from another node shows at once, where the door would
 * otherwise show it only when it polls (nodesync). */
static int live;

int nodesync_live(int on)
{
	char path[160];
	snprintf(path, sizeof path, "%sNODE.DAB", ctrl_dir);
	live = on && plat_watch(path) == 0;
	if (!on)
		plat_unwatch();
	return on && !live ? -1 : 0;
}

int nodesync_due(void)
{
	if (!live || !plat_watch_fired())
		return 0;
	node_t r;
	return read_node(node_num, &r, 0) == 0
	    && (r.misc & (MISC_SHORT_MSG | MISC_NODE_MSG | MISC_INTERRUPT));
}

void nodefile_reset(void)
{
	live = 0;
}

void nodesync(void)
{
	node_t r;
	if (!host_keeps_files() || getnodedat(node_num, &r, 0) < 0)
		return;
	if (r.misc & MISC_SHORT_MSG)
		getsmsg(user_number);
	if (r.misc & MISC_NODE_MSG)
		getnmsg();
	if (r.misc & MISC_INTERRUPT)
		session_end(END_INTERRUPTED);
}
