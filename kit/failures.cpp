/* failures.cpp - what the kit tells of a file it could not use: why an
 * open failed, in the system's words, on the line before the operation's
 * own message, and the texts each message operation has always used for
 * its failures. */
#include "kitlocal.h"
#include "platform/platform.h"

#include <errno.h>
#include <string.h>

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

/* The writer of a message that goes to: the caller's text, or standard
 * output or standard error directly */
static int (*const writers[])(const char *fmt, ...) = { bprintf, oprintf, eprintf };


/* The line is the message's own kind: a line of the kit's text for a
 * message to the caller, one written directly (its \n made CR LF by the
 * platform) for one to standard output or error, so that it stands where
 * it arose, and goes or is held back as the message does. */
void say_why_failed(int to, const char *path, int error)
{
	if (plat_refusal() || error == EWOULDBLOCK)
		return;                         /* said already, or nopen's retries told of the holder */
	int saved = errno;
	writers[to](to == SAY_CALLER ? "\a%s: %s\r\n" : "\a%s: %s\n", path_text(path),
	            strerror(error));
	errno = saved;
}

void say_open_failed(int to, const char *path, int error, const char *fmt)
{
	say_why_failed(to, path, error);
	writers[to](fmt, path_text(path));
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
	int to = operation == PUT_SHORT_MSG || operation == GET_SHORT_MSG ? SAY_CALLER : SAY_STDOUT;
	for (const auto &t : failure_texts) {
		if (t.operation != operation || t.failed != w->failed)
			continue;
		if (w->failed == WHOLE_NOT_OPENED)
			say_open_failed(to, path, w->error, t.text);
		else
			writers[to](t.text, w->count, path_text(path));
		return;
	}
}
