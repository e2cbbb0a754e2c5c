/* userindex.cpp - the host's user name index, USER\NAME.DAT: record n
 * belongs to user n, a name field of name_len bytes (ETX-filled) and CR LF.
 * A record whose name is empty belongs to a deleted user. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

enum { NAME_MAX = 25, ETX = 0x03, CHUNK = 65536 };

static char name[NAME_MAX + 1];

static void index_path(char *path, size_t size)
{
	snprintf(path, size, "%sUSER\\NAME.DAT", data_dir);
}

/* The name of a user from the open index into out: what the record holds
 * (a record cut short by the end of the file gives what is there),
 * "DELETED USER" for an empty one, "UNKNOWN USER" past the end. */
static void name_of(int16_t fd, uint16_t usernumber, char *out)
{
	strcpy(out, "UNKNOWN USER");
	long off = ((long)usernumber - 1) * (name_len + 2);
	char field[NAME_MAX] = { 0 };
	long got = plat_pread(fd, field, NAME_MAX, off);   /* 0 past the end */
	if (got <= 0)
		return;
	size_t len = 0;
	while (len < (size_t)got && field[len] != ETX && field[len])
		len++;
	memcpy(out, field, len);
	out[len] = 0;
	if (!len)
		strcpy(out, "DELETED USER");
}

/* names read ahead for one operation (names_prefetch) */
static struct { uint16_t number; char name[NAME_MAX + 1]; } fetched[255];
static unsigned fetched_count;
static int fetching, index_failed, index_error;   /* the failed open's errno */

static const char *fetched_name(uint16_t usernumber)
{
	for (unsigned i = 0; i < fetched_count; i++)
		if (fetched[i].number == usernumber)
			return fetched[i].name;
	return nullptr;
}

void names_prefetch(const uint16_t *users, unsigned count)
{
	names_forget();
	fetching = 1;
	char path[160];
	index_path(path, sizeof path);
	int16_t fd = nopen(path, DOS_RDONLY);
	if (fd < 0) {
		index_failed = 1;
		index_error = errno;
		return;
	}
	for (unsigned i = 0; i < count && fetched_count < 255; i++) {
		if (!users[i] || fetched_name(users[i]))
			continue;
		fetched[fetched_count].number = users[i];
		name_of(fd, users[i], fetched[fetched_count].name);
		fetched_count++;
	}
	nclose(fd);
}

void names_forget(void)
{
	fetching = index_failed = 0;
	fetched_count = 0;
}

/* a session ended while it listed the nodes leaves its names read ahead */
void userindex_reset(void)
{
	names_forget();
	name[0] = 0;
}

char *username(uint16_t usernumber)
{
	strcpy(name, "UNKNOWN USER");
	if (!host_keeps_files())
		return name;
	if (!usernumber) {
		bputs("\ausername: called with zero usernumber\r\n");
		return name;
	}
	char path[160];
	index_path(path, sizeof path);
	const char *known = fetching ? fetched_name(usernumber) : nullptr;
	if (known) {
		strcpy(name, known);
		return name;
	}
	int read_ahead_failed = fetching && index_failed;
	int16_t fd = read_ahead_failed ? -1 : nopen(path, DOS_RDONLY);
	if (fd < 0) {
		say_open_failed(SAY_CALLER, path, read_ahead_failed ? index_error : errno,
		                "\ausername: couldn't open %s\r\n");
		return name;
	}
	name_of(fd, usernumber, name);
	nclose(fd);
	return name;
}

static inline char fold(char c)
{
	return c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
}

/* Whether the name field f (its first size bytes) holds the name, compared
 * as the field would be after a copy cut with truncsp: up to its first NUL
 * or TAB, without the bytes up to 0x20 at its end; ASCII letters without
 * regard to case, every other byte exactly.  Done in place against the
 * name folded once, since nearly every record of a big index differs in
 * its first bytes and a copy of each would cost more than the search.
 * folded holds no NUL or TAB and does not end in a byte up to 0x20 (such a
 * name is in no record), so a NUL or TAB in the field is a difference. */
static int name_at(const char *f, size_t size, const char *folded, size_t len)
{
	if (len > size)
		return 0;
	for (size_t i = 0; i < len; i++)
		if (fold(f[i]) != folded[i])
			return 0;
	for (size_t i = len; i < size && f[i] && f[i] != '\t'; i++)
		if ((unsigned char)f[i] > 0x20)
			return 0;                 /* more name in the field */
	return 1;
}

/* Nearly every record of a big index differs from the name in its first
 * sixteen bytes, so those are compared first, folded, as one vector where
 * the machine has them (the compiler's vector types, which it otherwise
 * makes of words), and only a record that passes goes to name_at. */
typedef unsigned char bytes16_t __attribute__((vector_size(16)));
typedef uint64_t halves_t __attribute__((vector_size(16)));

/* whether the field at f may hold the folded name: its first bytes, up to
 * the name's length and at most 16, are the name's, folded */
static inline int may_hold(const char *f, bytes16_t name, bytes16_t mask)
{
	bytes16_t v;
	memcpy(&v, f, 16);
	bytes16_t lower = (bytes16_t)(v >= 'a') & (bytes16_t)(v <= 'z');
	halves_t differ = (halves_t)(((v - (lower & 0x20)) ^ name) & mask);
	return !(differ[0] | differ[1]);
}

uint16_t usernumber(const char *username)
{
	if (!host_keeps_files())
		return 0;
	char path[160];
	index_path(path, sizeof path);
	int16_t fd = nopen(path, DOS_RDONLY);
	if (fd < 0) {
		say_open_failed(SAY_CALLER, path, errno, "\ausernumber: couldn't open %s\r\n");
		return 0;
	}
	/* whole records a read (but for a cut last one), and room for the
	 * sixteen bytes a field is looked at by past the last; a read that
	 * gives less than it was asked for has met the end of the file, which
	 * is not read again to hear so */
	static char buf[CHUNK + 16];
	size_t rec = (size_t)name_len + 2, have = 0, at = 0;
	size_t chunk = CHUNK - CHUNK % rec;
	int at_end = 0;
	size_t wanted = strlen(username);
	char folded[NAME_MAX + 1];
	unsigned char first[16] = { 0 }, used[16] = { 0 };   /* the name's first bytes */
	int can_match = wanted <= NAME_MAX && !strchr(username, '\t')
	                && !(wanted && (unsigned char)username[wanted - 1] <= 0x20);
	for (size_t i = 0; can_match && i < wanted; i++)
		folded[i] = fold(username[i]);
	for (size_t i = 0; can_match && i < wanted && i < sizeof first; i++) {
		first[i] = (unsigned char)folded[i];
		used[i] = 0xff;
	}
	bytes16_t name, mask;
	memcpy(&name, first, 16);
	memcpy(&mask, used, 16);
	uint32_t number = 1;
	for (; number <= 0xffff; number++) {
		if (have - at < rec) {            /* refill, keeping the partial record */
			memmove(buf, buf + at, have - at);
			have -= at;
			at = 0;
			long got = at_end ? 0 : plat_read_some(fd, buf + have, chunk - have);
			at_end = got < (long)(chunk - have);
			if (got > 0)
				have += (size_t)got;
			if (have < rec)
				break;                    /* no whole record left */
		}
		size_t take = rec < (size_t)NAME_MAX ? rec : (size_t)NAME_MAX;
		const char *field = buf + at;
		at += rec;
		if (can_match && may_hold(field, name, mask) && name_at(field, take, folded, wanted)) {
			nclose(fd);
			return (uint16_t)number;
		}
	}
	nclose(fd);
	return 0;
}
