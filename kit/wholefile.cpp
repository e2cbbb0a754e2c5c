/* wholefile.cpp - files taken whole under the shared open: a text appended
 * with one write (a message, a log line) and a file read whole and
 * emptied, each failure kept with the errno of the call that failed, for
 * the message operations and the doors' own files. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* Each failure keeps the errno of the call that failed: what follows it
 * (taking a piece back, nclose with its owed pause prompt, a message)
 * may change errno before the caller looks. */
static whole_t failure(int failed, unsigned long count)
{
	whole_t w = {};
	w.failed = failed;
	w.error = errno;
	w.count = count;
	w.fd = -1;
	return w;
}

enum { APPEND_ACCESS = DOS_WRONLY | DOS_CREAT | DOS_APPEND };

/* append_whole, for a path opened with these access bits; durable, the
 * text is on the disk before the file is let go (a message), else it may
 * wait in the system's cache (a log line) */
static whole_t append_opened(const char *path, int16_t access, const char *text, int durable)
{
	size_t len = strlen(text);
	int16_t fd = nopen(path, access);
	if (fd < 0)
		return failure(WHOLE_NOT_OPENED, len);
	long before = plat_filelength(fd);
	if (plat_write(fd, text, len) != (long)len || (durable && plat_sync(fd) < 0)) {
		whole_t w = failure(WHOLE_NOT_WRITTEN, len);
		/* the disk is full or failed: take the piece back, so no half
		 * message is shown and none is told delivered that may be lost */
		if (before >= 0)
			plat_truncate(fd, before);
		nclose(fd);
		return w;
	}
	whole_t w = {};
	w.count = len;
	w.fd = fd;
	return w;
}

whole_t append_whole(const char *path, const char *text)
{
	return append_opened(path, APPEND_ACCESS, text, 1);
}

/* The file's bytes in heap memory with a NUL after them, or NULL with the
 * failure in *w (when w is not NULL) and errno: for a caller that shows
 * nothing meanwhile. */
static char *read_all(int16_t fd, long *len, whole_t *w)
{
	*len = plat_filelength(fd);
	char *text = *len < 0 ? nullptr : (char *)malloc((size_t)*len + 1);
	if (!text) {
		if (w)
			*w = failure(WHOLE_NO_MEMORY, (unsigned long)(*len + 1));
		return nullptr;
	}
	long got = plat_read(fd, text, (size_t)*len);
	if (got != *len) {
		if (w)
			*w = failure(WHOLE_SHORT_READ, (unsigned long)*len);
		int error = errno;
		free(text);
		errno = error;
		return nullptr;
	}
	text[got] = 0;
	return text;
}

whole_t take_whole(const char *path, void (*held)(int read_failed, void *arg), void *arg)
{
	whole_t w = {};
	w.fd = -1;
	if (flength(path) < 1) {
		w.failed = WHOLE_NOTHING;
		return w;
	}
	int16_t fd = nopen(path, DOS_RDWR);
	if (fd < 0)
		return failure(WHOLE_NOT_OPENED, 0);
	if (held)
		held(0, arg);
	long len;
	char *text = read_all(fd, &len, &w);
	if (!text) {
		if (held)
			held(1, arg);
		nclose(fd);
		return w;
	}
	/* held for the exit: the caller shows it, and the output may end the run */
	w.text = (char *)plat_hold(text);
	w.count = (unsigned long)len;
	plat_truncate(fd, 0);
	nclose(fd);
	return w;
}

static int append_told(const char *path, int16_t access, const char *text)
{
	whole_t w = append_opened(path, access, text, 0);
	if (w.failed) {
		errno = w.error;
		return w.failed == WHOLE_NOT_OPENED ? -1 : -2;
	}
	nclose(w.fd);
	return 0;
}

int fappend(const char *path, const char *text)
{
	return append_told(path, APPEND_ACCESS, text);
}

int fappend_as_written(const char *path, const char *text)
{
	return append_told(path, APPEND_ACCESS | PLAT_AS_WRITTEN, text);
}

char *fpeek(const char *path, long *len)
{
	int16_t fd = nopen(path, DOS_RDONLY);
	if (fd < 0)
		return nullptr;
	char *text = read_all(fd, len, nullptr);
	int error = errno;
	nclose(fd);                        /* may show an owed pause prompt */
	errno = error;
	return text;
}

int fupdate(const char *path, fupdate_fn fn, void *arg)
{
	int16_t fd = nopen(path, DOS_RDWR | DOS_CREAT);
	if (fd < 0)
		return -1;
	long len, newlen = 0;
	char *text = read_all(fd, &len, nullptr);
	char *made = text ? fn(text, len, &newlen, arg) : nullptr;
	int r = !text ? -1 : !made ? 1 : newlen < 0 ? (errno = EINVAL, -1)
	      : plat_replace(path, fd, made, (size_t)newlen);
	int error = errno;
	if (made != text)
		free(made);
	free(text);
	nclose(fd);                        /* may show an owed pause prompt */
	errno = error;
	return r;
}
