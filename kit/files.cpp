/* files.cpp - the shared-file open and the kit's small string and file
 * helpers.  Every host file but the node file is opened through nopen, which
 * picks a sharing mode from the access asked for and rides out another
 * node's short hold of the file.  The message files are appended to and
 * taken whole here too, and their failures told in the texts each message
 * operation has always used. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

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

/* A refusal of the platform's own, said before the usual message: the
 * file is there but is no file to open, or is a link the kit will not
 * write through. */
void say_why_refused(const char *path)
{
	int why = plat_refusal();
	if (why == PLAT_NOT_REGULAR)
		bprintf("\a%s is not a regular file\r\n", path_text(path));
	else if (why == PLAT_LINK)
		bprintf("\a%s is a symbolic link: not written through\r\n", path_text(path));
}

/* The line is the message's own kind: a line of the kit's text for a
 * bprintf message, one written directly (its \n made CR LF by the
 * platform) for an oprintf or eprintf one, so that it stands where it
 * arose, and goes or is held back as the message does. */
void say_why_failed(int (*say)(const char *fmt, ...), const char *path, int error)
{
	if (plat_refusal() || error == EWOULDBLOCK)
		return;                         /* said already, or nopen's retries told of the holder */
	int saved = errno;
	if (say == bprintf)
		bprintf("\a%s: %s\r\n", path_text(path), strerror(error));
	else
		say("\a%s: %s\n", shown_path(path), strerror(error));
	errno = saved;
}

