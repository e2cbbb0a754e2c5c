/* file.cpp - DOS file services on a Linux file system.
 *
 * Paths: the kit builds DOS-style paths (backslashes, names such as
 * USER\NAME.DAT); a host on Linux keeps its tree in lower case.  Each
 * component that does not exist as written is looked up case-insensitively.
 *
 * Sharing modes are whole-file flock(2) locks taken without blocking:
 * shared for deny-write, exclusive for deny-read-and-write, none for
 * deny-none.  Record locks are open-file-description locks, which every
 * program on the host that changes the node file honours. */
#include "platform.h"
#include "local.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static int exists(const char *path)
{
	struct stat st;
	return lstat(path, &st) == 0;
}

/* Find name case-insensitively in dir; copies the real name to found. */
static int find_in_dir(const char *dir, const char *name, char *found, size_t fsz)
{
	DIR *d = opendir(*dir ? dir : ".");
	if (!d)
		return 0;
	int ok = 0;
	while (struct dirent *e = readdir(d)) {
		if (strcasecmp(e->d_name, name) == 0 && strlen(e->d_name) < fsz) {
			strcpy(found, e->d_name);
			ok = 1;
			break;
		}
	}
	closedir(d);
	return ok;
}

static int append(char *out, size_t outsz, size_t *len, const char *s)
{
	size_t n = strlen(s);
	if (*len + n + 1 > outsz)
		return -1;
	memcpy(out + *len, s, n + 1);
	*len += n;
	return 0;
}

int plat_map_path(const char *dos, char *out, size_t outsz)
{
	char work[4096];
	size_t dl = strlen(dos);
	if (dl >= sizeof work || outsz < 2)
		return -1;
	for (size_t i = 0; i <= dl; i++)
		work[i] = dos[i] == '\\' ? '/' : dos[i];

	size_t len = 0;
	out[0] = 0;
	if (work[0] == '/' && append(out, outsz, &len, "/") < 0)
		return -1;
	int dir_recased = 0, lost = 0;
	char *save = nullptr;
	for (char *c = strtok_r(work, "/", &save); c; c = strtok_r(nullptr, "/", &save)) {
		int last = *save == 0 || strspn(save, "/") == strlen(save);
		if (len && out[len - 1] != '/' && append(out, outsz, &len, "/") < 0)
			return -1;
		char name[256];
		if (strlen(c) >= sizeof name)
			return -1;
		strcpy(name, c);
		int recased = 0;
		if (!lost && strcmp(c, ".") && strcmp(c, "..")) {
			char probe[4096];
			if (len + strlen(c) + 1 > sizeof probe)
				return -1;
			memcpy(probe, out, len);
			strcpy(probe + len, c);
			if (!exists(probe)) {
				char dir[4096];
				memcpy(dir, out, len);
				dir[len] = 0;
				if (find_in_dir(dir, c, name, sizeof name))
					recased = strcmp(name, c) != 0;
				else
					lost = 1;
			}
		}
		if (lost && last && dir_recased)        /* a file to create */
			for (char *p = name; *p; p++)
				*p = (char)tolower((unsigned char)*p);
		if (append(out, outsz, &len, name) < 0)
			return -1;
		dir_recased = recased;
	}
	if (dl && (dos[dl - 1] == '\\' || dos[dl - 1] == '/') && len && out[len - 1] != '/')
		if (append(out, outsz, &len, "/") < 0)
			return -1;
	return 0;
}

