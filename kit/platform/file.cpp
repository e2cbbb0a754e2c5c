/* file.cpp - DOS file services on a Linux file system: the open with a
 * sharing mode, whole reads and writes, record locks, the search by a DOS
 * wildcard, and a look at what a file is.  Paths are mapped by paths.cpp,
 * but for an open asked to take its path as written (PLAT_AS_WRITTEN).
 *
 * Sharing modes are whole-file flock(2) locks taken without blocking:
 * shared for deny-write, exclusive for deny-read-and-write, none for
 * deny-none.  Record locks are open-file-description locks, which every
 * program on the host that changes the node file honours; a record another
 * program holds is waited for in the kernel, as a held file is.
 *
 * Only regular files are opened: a FIFO or a device in the host tree would
 * hold the door in open(2) for ever, so every open is made without waiting
 * and anything else is refused.  A file opened to be written or created is
 * never reached through a symbolic link at its last name, so a link planted
 * beside the message files cannot send a notice elsewhere; directories on
 * the way may be links, as hosts link their data directories. */
#include "platform.h"
#include "dosopen.h"
#include "local.h"
#include "sys.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>

enum { PATH_LEN = 4096 };

static int open_flags(int access, int share)
{
	/* O_NONBLOCK: no effect on a regular file, and no wait in open(2) for
	 * anything else; O_NOCTTY: a door that has no controlling terminal
	 * never gains one through a file that names a terminal */
	int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
	if (access & DOS_RDWR)
		flags |= O_RDWR;
	else if (access & DOS_WRONLY)
		flags |= O_WRONLY;
	else
		flags |= O_RDONLY;
	if (access & DOS_CREAT)
		flags |= O_CREAT;
	if (access & DOS_APPEND)
		flags |= O_APPEND;
	/* what the kit creates, appends to or empties, and what it writes
	 * while it holds the file: its message files */
	int writes = access & (DOS_WRONLY | DOS_RDWR);
	if ((access & (DOS_CREAT | DOS_APPEND | DOS_TRUNC)) || (writes && share != SH_DENYNONE))
		flags |= O_NOFOLLOW;
	return flags;
}

/* The open is the probe of the path's forms: the first that opens is the
 * file, and only when none is there is one created. */
struct opening_t { int flags, fd; };

static int opens(const char *path, void *arg)
{
	opening_t *o = (opening_t *)arg;
	o->fd = plat_sys->open(path, o->flags & ~O_CREAT, 0666);
	if (o->fd >= 0)
		return 1;
	return errno == ENOENT ? 0 : -1;
}

/* the file opened or created, with *no_dir set when the create found no
 * directory to make it in */
static int open_or_create(const char *dospath, opening_t *o, int *no_dir)
{
	char path[PATH_LEN];
	*no_dir = 0;
	int r = find_path(dospath, path, sizeof path, opens, o);
	if (r != 0)
		return o->fd;
	if (!(o->flags & O_CREAT)) {
		errno = ENOENT;
		return -1;
	}
	o->fd = plat_sys->open(path, o->flags, 0666);
	*no_dir = o->fd < 0 && errno == ENOENT;
	if (o->fd >= 0)
		learn_created(dospath, path);
	return o->fd;
}

/* A file in a directory the host has moved since the session found it is
 * missed by the probes and cannot be created where the directory was: then
 * the path is found again and the open made once more. */
static int open_mapped(const char *dospath, int access, int share)
{
	opening_t o = { open_flags(access, share), -1 };
	int no_dir;
	int fd = open_or_create(dospath, &o, &no_dir);
	if (no_dir && forget_moved_dir(dospath))
		fd = open_or_create(dospath, &o, &no_dir);
	return fd;
}

static int refusal;                    /* of the last failed open: PLAT_ */

