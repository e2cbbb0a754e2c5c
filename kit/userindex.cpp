/* userindex.cpp - the host's user name index, USER\NAME.DAT: record n
 * belongs to user n, a name field of name_len bytes (ETX-filled) and CR LF.
 * A record whose name is empty belongs to a deleted user. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <stdio.h>
#include <string.h>

enum { NAME_MAX = 25, ETX = 0x03, CHUNK = 65536 };

static char name[NAME_MAX + 1];

static void index_path(char *path, size_t size)
{
	snprintf(path, size, "%sUSER\\NAME.DAT", data_dir);
}

char *username(uint16_t usernumber)
{
	strcpy(name, "UNKNOWN USER");
	if (!usernumber) {
		bputs("\ausername: called with zero usernumber\r\n");
		return name;
	}
	char path[160];
	index_path(path, sizeof path);
	int16_t fd = nopen(path, DOS_RDONLY);
	if (fd < 0) {
		bprintf("\ausername: couldn't open %s\r\n", path);
		return name;
	}
	long off = ((long)usernumber - 1) * (name_len + 2);
	char field[NAME_MAX] = { 0 };
	long got = plat_filelength(fd) < off ? 0 : plat_pread(fd, field, NAME_MAX, off);
	plat_close(fd);
	if (got <= 0)
		return name;
	/* a record cut short by the end of the file gives what it holds */
	size_t len = 0;
	while (len < (size_t)got && field[len] != ETX && field[len])
		len++;
	memcpy(name, field, len);
	name[len] = 0;
	if (!len)
		strcpy(name, "DELETED USER");
	return name;
}

/* ASCII letters without regard to case, every other byte exactly */
static int same_name(const char *a, const char *b)
{
	for (;; a++, b++) {
		char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 32) : *a;
		char y = *b >= 'a' && *b <= 'z' ? (char)(*b - 32) : *b;
		if (x != y)
			return 0;
		if (!x)
			return 1;
	}
}

uint16_t usernumber(const char *username)
{
	char path[160];
	index_path(path, sizeof path);
	int16_t fd = nopen(path, DOS_RDONLY);
	if (fd < 0) {
		bprintf("\ausernumber: couldn't open %s\r\n", path);
		return 0;
	}
	static char buf[CHUNK];
	size_t rec = (size_t)name_len + 2, have = 0, at = 0;
	uint32_t number = 1;
	for (; number <= 0xffff; number++) {
		if (have - at < rec) {            /* refill, keeping the partial record */
			memmove(buf, buf + at, have - at);
			have -= at;
			at = 0;
			long got = plat_read(fd, buf + have, sizeof buf - have);
			if (got > 0)
				have += (size_t)got;
			if (have < rec)
				break;                    /* no whole record left */
		}
		char field[NAME_MAX + 1];
		size_t take = rec < (size_t)NAME_MAX ? rec : (size_t)NAME_MAX;
		memcpy(field, buf + at, take);
		field[take] = 0;
		at += rec;
		truncsp(field);
		if (same_name(field, username)) {
			plat_close(fd);
			return (uint16_t)number;
		}
	}
	plat_close(fd);
	return 0;
}