int plat_open(const char *dospath, int access, int share, int *denied)
{
	char path[4096];
	*denied = 0;
	quiet_write_signals();
	if (plat_map_path(dospath, path, sizeof path) < 0) {
		errno = ENAMETOOLONG;
		return -1;
	}
	int flags = O_CLOEXEC;
	if (access & 0x0004)
		flags |= O_RDWR;
	else if (access & 0x0002)
		flags |= O_WRONLY;
	else
		flags |= O_RDONLY;
	if (access & 0x0100)
		flags |= O_CREAT;
	if (access & 0x0800)
		flags |= O_APPEND;
	int fd = open(path, flags, 0666);
	if (fd < 0)
		return -1;
	int op = share == SH_DENYRW ? LOCK_EX : share == SH_DENYWR ? LOCK_SH : 0;
	if (op) {
		int r;
		while ((r = flock(fd, op | LOCK_NB)) < 0 && errno == EINTR)
			;
		if (r < 0) {
			*denied = errno == EWOULDBLOCK;
			close(fd);
			return -1;
		}
	}
	if ((access & 0x0200) && ftruncate(fd, 0) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

int plat_close(int fd)
{
	return close(fd);
}

long plat_read(int fd, void *buf, size_t n)
{
	size_t got = 0;
	while (got < n) {
		ssize_t r = read(fd, (char *)buf + got, n - got);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return got ? (long)got : -1;
		if (r == 0)
			break;
		got += (size_t)r;
	}
	return (long)got;
}

long plat_write(int fd, const void *buf, size_t n)
{
	size_t put = 0;
	while (put < n) {
		ssize_t w = write(fd, (const char *)buf + put, n - put);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			break;
		put += (size_t)w;
	}
	return (long)put;
}

long plat_pread(int fd, void *buf, size_t n, long off)
{
	size_t got = 0;
	while (got < n) {
		ssize_t r = pread(fd, (char *)buf + got, n - got, off + (long)got);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			break;
		got += (size_t)r;
	}
	return (long)got;
}

long plat_pwrite(int fd, const void *buf, size_t n, long off)
{
	size_t put = 0;
	while (put < n) {
		ssize_t w = pwrite(fd, (const char *)buf + put, n - put, off + (long)put);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			break;
		put += (size_t)w;
	}
	return (long)put;
}

long plat_filelength(int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 ? (long)st.st_size : -1;
}

int plat_truncate(int fd, long length)
{
	return ftruncate(fd, length);
}

int plat_unlink(const char *dospath)
{
	char path[4096];
	if (plat_map_path(dospath, path, sizeof path) < 0)
		return -1;
	return unlink(path);
}

static int range_lock(int fd, long off, long len, short type)
{
	struct flock fl = {};
	fl.l_type = type;
	fl.l_whence = SEEK_SET;
	fl.l_start = off;
	fl.l_len = len;
	int r;
	while ((r = fcntl(fd, F_OFD_SETLK, &fl)) < 0 && errno == EINTR)
		;
	return r < 0 ? -1 : 0;
}

int plat_lock(int fd, long off, long len, int exclusive)
{
	return range_lock(fd, off, len, exclusive ? F_WRLCK : F_RDLCK);
}

int plat_unlock(int fd, long off, long len)
{
	return range_lock(fd, off, len, F_UNLCK);
}

/* DOS wildcard match without regard to case; "X.*" also matches "X". */
static int wild_match(const char *p, const char *s)
{
	for (; *p; p++, s++) {
		if (*p == '*') {
			for (const char *t = s;; t++) {
				if (wild_match(p + 1, t))
					return 1;
				if (!*t)
					return 0;
			}
		}
		if (!*s)
			return strcmp(p, ".*") == 0;
		if (*p != '?' && tolower((unsigned char)*p) != tolower((unsigned char)*s))
			return 0;
	}
	return *s == 0;
}

static int regular(const char *path, long *size)
{
	struct stat st;
	if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
		return 0;
	if (size)
		*size = (long)st.st_size;
	return 1;
}

int plat_find(const char *dosspec, long *size)
{
	char path[4096];
	if (plat_map_path(dosspec, path, sizeof path) < 0)
		return 0;
	char *slash = strrchr(path, '/');
	const char *pat = slash ? slash + 1 : path;
	if (!strpbrk(pat, "*?"))
		return regular(path, size);
	char dir[4096];
	size_t dl = slash ? (size_t)(slash - path) + 1 : 0;
	memcpy(dir, path, dl);
	dir[dl] = 0;
	DIR *d = opendir(dl ? dir : ".");
	if (!d)
		return 0;
	int found = 0;
	while (struct dirent *e = readdir(d)) {
		if (e->d_name[0] == '.' || !wild_match(pat, e->d_name))
			continue;                           /* dot files are hidden */
		char full[4096 + 256];
		snprintf(full, sizeof full, "%s%s", dir, e->d_name);
		if (regular(full, size)) {
			found = 1;
			break;
		}
	}
	closedir(d);
	return found;
}