static int open_regular(const char *dospath, int access, int share)
{
	int flags = open_flags(access, share);
	int fd = (access & PLAT_AS_WRITTEN) ? plat_sys->open(dospath, flags, 0666)
	                                    : open_mapped(dospath, access, share);
	if (fd < 0) {
		/* a FIFO without a reader, a directory to write, a link where
		 * none may be */
		if (errno == ENXIO || errno == EISDIR)
			refusal = PLAT_NOT_REGULAR;
		else if (errno == ELOOP && (flags & O_NOFOLLOW))
			refusal = PLAT_LINK;
		return -1;
	}
	int kind = plat_sys->fkind(fd);
	if (kind != S_IFREG) {
		plat_sys->close(fd);
		refusal = PLAT_NOT_REGULAR;
		errno = kind == S_IFDIR ? EISDIR : ENXIO;
		return -1;
	}
	return fd;
}

int plat_refusal(void)
{
	return refusal;
}

/* the descriptors open with a sharing lock */
static int held[32];
static int held_count;

int plat_files_held(void)
{
	return held_count;
}

static void forget_held(int fd)
{
	for (int i = 0; i < held_count; i++)
		if (held[i] == fd) {
			held[i] = held[--held_count];
			return;
		}
}

int plat_open(const char *dospath, int access, int share, int *denied)
{
	return plat_open_waiting(dospath, access, share, denied, 0);
}

/* The sharing mode's lock, waited for until the timer tick until_tick (0:
 * not at all) when another program holds the file; the output goes out
 * first, as before any wait.  0 when had, -1 when not (errno EWOULDBLOCK
 * for the holder), and 1 when it was had on a file no longer at its path:
 * one that was removed, or replaced whole by a rename (fupdate), after it
 * was opened and before its lock was had, by a holder meanwhile or one
 * that let go just before.  Its lock is none: the file is opened anew. */
static int take_share(int fd, int op, uint32_t until_tick)
{
	int r;
	if (!until_tick) {
		r = plat_sys->share(fd, op);
	} else {
		plat_flush();
		int32_t ahead = (int32_t)(until_tick - plat_ticks());
		uint64_t until = tick_start(ticks_at(plat_mono_ns()) + (uint64_t)(ahead > 0 ? ahead : 0));
		r = plat_sys->share_wait(fd, op, until);
		term_signals();                /* a signal that cut the wait, acted on */
	}
	return r == 0 && plat_sys->unlinked(fd) ? 1 : r;
}

/* The open and its lock: the descriptor, or -1 with *denied set when
 * another program held the file to the end of the wait, and *moved when
 * the lock was had on a file no longer at its path. */
static int open_shared(const char *dospath, int access, int share, uint32_t until_tick,
                       int *denied, int *moved)
{
	*moved = 0;
	int fd = open_regular(dospath, access, share);
	if (fd < 0)
		return -1;
	int op = share == SH_DENYRW ? LOCK_EX : share == SH_DENYWR ? LOCK_SH : 0;
	int r = op ? take_share(fd, op, until_tick) : 0;
	if (r != 0) {
		int error = r > 0 ? EWOULDBLOCK : errno;
		*moved = r > 0;
		*denied = error == EWOULDBLOCK;
		plat_sys->close(fd);
		errno = error;
		return -1;
	}
	if ((access & DOS_TRUNC) && plat_sys->truncate(fd, 0) < 0) {
		plat_sys->close(fd);
		return -1;
	}
	if (op && held_count < (int)(sizeof held / sizeof *held))
		held[held_count++] = fd;
	return fd;
}

/* A file that went while it was waited for is opened again at once, in
 * the same wait: what is at the path now (nothing, another file, a file
 * that is no file to open) is what this open finds, and a caller that
 * counts its retries counts the wait once. */
int plat_open_waiting(const char *dospath, int access, int share, int *denied, uint32_t until_tick)
{
	*denied = 0;
	refusal = 0;
	term_std_fds();
	quiet_write_signals();
	int moved;
	int fd = open_shared(dospath, access, share, until_tick, denied, &moved);
	if (moved) {
		*denied = 0;
		fd = open_shared(dospath, access, share, until_tick, denied, &moved);
	}
	return fd;
}

int plat_close(int fd)
{
	forget_held(fd);
	return plat_sys->close(fd);
}

void files_reset(void)
{
	held_count = 0;
}

/* ---- Whole transfers: n bytes, or what there was ---- */

typedef long (*transfer_fn)(int fd, void *buf, size_t n, long off);

static long read_at(int fd, void *buf, size_t n, long)
{
	return plat_sys->read(fd, buf, n);
}

