/* kitlocal.h - what the kit's own modules share and a door does not see. */
#ifndef PUMO_KITLOCAL_H
#define PUMO_KITLOCAL_H

#include "pumo.h"

/* the key codes (KEY_), shared with the keyboard decoder */
#include "platform/keycodes.h"

/* ---- The caller ---- */

/* a system operator (level 90 and up): no time limit, sees hidden and
 * anonymous users and sends to any node */
static inline int is_sysop(void)
{
	return user_level >= 90;
}

/* the caller's terminal takes ANSI sequences */
static inline int has_ansi(void)
{
	return user_misc & 1;
}

/* output.cpp: bytes from outside (a path, a drop file's line) as every
 * message of the kit shows them, on the caller's screen or on standard
 * output or error: a C0 byte or DEL in caret notation (^[ for ESC, ^A for
 * Ctrl-A, so that none of it acts on a terminal nor is taken for a code),
 * 0x80 to 0x9F as \xhh (a terminal of the system's may take them for C1
 * commands), the rest as it is; cut to fit buf. */
const char *visible_form(const char *s, char *buf, size_t size);
/* A path as a message shows it: the kit's DOS path as it is on this system
 * (pumo.h's hostpath: the file found, or the one that would be created),
 * so the operator can look for it, in visible form.  A static buffer, cut
 * at 1023 bytes as bprintf cuts its text. */
const char *path_text(const char *dos);

/* output.cpp: bputs of a text whose length the caller knows: len bytes,
 * s[len] a NUL (a file shown whole is not measured twice) */
void bputs_n(const char *s, size_t len);

/* attr.cpp: the colours back to normal at the run's end, on a terminal
 * of the operator's (the door's last bytes, so that the shell's prompt
 * after it is not in the menu's colours) */
void colours_back(void);

/* end.cpp: end_prepare makes the end hooks and the colour reset part of
 * every end (initdata, initview and atend call it); session_end is the
 * kit's own end of the session, exit code 0; end_reset forgets the hooks */
void end_prepare(void);
[[noreturn]] void session_end(int why);
void end_reset(void);

/* attr.cpp: for the writers, what a Ctrl-A code sends when it does no
 * more than change the colour: SGR sequences, put in o (SGR_MAX bytes at
 * most, and o takes SGR_MAX whatever they are), their bytes and their
 * count, and the attribute in force once they are sent (curatr is the
 * writer's to set, after the bytes); bytes is -1 for any other code, which
 * ctrl_a carries out */
enum { SGR_MAX = 22 };
struct colour_change_t { int8_t bytes; uint8_t sequences, after; };
void colour_code(char code, char *o, colour_change_t *c);

/* attr.cpp: sets atr where the terminal's colour may not be curatr (raw
 * colour sequences went out past attr): the reset, then attr's sequences
 * from the normal colour, mapped for monochrome as attr maps them; nothing
 * without ANSI or while aborted, as attr */
void attr_afresh(int atr);

/* output.cpp: set when the session ends on inactivity or time-up, so that
 * the parting words cannot stop at a pause prompt that would wait again */
extern int8_t kit_session_ending;

/* keys.cpp: 1 while the node-message hot key runs; the functions the two
 * hot keys run (nodemsg and whos_online(1); tests put stand-ins there) */
extern int kit_in_ctrl_p;
extern void (*kit_hot_ctrl_p)(void);
extern void (*kit_hot_ctrl_u)(void);
/* keys.cpp: the moment the caller's time is up, taken from the calendar
 * for starttime and timeleft as they stand (initdata, as it sets
 * starttime) and counted on the monotonic clock from then on */
void time_left_taken(void);

/* nodefile.cpp: sets or clears misc bits of one node with the locked read
 * and the write (0, or -1 with errno when the record could not be read, as
 * read_nodes tells it, or written); and whether a node has a user on line
 * for messaging (in use, hidden or not) */
int change_misc(uint8_t number, uint16_t bit, int set);
/* nodefile.cpp: with live node messages on, whether the node file was
 * written since the last look and this node's record now calls for
 * nodesync; nodefile_reset turns them off */
int nodesync_due(void);
void nodefile_reset(void);
int node_in_use(const node_t *n);
/* nodefile.cpp: nodes 1..count read at once, ok[i] set for each record
 * read; nothing is shown, and the caller shows node_read_error(), the
 * message of getnodedat, where a record could not be read.  errors, when
 * not null, gets each failed read's errno: EWOULDBLOCK for a record
 * another program held through every attempt, ENODATA for one the node
 * file does not hold. */
