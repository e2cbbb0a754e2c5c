/* log.h - the door's log: one line for every run that gets past start-up,
 * appended to a file the operator chooses when the run ends, whichever way
 * it ends: date and time, node, operator, uploader, file, reason, result. */
#ifndef QUILLET_LOG_H
#define QUILLET_LOG_H

#include "pumo.h"

#include <stdint.h>

/* how a run ended */
enum { RUN_NO_NOTICE, RUN_NOT_FOUND, RUN_DELIVERED /* putsmsg ran: sent tells */ };

/* What the line tells; the door fills it in as the run goes.  Strings are
 * the door's own buffers, read when the run ends; NULL reads as empty. */
struct run_t {
	const char *owner;    /* the uploader as typed */
	const char *file;     /* the file name or file spec */
	const char *title;    /* the reason's title, once one was picked */
	uint16_t    user;     /* the uploader's user number, once found */
	int         end;      /* a RUN_ code */
	smsg_result_t sent;   /* what putsmsg did, when end is RUN_DELIVERED */
};
extern run_t run;

/* Picks the log file: QUILLET_LOG when set (empty: no log), else
 * quillet.log in the directory of the reason list file.  The line is then
 * written as the run ends (an end hook), however it ends. */
void log_begin(const char *reasons);

#endif
