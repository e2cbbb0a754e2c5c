/* deliver.h - the removal notice delivered, as the door delivers it and
 * quillet-notify delivers it for a script: the door's limits on what is
 * typed (capitalised by the kit's rule, capwords, as the prompts'
 * KM_CAPWORDS capitalises it), the notice composed whole (notice.h) and
 * appended to the uploader's message file with his nodes marked
 * (putsmsg_result), and the run's record for the log (log.h) filled in on
 * the way.  The reasons come from the reason list file as the menu reads
 * it (reasons.h).  The door's prompts, menu and animation stay the
 * door's. */
#ifndef QUILLET_DELIVER_H
#define QUILLET_DELIVER_H

#include "pumo.h"
#include "reasons.h"

#include <stdint.h>

/* the door's fields: at most so many characters are typed into each */
enum { FILE_NAME_LEN = 12, OWNER_LEN = 30, TITLE_LEN = 30, TEXT_LEN = 45 };

/* The notice for user (0: not found), composed whole, in heap memory for
 * notice_send; the run's record gets the uploader, the file, the reason's
 * title and his number.  NULL when he was not found (RUN_NOT_FOUND) or
 * there was no memory for it (RUN_NO_MEMORY). */
char *notice_prepare(uint16_t user, const char *owner, const char *file, const char *title,
                     const char *text);

/* The notice appended to the uploader's message file, his nodes marked,
 * and what was done in run.sent (RUN_DELIVERED); the notice is freed. */
void notice_send(char *notice);

/* User user's message file as it is on this system, in a static buffer */
const char *notice_file(uint16_t user);

#endif
