/* kitlocal.h - what the kit's own modules share and a door does not see. */
#ifndef PUMO_KITLOCAL_H
#define PUMO_KITLOCAL_H

#include "pumo.h"

/* output.cpp: a file name ready for a bprintf text.  Its bytes come from
 * the drop file and the command line, so each Ctrl-A in it is doubled as
 * the code A (which writes the byte itself): the name goes out as it stands
 * and none of it is taken for a code.  One static buffer, cut at 1023
 * bytes as bprintf cuts its text. */
const char *as_text(const char *name);

/* mswait.cpp: the idle pause of key polling, mswait(0) that also ends the
 * moment a key arrives.  When until is not 0 it goes on to that calendar
 * second: nothing the poller checks can change before then. */
void mswait_idle(int32_t until);

/* output.cpp: set when the session ends on inactivity or time-up, so that
 * the parting words cannot stop at a pause prompt that would wait again */
extern int8_t session_ending;

/* keys.cpp: 1 while the node-message hot key runs; the functions the two
 * hot keys run (nodemsg and whos_online(1); tests put stand-ins there) */
extern int in_ctrl_p;
extern void (*hot_ctrl_p)(void);
extern void (*hot_ctrl_u)(void);

/* nodefile.cpp: sets or clears misc bits of one node with the locked read
 * and the write (0, or -1 when the record could not be read); and whether a
 * node has a user on line for messaging (in use, hidden or not) */
int change_misc(uint8_t number, uint16_t bit, int set);
int node_in_use(const node_t *n);
/* nodefile.cpp: nodes 1..count read at once, ok[i] set for each record
 * read; nothing is shown, and the caller shows node_read_error(), the
 * message of getnodedat, where a record could not be read */
void read_nodes(node_t *nodes, uint8_t *ok, unsigned count);
void node_read_error(void);

/* userindex.cpp: the names of these users read in one open of the index,
 * for username to give until names_forget, so a list of the nodes opens
 * the index once and shows nothing while it holds it */
void names_prefetch(const uint16_t *users, unsigned count);
void names_forget(void);

/* files.cpp: message files taken whole.  append_whole appends text to
 * the file held alone and gives the open handle, or -1 when the file cannot
 * be opened, -2 when the write fell short (the piece is taken back).
 * read_whole reads an open file whole into heap memory, held for the exit
 * until plat_free, or gives NULL with the reason in *failure. */
enum { WHOLE_NO_MEMORY = 1, WHOLE_SHORT_READ = 2 };
int16_t append_whole(const char *path, const char *text);
char   *read_whole(int16_t fd, long *len, int *failure);

#endif