static long write_at(int fd, void *buf, size_t n, long)
{
	return plat_sys->write(fd, buf, n);
}

static long pread_at(int fd, void *buf, size_t n, long off)
{
	return plat_sys->pread(fd, buf, n, off);
}

static long pwrite_at(int fd, void *buf, size_t n, long off)
{
	return plat_sys->pwrite(fd, buf, n, off);
}

/* Repeats a transfer until n bytes or the end; a failure before any byte
 * is -1, after some their count. */
static long whole(transfer_fn fn, int fd, void *buf, size_t n, long off)
{
	size_t done = 0;
	while (done < n) {
		long r = fn(fd, (char *)buf + done, n - done, off + (long)done);
		if (r < 0)
			return done ? (long)done : -1;
		if (r == 0)
			break;
		done += (size_t)r;
	}
	return (long)done;
}

long plat_read(int fd, void *buf, size_t n)
{
	return whole(read_at, fd, buf, n, 0);
}

long plat_read_some(int fd, void *buf, size_t n)
{
	return plat_sys->read(fd, buf, n);
}

long plat_write(int fd, const void *buf, size_t n)
{
	long r = whole(write_at, fd, (void *)buf, n, 0);
	return r < 0 ? 0 : r;
}

long plat_pread(int fd, void *buf, size_t n, long off)
{
	long r = whole(pread_at, fd, buf, n, off);
	return r < 0 ? 0 : r;
}

long plat_pwrite(int fd, const void *buf, size_t n, long off)
{
	long r = whole(pwrite_at, fd, (void *)buf, n, off);
	return r < 0 ? 0 : r;
}

long plat_filelength(int fd)
{
	return plat_sys->size(fd);
}

int plat_truncate(int fd, long length)
{
	return plat_sys->truncate(fd, length);
}

int plat_sync(int fd)
{
	return plat_sys->sync(fd);
}

/* The new bytes go to a file of their own beside the old one, are forced
 * to the disk and renamed over it, so the file holds the old content or
 * the new whole, however the process ends meanwhile; the old one, held
 * alone until then, gives the new its permissions.  A program waiting for
 * the old file's lock opens the new one (plat_open_waiting looks again).
 * The new file's name is the old one's and ".pumo-new": nobody else holds
 * the old one meanwhile, so one left by a process killed before its rename
 * is nobody's, and is replaced. */
static int open_fresh(const char *fresh)
{
	const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
	int fd = plat_sys->open(fresh, flags, 0666);
	if (fd < 0 && errno == EEXIST && plat_sys->unlink(fresh) == 0)
		fd = plat_sys->open(fresh, flags, 0666);
	return fd;
}

int plat_replace(const char *dospath, int held, const void *bytes, size_t n)
{
	char path[PATH_LEN], fresh[PATH_LEN + 16];
	if (plat_map_path(dospath, path, sizeof path) < 0 || strlen(path) + 10 >= sizeof fresh)
		return -1;
	strcpy(fresh, path);
	strcat(fresh, ".pumo-new");
	int fd = open_fresh(fresh);
	if (fd < 0)
		return -1;
	long put = plat_write(fd, bytes, n);
	int ok = put == (long)n && plat_sys->copy_mode(held, fd) == 0 && plat_sys->sync(fd) == 0;
	int error = errno;
	plat_sys->close(fd);
	if (ok && plat_sys->rename(fresh, path) == 0)
		return 0;
	if (put == (long)n && ok)
		error = errno;
	plat_sys->unlink(fresh);
	errno = error;
	return -1;
}

int plat_unlink(const char *dospath)
{
	char path[PATH_LEN];
	if (plat_map_path(dospath, path, sizeof path) < 0)
		return -1;
	forget_path(dospath);
	return plat_sys->unlink(path);
}

int plat_lock(int fd, long off, long len, int exclusive)
{
	return plat_sys->range(fd, off, len, exclusive ? F_WRLCK : F_RDLCK) < 0 ? -1 : 0;
}

/* A record is waited for a millisecond at a time, a tenth of a second at
 * most in all (nodefile.cpp): unlike a file's wait, this one does not hand
 * the output over first. */