void read_nodes(node_t *nodes, uint8_t *ok, unsigned count, int *errors = nullptr);
void node_read_error(void);

/* userindex.cpp: the names of these users read in one open of the index,
 * for username to give until names_forget, so a list of the nodes opens
 * the index once and shows nothing while it holds it */
void names_prefetch(const uint16_t *users, unsigned count);
void names_forget(void);

/* nodelist.cpp: whether who's online lists another node: in use, or in
 * use and hidden for a system operator */
int node_listed(const node_t *n);

/* wholefile.cpp: message files taken whole.  Each gives its failure with the
 * errno of the call that failed, taken before anything after it could
 * change errno (nclose may show an owed pause prompt, which waits for a
 * key).
 *
 * append_whole appends text with one write to the file held alone
 * (created when missing), forces it to the disk, and leaves the file held
 * in .fd, for the caller to mark what it must and then let go with nclose;
 * a write that fell short or could not be forced to the disk is taken back
 * and the file let go (WHOLE_NOT_WRITTEN).
 *
 * take_whole reads a file whole under the exclusive open and empties it;
 * WHOLE_NOTHING, without an open, when it is missing or empty.  held, when
 * not NULL, is called with the file held alone: with 0 once it is had, and
 * with 1 when the read then failed, before the file is let go.  The bytes
 * come in .text with a NUL after them, held for the exit until plat_free. */
enum { WHOLE_DONE, WHOLE_NOTHING, WHOLE_NOT_OPENED, WHOLE_NOT_WRITTEN,
       WHOLE_NO_MEMORY, WHOLE_SHORT_READ };
struct whole_t {
	int     failed;             /* a WHOLE_ code */
	int     error;              /* errno of the failing call, else 0 */
	unsigned long count;        /* the bytes written, read or asked for */
	int16_t fd;                 /* append_whole: the file, still held */
	char   *text;               /* take_whole: the file's bytes */
};
whole_t append_whole(const char *path, const char *text);
whole_t take_whole(const char *path, void (*held)(int read_failed, void *arg), void *arg);

/* failures.cpp: whole_report tells such a failure as the operation always
 * has: the short messages' in the caller's text (bprintf, path_text), the
 * node messages' on standard output directly (oprintf, hostpath); a failed
 * open with the system's reason on the line before (say_why_failed). */
enum { PUT_SHORT_MSG, GET_SHORT_MSG, PUT_NODE_MSG, GET_NODE_MSG };
void whole_report(int operation, const char *path, const whole_t *w);

/* failures.cpp: say_why_refused tells, before a failed open's own message,
 * that the platform refused the file: no regular file, or a link it will
 * not write through (nopen and topen say it themselves, and say_why_failed
 * then adds nothing).  (nclose, which lets go of a file nopen gave, is a
 * door's too: pumo.h.) */
void say_why_refused(const char *path);
/* failures.cpp: say_why_failed, then fmt with the path as a message to
 * `to` (a SAY_ code) shows it */
void say_open_failed(int to, const char *path, int error, const char *fmt);

/* output.cpp: the pause a full screen owed while files were held */
void pause_if_owed(void);

/* initdata.cpp: the defaults every loader sets once the drop file is in
 * (starttime and the time limit taken, the colour, the idle limits, the
 * end sequence) */
void session_defaults(void);

/* dropforms.cpp: host_keeps_files is 1 when the host keeps the node file,
 * the user index and the message files, else 0, said on the caller's
 * screen the first time (say_no_host_files, which the hot keys say each
 * time); dropforms_reset forgets the host and that it was said */
int  host_keeps_files(void);
void say_no_host_files(void);
void dropforms_reset(void);

/* pumovars.cpp: a new session in the same process, for the tests and the
 * fuzz targets: every global of pumo.h's rows zero (pumo_ver kept), the
 * external program names given back, and each module's own state
 * forgotten by its reset below.  The platform's state is the platform's
 * reset's. */
void kit_reset_session(void);
/* output.cpp: no pause owed, the session not ending */
void output_reset(void);
/* textfile.cpp: the text files left open closed */
void shared_files_reset(void);
/* userindex.cpp: no names read ahead */
void userindex_reset(void);
/* doorlog.cpp: no log named */
void doorlog_reset(void);
/* keys.cpp: no hot key running, the hot keys' own functions back, the
 * time left not yet taken */
void keys_reset(void);

#endif
