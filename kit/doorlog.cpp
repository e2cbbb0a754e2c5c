/* doorlog.cpp - a door's log: one line a call, the date and time, the
 * node, who and the text, appended to the file the door names (or the
 * environment's PUMO_LOG).  Every node may write at once, so each line
 * goes out with one write while the door holds the file alone, under the
 * shared open's retries, never through a symbolic link: lines never mix
 * nor tear.  The operator reads the log with the tools of his own system,
 * so its path is taken as written, and the texts, code page 437, are
 * written in UTF-8 with every control byte as \xhh: a line stays one line
 * and nothing in it acts on the terminal that shows it. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static char *log_path;                 /* the door's own, as written */
static int log_named;                  /* pumo_logfile was called */

void pumo_logfile(const char *path)
{
	free(log_path);
	log_path = path && *path && strcmp(path, "/dev/null") ? strdup(path) : nullptr;
	log_named = 1;
}

/* the file lines go to, or NULL for none */
static const char *log_file(void)
{
	if (log_named)
		return log_path;
	const char *env = getenv("PUMO_LOG");
	return env && *env && strcmp(env, "/dev/null") ? env : nullptr;
}

/* n bytes of code page 437 text as the log writes them, at out (4 bytes a
 * byte at most): the bytes from 0x80 up in UTF-8, each control byte as
 * \xhh; gives the bytes written */
static size_t put_text(char *out, const char *s, size_t n)
{
	static const char hex[] = "0123456789abcdef";
	size_t o = 0;
	for (size_t i = 0; i < n; i++) {
		unsigned char c = (unsigned char)s[i];
		if (c >= 0x80) {
			o += cp437_put_utf8(c, out + o);
		} else if (c < 0x20 || c == 0x7f) {
			out[o++] = '\\';
			out[o++] = 'x';
			out[o++] = hex[c >> 4];
			out[o++] = hex[c & 15];
		} else {
			out[o++] = (char)c;
		}
	}
	return o;
}

/* The whole line in heap memory, or NULL with errno */
static char *compose(const char *who, const char *fmt, va_list ap)
{
	char *text = nullptr;
	int n = vasprintf(&text, fmt, ap);
	if (n < 0)
		return nullptr;
	char stamp[32] = "";
	time_t now = (time_t)plat_time();
	struct tm tm;
	if (localtime_r(&now, &tm))
		strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
	size_t w = strlen(who);
	char *line = (char *)malloc(64 + 4 * (w + (size_t)n));
	if (line) {
		size_t o = (size_t)sprintf(line, "%s node %u, ", stamp, node_num);
		o += put_text(line + o, who, w);
		line[o++] = ':';
		line[o++] = ' ';
		o += put_text(line + o, text, (size_t)n);
		line[o++] = '\n';
		line[o] = 0;
	}
	free(text);
	if (!line)
		errno = ENOMEM;
	return line;
}

static int log_line(const char *who, const char *fmt, va_list ap)
{
	const char *path = log_file();
	if (!path)
		return 0;
	char *line = compose(who ? who : user_name, fmt, ap);
	if (!line)
		return -1;
	int r = fappend_as_written(path, line);
	int error = errno;
	free(line);
	errno = error;
	return r ? -1 : 0;
}

int pumo_log(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int r = log_line(nullptr, fmt, ap);
	va_end(ap);
	return r;
}

int pumo_log_as(const char *who, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int r = log_line(who, fmt, ap);
	va_end(ap);
	return r;
}

void doorlog_reset(void)
{
	free(log_path);
	log_path = nullptr;
	log_named = 0;
}