int plat_lock_waiting(int fd, long off, long len, int exclusive, unsigned wait_us)
{
	uint64_t until = plat_mono_ns() + (uint64_t)wait_us * 1000;
	if (plat_sys->range_wait(fd, off, len, exclusive ? F_WRLCK : F_RDLCK, until) == 0)
		return 0;
	term_signals();                    /* a signal that cut the wait, acted on */
	return -1;
}

int plat_unlock(int fd, long off, long len)
{
	return plat_sys->range(fd, off, len, F_UNLCK) < 0 ? -1 : 0;
}

/* ---- The search by a DOS wildcard ---- */

static int fold(int c)
{
	return tolower((unsigned char)c);
}

/* One part of a name, the base name or the extension, against the same
 * part of a pattern as DOS matches them: ? is any character, or none at the
 * end of the part; * is the rest of the part, and what follows it in the
 * pattern's part is not looked at. */
static int part_match(const char *p, size_t plen, const char *s, size_t slen)
{
	size_t j = 0;
	for (size_t i = 0; i < plen; i++) {
		if (p[i] == '*')
			return 1;
		if (j == slen) {
			if (p[i] != '?')
				return 0;
			continue;
		}
		if (p[i] != '?' && fold(p[i]) != fold(s[j]))
			return 0;
		j++;
	}
	return j == slen;
}

/* The pattern's extension starts after its first dot, a name's after its
 * last; a pattern without a dot asks for a name without an extension.
 * Without regard to case. */
static int dos_match(const char *pattern, const char *name)
{
	const char *pd = strchr(pattern, '.'), *nd = strrchr(name, '.');
	size_t pl = pd ? (size_t)(pd - pattern) : strlen(pattern);
	size_t nl = nd ? (size_t)(nd - name) : strlen(name);
	const char *pe = pd ? pd + 1 : "", *ne = nd ? nd + 1 : "";
	return part_match(pattern, pl, name, nl) && part_match(pe, strlen(pe), ne, strlen(ne));
}

struct find_t { const char *dir, *pattern; long *size; int found; };

/* Dot files are hidden, as DOS hides its hidden files from a search. */
static int regular_file(const char *dir, const char *name, long *size)
{
	char full[PATH_LEN];
	if (name[0] == '.' || strlen(dir) + strlen(name) + 1 > sizeof full)
		return 0;
	strcpy(full, dir);
	strcat(full, name);
	return plat_sys->stat(full, 1, size) == S_IFREG;
}

static int matching(const char *name, void *arg)
{
	find_t *f = (find_t *)arg;
	if (!dos_match(f->pattern, name) || !regular_file(f->dir, name, f->size))
		return 0;
	f->found = 1;
	return 1;
}

/* the probe of a name without wildcards: its kind and size */
struct looked_t { int kind; long size; };

static int looks(const char *path, void *arg)
{
	looked_t *l = (looked_t *)arg;
	l->kind = plat_sys->stat(path, 1, &l->size);
	return l->kind != 0;
}

/* the last name of a path, after its last slash or backslash */
static const char *last_name(const char *path)
{
	const char *name = path;
	for (const char *p = path; *p; p++)
		if (*p == '/' || *p == '\\')
			name = p + 1;
	return name;
}

int plat_find(const char *dosspec, long *size)
{
	char path[PATH_LEN];
	if (!strpbrk(last_name(dosspec), "*?")) {
		looked_t l = { 0, 0 };
		if (find_path(dosspec, path, sizeof path, looks, &l) <= 0 || l.kind != S_IFREG
		    || last_name(path)[0] == '.')
			return 0;
		if (size)
			*size = l.size;
		return 1;
	}
	if (plat_map_path(dosspec, path, sizeof path) < 0)
		return 0;
	const char *pat = last_name(path);
	char dir[PATH_LEN];
	size_t dl = (size_t)(pat - path);
	memcpy(dir, path, dl);
	dir[dl] = 0;
	find_t f = { dir, pat, size, 0 };
	plat_sys->scan(dl ? dir : ".", matching, &f);
	return f.found;
}

int plat_inspect(const char *path, fileinfo_t *info)
{
	return plat_sys->inspect(path, info);
}

unsigned plat_umask(void)
{
	return plat_sys->umask();
}
