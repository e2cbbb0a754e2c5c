/* log.h - the door's log: one line for every run that gets past start-up,
 * appended when the run ends, whichever way it ends: date and time, node,
 * operator, uploader, file, reason, and the result with its reason; and
 * the same line for every notice quillet-notify sends, with the command
 * and its Unix user for the operator.  The file is in a fixed place, the
 * host's data directory, unless the operator names another. */
#ifndef QUILLET_LOG_H
#define QUILLET_LOG_H

#include "pumo.h"

#include <stdint.h>
#include <stdio.h>

/* How the door ended the run.  Until it decides, the kit's end or a signal
 * is the result: a hang-up, inactivity, time-up, the node interrupted. */
enum {
	RUN_UNDECIDED,
	RUN_MENU_KEY,        /* a menu key other than a reason: key */
	RUN_EMPTY,           /* an empty entry at prompt */
	RUN_ABORTED,         /* Ctrl-C at prompt */
	RUN_NO_REASONS,      /* the reason list file reasons did not open: error */
	RUN_NO_MEMORY,       /* no memory for the notice */
	RUN_NOT_FOUND,
	RUN_DELIVERED,       /* putsmsg ran: sent tells */
	RUN_NOT_LOADED       /* the drop file was read, another file of the
	                      * session's not (loadfailure) */
};

/* the prompts an entry can end at */
enum { AT_FILE_NAME, AT_UPLOADER, AT_TITLE, AT_EXPLANATION };

/* What the line tells; the door fills it in as the run goes.  Strings are
 * the door's own buffers, read when the run ends; NULL reads as empty. */
struct run_t {
	const char *sender;   /* who sent the notice, as the system names him
	                       * (quillet-notify's Unix user); NULL: the
	                       * caller on the node, drop file line 1 */
	const char *owner;    /* the uploader as typed */
	const char *file;     /* the file name or file spec */
	const char *title;    /* the reason's title, once one was picked */
	uint16_t    user;     /* the uploader's user number, once found */
	int         end;      /* a RUN_ code */
	int         prompt;   /* RUN_EMPTY, RUN_ABORTED: an AT_ code */
	char        key;      /* RUN_MENU_KEY: the key as the menu took it */
	const char *reasons;  /* RUN_NO_REASONS: the kit path of the file */
	int         error;    /* RUN_NO_REASONS: errno of the open */
	smsg_result_t sent;   /* what putsmsg did, when end is RUN_DELIVERED */
	int         loaded;   /* the session is loaded (initdata returned) */
};
extern run_t run;

/* The log file's path in heap memory: QUILLET_LOG as written when it is
 * set, else quillet.log in the data directory as it is on the disk (the
 * session must be loaded); NULL when QUILLET_LOG is set but empty or
 * /dev/null, which turn the log off, or when there is no memory for the
 * path.  log_off tells the first two from the last. */
char *log_file_path(void);
int log_off(void);

/* Has the line written as the run ends (an end hook), however it ends,
 * once the drop file was read: before initdata, so that a run whose node
 * file cannot be opened is logged too.  The log file is picked as the run
 * ends. */
void log_begin(void);

/* The run's line written now to the log at path, for a program that ends
 * without the kit's end (quillet-notify); why and sig as an end hook's:
 * 0, or -1 with errno.  log_write_error words such a failure: what is at
 * path when it is no regular file, else the system's reason. */
int log_write(const char *path, int why, int sig);
const char *log_write_error(const char *path, int error);

/* What is at path when it is no regular file, in words for an operator
 * ("a character device, not a regular file", "a directory, not a file", "a
 * symbolic link to nothing"); NULL for a regular file or nothing there. */
const char *not_a_file(const fileinfo_t *fi);

/* The system's reason for error as the log words it: a file held by
 * another program past the retries is "held by another program".  A node
 * record's (smsg_result_t's unmarked_error): "its record is held by
 * another program", "the node file holds no record for it". */
const char *log_error_text(int error);
const char *node_error_text(int error);

/* The nodes a delivery left marked, as the log tells them: "node 2
 * marked", "nodes 2 4 marked", or "waiting" when none is.  A delivery
 * that left a node he may be on unmarked is "written", not "delivered",
 * and tells each such node, its reason and where the notice waits. */
void log_put_marks(FILE *f, const smsg_result_t *sent);

#endif