void say_open_failed(int (*say)(const char *fmt, ...), const char *path, int error, const char *fmt)
{
	say_why_failed(say, path, error);
	say(fmt, say == bprintf ? path_text(path) : shown_path(path));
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

void truncsp(char *str)
{
	char *tab = strchr(str, '\t');
	if (tab)
		*tab = 0;
	size_t n = strlen(str);
	while (n && (unsigned char)str[n - 1] <= 0x20)
		n--;
	str[n] = 0;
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

char *ultoac(uint32_t l, char *string)
{
	char digits[11];
	int nd = 0;
	do {
		digits[nd++] = (char)('0' + l % 10);
		l /= 10;
	} while (l);
	int len = nd + (nd - 1) / 3;
	string[len] = 0;
	for (int i = 0, o = len - 1; i < nd; i++) {
		if (i && i % 3 == 0)
			string[o--] = ',';
		string[o--] = digits[i];
	}
	return string;
}

uint32_t ahtoul(const char *str)
{
	uint32_t val = 0;
	for (; ; str++) {
		unsigned c = (unsigned char)*str | 0x20;
		if (c == 0x20)
			break;
		val = val * 16 + (c & 0x0f) + ((c & 0x40) ? 9 : 0);
	}
	return val;
}

/* ---- Whole message files ---- */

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
 * failure in *w: for a caller that shows nothing meanwhile. */
static char *read_all(int16_t fd, long *len, whole_t *w)
{
	*len = plat_filelength(fd);
	char *text = *len < 0 ? nullptr : (char *)malloc((size_t)*len + 1);
	if (!text) {
		*w = failure(WHOLE_NO_MEMORY, (unsigned long)(*len + 1));
		return nullptr;
	}
	long got = plat_read(fd, text, (size_t)*len);
	if (got != *len) {
		*w = failure(WHOLE_SHORT_READ, (unsigned long)*len);
		free(text);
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

static const struct { int operation, failed; const char *text; } failure_texts[] = {
	{ PUT_SHORT_MSG, WHOLE_NOT_OPENED,  "\aError opening/creating %s for creat/append access\r\n" },
	{ PUT_SHORT_MSG, WHOLE_NOT_WRITTEN, "\aError writing %lu bytes to %s\r\n" },
	{ GET_SHORT_MSG, WHOLE_NOT_OPENED,  "\aError opening %s for read/write access\r\n" },
	{ GET_SHORT_MSG, WHOLE_NO_MEMORY,   "\aError allocating %lu bytes of memory for %s\r\n" },
	{ GET_SHORT_MSG, WHOLE_SHORT_READ,  "\aError reading %lu bytes from %s\r\n" },
	{ PUT_NODE_MSG,  WHOLE_NOT_OPENED,  "Couldn't open %s for append\r\n" },
	{ PUT_NODE_MSG,  WHOLE_NOT_WRITTEN, "Error writing %lu bytes to %s\r\n" },
	{ GET_NODE_MSG,  WHOLE_NOT_OPENED,  "Couldn't open %s for read/write\r\n" },
	{ GET_NODE_MSG,  WHOLE_NO_MEMORY,   "Couldn't allocate %lu bytes for %s\r\n" },
	{ GET_NODE_MSG,  WHOLE_SHORT_READ,  "Couldn't read %lu bytes from %s\r\n" },
};

/* An open's text names the path alone; the others the byte count first. */
void whole_report(int operation, const char *path, const whole_t *w)
{
	int in_text = operation == PUT_SHORT_MSG || operation == GET_SHORT_MSG;
	int (*say)(const char *fmt, ...) = in_text ? bprintf : oprintf;
	for (const auto &t : failure_texts) {
		if (t.operation != operation || t.failed != w->failed)
			continue;
		if (w->failed == WHOLE_NOT_OPENED)
			say_open_failed(say, path, w->error, t.text);
		else
			say(t.text, w->count, in_text ? path_text(path) : shown_path(path));
		return;
	}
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
	whole_t w;
	char *text = read_all(fd, len, &w);
	nclose(fd);
	return text;
}

/* ---- DOS text-mode reading ---- */

struct textfile_t {
	int fd;
	int pos, len;
	int ended;          /* end of file, or the Ctrl-Z that ends the data */
	char buf[4096];
};

/* A door reads one text file at a time (its drop file, then its reason
 * list file), so two readers are kept here and loading a session asks
 * nothing of the heap; more at once come from it. */
static textfile_t readers[2];
static int8_t reader_used[2];

static textfile_t *new_reader(void)
{
	for (int i = 0; i < 2; i++)
		if (!reader_used[i]) {
			reader_used[i] = 1;
			memset(&readers[i], 0, sizeof readers[i]);
			return &readers[i];
		}
	return (textfile_t *)calloc(1, sizeof(textfile_t));
}

static void free_reader(textfile_t *tf)
{
	for (int i = 0; i < 2; i++)
		if (tf == &readers[i]) {
			reader_used[i] = 0;
			return;
		}
	free(tf);
}

/* a text file a session left open is closed, its reader free again */
void shared_files_reset(void)
{
	for (int i = 0; i < 2; i++)
		if (reader_used[i]) {
			plat_close(readers[i].fd);
			reader_used[i] = 0;
		}
}

textfile_t *topen(const char *path)
{
	int denied;
	int fd = plat_open(path, DOS_RDONLY, SH_DENYNONE, &denied);
	if (fd < 0) {
		int error = errno;              /* the open's reason, for the caller's message */
		say_why_refused(path);
		errno = error;
		return nullptr;
	}
	textfile_t *tf = new_reader();
	if (!tf) {
		plat_close(fd);
		return nullptr;
	}
	tf->fd = fd;
	return tf;
}

static int text_byte(textfile_t *tf)
{
	for (;;) {
		if (tf->ended)
			return -1;
		if (tf->pos == tf->len) {
			/* what there is: a drop file is read in one call, its end
			 * never asked for once its last line is in */
			long got = plat_read_some(tf->fd, tf->buf, sizeof tf->buf);
			if (got <= 0) {
				tf->ended = 1;
				return -1;
			}
			tf->pos = 0;
			tf->len = (int)got;
		}
		char c = tf->buf[tf->pos++];
		if (c == 0x1a) {
			tf->ended = 1;
			return -1;
		}
		if (c != '\r')
			return (unsigned char)c;
	}
}

char *tgets(char *buf, int size, textfile_t *tf)
{
	int n = 0;
	while (n < size - 1) {
		int c = text_byte(tf);
		if (c < 0)
			break;
		buf[n++] = (char)c;
		if (c == '\n')
			break;
	}
	if (size > 0)
		buf[n] = 0;
	return n ? buf : nullptr;
}

void tclose(textfile_t *tf)
{
	if (tf) {
		plat_close(tf->fd);
		free_reader(tf);
	}
}
