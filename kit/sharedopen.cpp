/* sharedopen.cpp - the open of the files the host shares, and what the
 * kit tells of a file.  Every host file but the node file is opened
 * through nopen, which picks a sharing mode from the access asked for and
 * rides out another node's short hold of the file; nclose lets it go. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>

enum { QUICK_RETRIES = 10, MAX_RETRIES = 50, COLLISION_REPORT = 26 };

/* A file opened with a sharing lock is one other nodes wait for, so the
 * kit never waits for a key while it holds one: the output does not stop at
 * the pause prompt meanwhile (output.cpp asks plat_files_held), and a screen
 * that filled is paused for once the last such file is let go. */
void nclose(int16_t fd)
{
	plat_close(fd);
	if (!plat_files_held())
		pause_if_owed();
}

int16_t nopen(const char *str, int16_t access)
{
	int share = (access & DOS_DENYNONE) ? SH_DENYNONE
	          : access == DOS_RDONLY ? SH_DENYWR : SH_DENYRW;
	int count = 0, denied = 0, fd;
	for (;;) {
		/* the retries after the quick ones each wait as mswait(50)
		 * would, to the next timer tick, but for the lock itself: the file
		 * is had as soon as its holder lets go */
		uint32_t until = count > QUICK_RETRIES ? plat_ticks() + 1 : 0;
		fd = plat_open_waiting(str, access & ~DOS_DENYNONE, share, &denied, until);
		if (fd >= 0 || !denied || count >= MAX_RETRIES)
			break;
		count++;
	}
	/* what is written next may reach a pause prompt, which waits: the
	 * caller is given the open's own reason in errno, not the wait's */
	int error = errno;
	if (fd < 0 && denied) {             /* every retry used up */
		bputs("\a\r\nNOPEN: ACCESS DENIED\r\n\a");
		errno = error;
		return -1;
	}
	/* a long wait is told of however it ended: the file may have gone or
	 * changed meanwhile, and then its refusal follows */
	if (count >= COLLISION_REPORT)
		bprintf("\r\nNOPEN COLLISION - File: %s Count: %d\r\n", path_text(str), count);
	if (fd < 0)
		say_why_refused(str);
	errno = error;
	return (int16_t)fd;
}

uint8_t fexist(const char *filespec)
{
	return (uint8_t)plat_find(filespec, nullptr);
}

int32_t flength(const char *filespec)
{
	long size;
	return plat_find(filespec, &size) ? (int32_t)size : -1;
}

int hostfile_info(const char *path, fileinfo_t *info)
{
	return plat_inspect(path, info);
}

unsigned creation_mask(void)
{
	return plat_umask();
}

int lockrange(int16_t fd, long off, long len, int exclusive)
{
	return plat_lock(fd, off, len, exclusive);
}

int unlockrange(int16_t fd, long off, long len)
{
	return plat_unlock(fd, off, len);
}
