/* textfile.cpp - DOS text-mode reading, for the drop file and a door's own
 * text files: CR bytes are dropped, LF ends a line, Ctrl-Z ends the data. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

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
