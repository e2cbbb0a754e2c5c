/* deliver.cpp - the removal notice delivered: one way for the door and for
 * quillet-notify, so that a notice from a script has the door's bytes, its
 * locks, its node marks and its log line. */
#include "deliver.h"
#include "log.h"
#include "notice.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Composes the notice whole, whatever the lengths. */
static char *compose(const char *owner, const char *file, const char *title, const char *text)
{
	static const char fmt[] = NOTICE_FORMAT;
	size_t size = sizeof fmt + strlen(owner) + strlen(file) + strlen(title) + strlen(text);
	char *notice = (char *)malloc(size);
	if (notice)
		snprintf(notice, size, fmt, owner, file, title, text);
	return notice;
}

char *notice_prepare(uint16_t user, const char *owner, const char *file, const char *title,
                     const char *text)
{
	run.owner = owner;
	run.file = file;
	run.title = title;
	run.user = user;
	if (!user) {
		run.end = RUN_NOT_FOUND;
		return nullptr;
	}
	char *notice = compose(owner, file, title, text);
	if (!notice)
		run.end = RUN_NO_MEMORY;
	return notice;
}

const char *notice_file(uint16_t user)
{
	char dos[sizeof data_dir + 16];
	snprintf(dos, sizeof dos, "%sMSGS\\%4.4u.MSG", data_dir, user);
	return hostpath(dos);
}

void notice_send(char *notice)
{
	run.sent = putsmsg_result(run.user, notice);
	run.end = RUN_DELIVERED;
	free(notice);
}
