/* kitlocal.h - what the kit's own modules share and a door does not see. */
#ifndef PUMO_KITLOCAL_H
#define PUMO_KITLOCAL_H

#include "pumo.h"

/* ---- Key codes ----
 * A key is one byte: its character code, or for a key without one (the
 * keyboard service gives only its scan code) the control code of the Ctrl
 * key that does the same in the line editor, so Home comes as Ctrl-B
 * (keys.cpp maps the scan codes).  Cursor up shares its code with Ctrl-^,
 * which typed as a character is the node-message hot key; the key is not. */
enum {
	KEY_CTRL_A         = 0x01,   /* starts a typed attribute code */
	KEY_HOME           = 0x02,   /* Ctrl-B */
	KEY_CTRL_C         = 0x03,   /* abort */
	KEY_CTRL_D         = 0x04,
	KEY_END            = 0x05,   /* Ctrl-E */
	KEY_RIGHT          = 0x06,   /* Ctrl-F */
	KEY_BELL           = 0x07,   /* Ctrl-G */
	KEY_BACKSPACE      = 0x08,   /* Ctrl-H */
	KEY_TAB            = 0x09,
	KEY_ENTER          = 0x0d,   /* Ctrl-M, also cursor down */
	KEY_CTRL_N         = 0x0e,
	KEY_CTRL_P         = 0x10,   /* hot key: node messages */
	KEY_CTRL_R         = 0x12,
	KEY_CTRL_U         = 0x15,   /* hot key: who is on line */
	KEY_CTRL_V         = 0x16,
	KEY_CTRL_W         = 0x17,
	KEY_CTRL_X         = 0x18,
	KEY_CTRL_Y         = 0x19,
	KEY_ESC            = 0x1b,
	KEY_CTRL_BACKSLASH = 0x1c,
	KEY_LEFT           = 0x1d,   /* Ctrl-] */
	KEY_UP             = 0x1e,   /* cursor up */
	KEY_CTRL_CARET     = 0x1e,   /* Ctrl-^ typed: hot key as Ctrl-P */
	KEY_INSERT         = 0x1f,   /* Ctrl-_ */
	KEY_DELETE         = 0x7f    /* DEL */
};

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

/* output.cpp: a path as a message shows it.  shown_path is the kit's DOS
 * path as it is on this system (the file found, or the one that would be
 * created), so the operator can look for it; path_text is that path ready
 * for a bprintf text: its bytes come from the drop file and the command
 * line, so each Ctrl-A in it is doubled as the code A (which writes the
 * byte itself) and none of it is taken for a code.  One static buffer
 * each, cut at 1023 bytes as bprintf cuts its text. */
const char *shown_path(const char *dos);
const char *path_text(const char *dos);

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

/* attr.cpp: sets atr where the terminal's colour may not be curatr (raw
 * colour sequences went out past attr): the reset, then attr's sequences
 * from the normal colour, mapped for monochrome as attr maps them; nothing
 * without ANSI or while aborted, as attr */
void attr_afresh(int atr);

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

/* nodelist.cpp: whether who's online lists another node: in use, or in
 * use and hidden for a system operator */
int node_listed(const node_t *n);

/* files.cpp: message files taken whole.  append_whole appends text to
 * the file held alone and gives the open handle, or -1 when the file cannot
 * be opened, -2 when the write fell short (the piece is taken back).
 * read_whole reads an open file whole into heap memory, held for the exit
 * until plat_free, or gives NULL with the reason in *failure. */
enum { WHOLE_NO_MEMORY = 1, WHOLE_SHORT_READ = 2 };

/* files.cpp: nclose lets go of a file nopen gave.  While any file is held
 * under a sharing lock no pause prompt waits for a key, and a pause owed
 * meanwhile comes as the last is let go.  say_why_refused tells, before a
 * failed open's own message, that the platform refused the file: no
 * regular file, or a link it will not write through. */
void nclose(int16_t fd);
void say_why_refused(const char *path);

/* output.cpp: the pause a full screen owed while files were held */
void pause_if_owed(void);
int16_t append_whole(const char *path, const char *text);
char   *read_whole(int16_t fd, long *len, int *failure);

/* pumovars.cpp: a new session in the same process, for the tests and the
 * fuzz targets: every global of pumo.h's rows zero (pumo_ver kept), the
 * external program names given back, and each module's own state
 * forgotten by its reset below.  The platform's state is the platform's
 * reset's. */
void kit_reset_session(void);
/* output.cpp: no pause owed, the session not ending */
void output_reset(void);
/* files.cpp: the text files left open closed */
void shared_files_reset(void);
/* userindex.cpp: no names read ahead */
void userindex_reset(void);
/* keys.cpp: no hot key running, the hot keys' own functions back */
void keys_reset(void);

#endif
