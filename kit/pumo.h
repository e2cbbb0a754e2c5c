/* pumo.h - the PUMO door kit: everything a door needs inside a multi-node
 * BBS host.  Session globals, the node record, the key and mode codes, and
 * every kit operation.  The one header a door includes.
 *
 * A door may be written in C (C99 or later) or in C++: the header is read
 * alike by both, and every operation and global has C linkage, so that
 * either links with the one library (built as C++, and needing nothing of
 * the C++ runtime).  What it declares is plain C therefore: no default
 * arguments, no references, no bool, and each struct a typedef of its own
 * name, as a C++ door names it. */
#ifndef PUMO_H
#define PUMO_H

#include <stddef.h>
#include <stdint.h>
/* The kit's pause (the pause prompt) shares its name with the system's
 * pause(2).  The system's header is read here first, so that it declares
 * its own under its own name, whichever order a door includes the two in;
 * from here on the name pause is the kit's (the symbol pumo_pause).  A door
 * that would wait for a signal uses sigsuspend. */
#include <unistd.h>
#define pause pumo_pause

/* Access values of nopen: DOS_RDONLY, DOS_WRONLY, DOS_RDWR, DOS_DENYNONE,
 * DOS_CREAT, DOS_TRUNC, DOS_APPEND (the platform's plat_open takes them too) */
#include "platform/dosopen.h"
/* fileinfo_t, what hostfile_info tells of a file, and its FILE_ kinds */
#include "platform/fileinfo.h"
/* utf8_state_t, a UTF-8 character utf8_take is reading */
#include "platform/utf8state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Node status record: one 15-byte little-endian record per node ---- */

#pragma pack(push, 1)
typedef struct node_t {
	uint8_t  status;     /* NODE_ codes */
	uint8_t  errors;     /* errors counted on the node */
	uint8_t  action;     /* ACTION_ codes, while in use */
	uint16_t useron;     /* user number of the caller on the node */
	uint16_t connection; /* bits per second, 0 for the local keyboard */
	uint16_t misc;       /* MISC_ bits */
	uint16_t aux;        /* argument of the status or action */
	uint32_t extaux;     /* carried unchanged */
} node_t;
#pragma pack(pop)
/* C99 has no static assertion: there an array of -1 bytes stops the build */
#if defined __cplusplus
static_assert(sizeof(node_t) == 15, "node_t must be 15 bytes");
#elif __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(node_t) == 15, "node_t must be 15 bytes");
#else
typedef char pumo_node_t_must_be_15_bytes[sizeof(node_t) == 15 ? 1 : -1];
#endif

enum {
	NODE_WAITING_FOR_CALL = 0,
	NODE_AT_LOGON_PROMPT  = 1,
	NODE_NEW_USER         = 2,
	NODE_IN_USE           = 3,
	NODE_IN_USE_HIDDEN    = 4,
	NODE_OFFLINE          = 5,
	NODE_NETWORKING       = 6,
	NODE_WAITING_FOR_ALL  = 7,
	NODE_RUNNING_EVENT    = 8,
	NODE_WAITING_FOR_NODE = 9
};

enum {
	ACTION_MAIN_MENU            = 0,
	ACTION_READING_MESSAGES     = 1,
	ACTION_READING_MAIL         = 2,
	ACTION_SENDING_MAIL         = 3,
	ACTION_READING_TEXT_FILES   = 4,
	ACTION_READING_SENT_MAIL    = 5,
	ACTION_POSTING_MESSAGE      = 6,
	ACTION_POSTING_AUTO_MESSAGE = 7,
	ACTION_EXTERNAL_PROGRAM     = 8,
	ACTION_CHANGING_DEFAULTS    = 9,
	ACTION_TRANSFER_MENU        = 10,
	ACTION_DOWNLOADING          = 11,
	ACTION_UPLOADING            = 12,
	ACTION_BIDIRECTIONAL        = 13,
	ACTION_LISTING_FILES        = 14,
	ACTION_LOGGING_ON           = 15,
	ACTION_LOCAL_CHAT           = 16,
	ACTION_MULTINODE_CHAT       = 17,
	ACTION_GURU_CHAT            = 18,
	ACTION_CHAT_SECTION         = 19,
	ACTION_SYSOP_ACTIVITIES     = 20,
	ACTION_QWK_TRANSFER         = 21,
	ACTION_PRIVATE_CHAT         = 22,
	ACTION_PAGING_NODE          = 23,
	ACTION_DEVICE_RETRIEVE      = 24
};

enum {
	MISC_ANONYMOUS      = 0x0001,
	MISC_MARK_L         = 0x0002,
	MISC_INTERRUPT      = 0x0004,
	MISC_SHORT_MSG      = 0x0008,
	MISC_DO_NOT_DISTURB = 0x0010,
	MISC_MARK_A         = 0x0020,
	MISC_MARK_U         = 0x0040,
	MISC_MARK_R         = 0x0080,
	MISC_MARK_E         = 0x0100,
	MISC_MARK_D         = 0x0200,
	MISC_NODE_MSG       = 0x0800
};

/* ---- The mode word of inkey, getkey and getstr ----
 * The idle bits are inkey's: an empty poll pauses to the next timer tick
 * unless KM_NOIDLE comes without KM_IDLEALWAYS.  getkey and getstr sleep
 * until a key or a limit whatever the mode. */

enum {
	KM_UPCASE     = 0x0001,
	KM_CAPWORDS   = 0x0002,
	KM_DIGITS     = 0x0004,
	KM_WORDWRAP   = 0x0008,
	KM_ATTRCODES  = 0x0010,
	KM_FIELD      = 0x0040,
	KM_PREFILL    = 0x0080,
	KM_EMPTYEXIT  = 0x0100,
	KM_NOEOL      = 0x0200,
	KM_LETTERS    = 0x0400,
	KM_CLEARFIRST = 0x0800,
	KM_IDLEALWAYS = 0x1000,
	KM_NOIDLE     = 0x2000
};

/* ---- Session globals ----
 * Everything the kit knows about the caller, the system, the node, the
 * clock, the output line and the keyboard, for the whole run.  Each global
 * is one row of the tables below, X(type, name, array bounds), the bounds
 * empty for a single value: the kit declares the globals here, defines them
 * and clears them for a new session from these rows alone, so a field added
 * is one row.  All start at zero. */

/* the caller */
#define PUMO_CALLER_GLOBALS(X)                                  \
	X(char,     user_name,     [45])                            \
	X(uint16_t, user_number,   )                                \
	X(int8_t,   user_level,    )                                \
	X(int8_t,   user_rows,     )                                \
	X(int8_t,   user_misc,     )     /* 0x01 ANSI, 0x02 colour */ \
	X(char,     user_sex,      )                                \
	X(uint32_t, user_cdt,      )                                \
	X(int32_t,  user_expire,   )                                \
	X(char,     user_realname, [26])                            \
	X(char,     user_zipcode,  [11])                            \
	X(char,     user_location, [31])                            \
	X(char,     user_address,  [31])                            \
	X(char,     user_phone,    [13])                            \
	X(char,     user_birth,    [9])                             \
	X(char,     user_rest,     [27])                            \
	X(char,     user_exempt,   [27])                            \
	X(char,     user_flags1,   [27])                            \
	X(char,     user_flags2,   [27])                            \
	X(char,     user_flags3,   [27])                            \
	X(char,     user_flags4,   [27])

/* the BBS system and this node; xtrn holds the total_xtrns names of the
 * host's external programs */
#define PUMO_SYSTEM_GLOBALS(X)                                  \
	X(char,     sys_name,      [41])                            \
	X(char,     sys_op,        [41])                            \
	X(char,     sys_guru,      [41])                            \
	X(uint8_t,  sys_nodes,     )                                \
	X(uint8_t,  node_num,      )                                \
	X(char,     node_dir,      [128])                           \
	X(char,     ctrl_dir,      [128])                           \
	X(char,     data_dir,      [128])                           \
	X(uint16_t, total_xtrns,   )                                \
	X(char **,  xtrn,          )                                \
	X(int16_t,  nodefile,      )                                \
	X(uint8_t,  name_len,      )                                \
	X(uint8_t,  lastnodemsg,   )

/* Carried only: read from the drop file, not used on Linux, where the
 * caller's stream is the line and carrier loss is seen on it.  msr is the
 * host's segment:offset address of its modem status word, kept as the
 * number the host gave; mswtyp is how the host would give its time slice
 * away, which sleeping does here. */
#define PUMO_CARRIED_GLOBALS(X)                                 \
	X(int8_t,   com_port,      )                                \
	X(uint32_t, com_rate,      )                                \
	X(uint16_t, com_irq,       )                                \
	X(uint16_t, com_base,      )                                \
	X(uint32_t, msr,           )                                \
	X(int8_t,   mdm_misc,      )                                \
	X(char,     mdm_init,      [64])                            \
	X(char,     mdm_spec,      [64])                            \
	X(char,     mdm_term,      [64])                            \
	X(char,     mdm_dial,      [64])                            \
	X(char,     mdm_offh,      [64])                            \
	X(char,     mdm_answ,      [64])                            \
	X(int16_t,  mswtyp,        )

/* timing */
#define PUMO_TIMING_GLOBALS(X)                                  \
	X(int32_t,  starttime,     )                                \
	X(uint16_t, timeleft,      )                                \
	X(uint16_t, sec_warn,      )                                \
	X(uint16_t, sec_timeout,   )

/* output state; slbuf and slatr keep the lines that hot keys cut into */
#define PUMO_OUTPUT_GLOBALS(X)                                  \
	X(uint8_t,  curatr,        )                                \
	X(int8_t,   lncntr,        )                                \
	X(int8_t,   tos,           )                                \
	X(int8_t,   mnehigh,       )                                \
	X(int8_t,   mnelow,        )                                \
	X(volatile int8_t, aborted, )   /* also set by the break handler */ \
	X(char,     lbuf,          [512])                           \
	X(int16_t,  lbuflen,       )                                \
	X(int8_t,   latr,          )                                \
	X(int8_t,   slcnt,         )                                \
	X(char,     slatr,         [4])                             \
	X(char,     slbuf,         [4][513])

/* input state */
#define PUMO_INPUT_GLOBALS(X)                                   \
	X(char,     keybuf,        [256])                           \
	X(int16_t,  keybufbot,     )                                \
	X(int16_t,  keybuftop,     )                                \
	X(char,     wordwrap,      [81])

#define PUMO_GLOBALS(X)                                         \
	PUMO_CALLER_GLOBALS(X) PUMO_SYSTEM_GLOBALS(X)               \
	PUMO_CARRIED_GLOBALS(X) PUMO_TIMING_GLOBALS(X)              \
	PUMO_OUTPUT_GLOBALS(X) PUMO_INPUT_GLOBALS(X)

#define PUMO_DECLARE(type, name, bounds) extern type name bounds;
PUMO_GLOBALS(PUMO_DECLARE)
#undef PUMO_DECLARE

/* the kit's version, as the build gives it (kit/CMakeLists.txt); no row,
 * so a new session keeps it */
extern const char *pumo_ver;

/* ---- Operations ---- */

/* session loading (initdata.cpp).  setnodedir puts the host's node
 * directory (VELMNODE) into node_dir, adding a backslash unless it already
 * ends in a slash or backslash: 0, or -1 when it does not fit (at most
 * sizeof node_dir - 2 characters besides the separator; node_dir is then
 * left alone).  initdata is a door's start-up.  initview loads what a
 * program that only looks at a node needs: the drop file as initdata reads
 * it, NODE.DAB opened for reading only, the user index's name width; it
 * leaves INTRVELM.DAT alone, sets no defaults and changes no file.
 *
 * Their steps, for a program that goes on where a step fails: readdrop
 * reads the drop file into the session as initdata does and nothing more,
 * and gives the number of lines it read (at most 44 + total_xtrns; fewer
 * when the file ends early; a line that spilled counts as two), or -1 when
 * it could not be opened; a directory too long to use still ends the
 * program, as in the loaders.  namewidth sets name_len as the loaders
 * probe it from the user index: 0, or -1 when the index could not be
 * opened.  Neither says anything but what topen and nopen say of a refused
 * or held file.  dropcheck tells whether the drop file readdrop read names
 * a node of the host (line 8 from 1 to line 7's count, at most 255): 0,
 * or -1 with the reason in why (size bytes), such as "line 8 gives node
 * 257, not one of the 4 nodes of line 7".  The loaders refuse such a drop
 * file with "Can't use PATH: REASON" and exit code 1 before anything of
 * the host is touched. */
int      setnodedir(const char *dir);
void     initdata(void);
void     initview(void);
int      readdrop(void);
int      dropcheck(char *why, size_t size);
int      namewidth(void);
/* initdata_from loads the session from the drop file at path (a path of
 * this system, as the host gives it), of whichever kind the host writes:
 * XTRN.DAT (node_dir is then its directory, and the rest is initdata),
 * DOOR32.SYS, DOOR.SYS or DORINFOx.DEF, told by the file's name, or by its
 * shape for a file of another name.  A file that is none of them, or a
 * line missing or out of its range, ends the program with "Can't use PATH:
 * REASON" and exit code 1.  dropkind tells the kind a file's name gives
 * (DROP_NONE for another name), without looking at the file.  host_files
 * tells whether the host keeps the node file, the user index and the
 * message files (an XTRN.DAT host does, the others do not): without them
 * the operations on those say so once and give their neutral values. */
enum { DROP_NONE, DROP_XTRN, DROP_DOOR32, DROP_DOORSYS, DROP_DORINFO };
void     initdata_from(const char *path);
int      dropkind(const char *path);
int      host_files(void);
/* loadfailure: what kept initdata or initview from loading the session
 * once the drop file was read and accepted (INTRVELM.DAT, NODE.DAB or the
 * user index could not be opened), for an end hook that records the run:
 * "PATH: REASON", with the file as it is on this system; NULL when the
 * load did not fail there (a drop file that could not be read, or was
 * refused, leaves it NULL too: the session never was). */
const char *loadfailure(void);

/* shared file open and helpers (sharedopen.cpp, wholefile.cpp,
 * strings.cpp).  nopen opens a file the host
 * shares (access: the DOS_ codes) under a whole-file lock, shared for
 * DOS_RDONLY alone, none with DOS_DENYNONE, else exclusive, riding out
 * another program's short hold: the descriptor, or -1 and errno (a file
 * held too long or refused is told on the screen too).  nclose lets go of
 * it, never close(2): while a file is held no pause prompt waits for a key
 * (other nodes wait for the file), and the pause a full screen owed
 * meanwhile comes as the last is let go. */
int16_t  nopen(const char *str, int16_t access);
void     nclose(int16_t fd);
void     truncsp(char *str);
uint8_t  fexist(const char *filespec);
int32_t  flength(const char *filespec);
/* fappend appends text to a shared file with one write while it holds the
 * file alone (nopen, created when missing): 0, or -1 when the file could not
 * be opened, -2 when the write fell short (the piece is taken back); errno
 * then tells why.  fpeek reads a shared file whole while it holds it shared
 * (nopen, read only), changing nothing: the bytes with a NUL after them in
 * memory for free(), and their number in *len, or NULL.
 * fappend_as_written is fappend for a path of the system's own, such as
 * one the operator names: opened as written, with no backslash mapping and
 * no search for another case. */
int      fappend(const char *path, const char *text);
int      fappend_as_written(const char *path, const char *text);
char    *fpeek(const char *path, long *len);
/* fupdate changes a shared file whole: it holds the file alone (nopen,
 * created when missing), hands fn its whole content (len bytes, a NUL
 * after them), and writes what fn gives back (heap memory the kit frees,
 * newlen bytes) in its place; fn gives NULL to leave the file as it is.
 * The new content replaces the old whole or not at all, also when the door
 * is killed midway: it goes to a file of its own beside the old one
 * (NAME.pumo-new), is forced to the disk and renamed over it while the old
 * one is held, and a node waiting for the file then opens the new one.  0,
 * 1 when fn left the file alone, or -1 with errno (the file as it was). */
typedef char *(*fupdate_fn)(const char *text, long len, long *newlen, void *arg);
int      fupdate(const char *path, fupdate_fn fn, void *arg);
/* hostfile_info tells what is at path, a path of this system taken as it
 * is (hostpath gives a kit path so), and what this process may do with it:
 * 0, or -1 with errno when nothing is there or it cannot be looked at.
 * creation_mask is the process's umask, read and left as it is.  lockrange
 * takes a byte-range lock of a file nopen gave (a read lock, or a write
 * lock when exclusive), never waiting: 0, or -1 with errno (EAGAIN or
 * EACCES when another program holds an overlapping lock); unlockrange lets
 * it go. */
int      hostfile_info(const char *path, fileinfo_t *info);
unsigned creation_mask(void);
int      lockrange(int16_t fd, long off, long len, int exclusive);
int      unlockrange(int16_t fd, long off, long len);
char    *ultoac(uint32_t l, char *string);
uint32_t ahtoul(const char *str);
/* code page 437 in UTF-8: the text of byte 0x80 + i (the bytes below are
 * ASCII as they stand), the table the kit writes a UTF-8 caller's line
 * with (PUMO_CHARSET), for a program that shows the kit's texts on a
 * UTF-8 terminal of its own.  cp437_put_utf8 writes the UTF-8 text of
 * byte c into out (three bytes at most) and gives their number.
 * utf8_take reads UTF-8 a byte at a time, as the kit reads a UTF-8
 * caller's keys: the code page 437 byte of a character once it is whole,
 * -1 meanwhile and for one the code page has none for or a broken
 * sequence.  The character begun is kept in *state between calls: one
 * state for each stream of bytes read, all zero at its start. */
extern const char *const cp437_utf8[128];
size_t   cp437_put_utf8(unsigned char c, char *out);
int      utf8_take(utf8_state_t *state, unsigned char b);

/* DOS text-mode reading, for the drop file and the door's own text files:
 * CR bytes are dropped, LF ends a line, Ctrl-Z ends the data.  topen gives
 * NULL, with errno telling why, when the file cannot be opened. */
typedef struct textfile_t textfile_t;
textfile_t *topen(const char *path);
char    *tgets(char *buf, int size, textfile_t *tf);   /* as fgets */
void     tclose(textfile_t *tf);

/* character output and paging (output.cpp) */
void     outchar(char ch);
void     bputs(const char *str);
void     rputs(const char *str);
int      bprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int      rprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int      bstrlen(const char *str);
void     center(const char *str);
void     cls(void);
/* messages that go to standard output directly, past the kit's codes and
 * line accounting (start-up and node-message errors), or to standard
 * error; stderr_is_caller tells whether standard error is the caller's
 * line itself (one terminal for both), so that a door that tells a
 * failure on standard error and to the caller tells it once there */
int      oprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int      eprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int      stderr_is_caller(void);
/* A kit path (DOS-style, as nopen takes it) as it is on this system: the
 * file found, or the one that would be created, in a static buffer; as
 * written when it is too long to look for.  The kit's own messages name
 * files so, for the operator to find them. */
const char *hostpath(const char *dospath);
/* Why an open of path failed, on its own line before the message about it,
 * as the kit's own messages say it: "\aPATH: REASON", the system's reason
 * for error (errno as the open left it), where that message goes (to):
 * SAY_CALLER in the caller's text (as bprintf writes, the line ending CR
 * LF), SAY_STDOUT or SAY_STDERR directly (as oprintf and eprintf write).
 * Nothing when the kit has said why already: the file is no regular file
 * or a link not written through (the refusal's line), or another program
 * held it past nopen's retries (NOPEN: ACCESS DENIED).  errno is kept. */
enum { SAY_CALLER, SAY_STDOUT, SAY_STDERR };
void     say_why_failed(int to, const char *path, int error);

/* attribute codes (attr.cpp) */
void     ctrl_a(char x);
void     attr(int atr);
char     stripattr(char *strin);

/* pause, prompts and file display (prompts.cpp).  The kit's pause is not
 * the system's pause(2): see the top of this header. */
void     pause(void);
char     yesno(const char *str);
char     noyes(const char *str);
void     mnemonics(const char *str);
void     printfile(char *str);

/* key acquisition (keys.cpp).  timeleft_secs gives the seconds the
 * caller has left by the rule checktimeleft ends his time by (timeleft
 * from starttime, counted on the monotonic clock), or -1 when he has no
 * limit (a level of 90 and up, or the exemption T). */
char     inkey(int mode);
void     ungetkey(char ch);
char     getkey(int mode);
void     checkline(void);
void     checktimeleft(void);
long     timeleft_secs(void);
int      cbreakh(void);

/* line editor (getstr.cpp).  capwords capitalises str in place as getstr
 * capitalises what is typed with KM_CAPWORDS, for a text that comes
 * another way (a program's argument, a file). */
int      getstr(char *strout, int maxlen, int mode);
void     redrwstr(char *strin, int i, int l, char mode);
void     capwords(char *str);

/* restricted key and number input (getkeys.cpp) */
int      getkeys(char *str, int max);
int      getnum(int max);

/* node status file (nodefile.cpp) */
/* getnodedat gives 0, or -1 when the record could not be read (the
 * message is shown); callers then leave the record alone */
int      getnodedat(uint8_t number, node_t *node, uint8_t lockit);
void     putnodedat(uint8_t number, node_t node);
void     nodesync(void);
/* nodesync_live(1): while a key is waited for, a write of the node file
 * wakes the wait, and when this node's record then calls for it the kit
 * runs nodesync as a hot key runs its function (the messages shown, the
 * interrupted line written again after); a message already waiting when
 * it is turned on shows at the first wait.  Off (0) by default, when a
 * door shows messages only where it polls.  No wake-up while nothing
 * writes the file.  0, or -1 when the node file cannot be watched (then
 * off). */
int      nodesync_live(int on);

/* node status display (nodelist.cpp) */
void     printnodedat(uint8_t number, node_t node);
int16_t  whos_online(uint8_t listself);

/* user short messages (smsg.cpp) */
void     putsmsg(uint16_t usernumber, const char *strin);
void     getsmsg(uint16_t usernumber);
/* putsmsg_result is putsmsg telling what it did, for a door that keeps a
 * record of it: whether the text was appended and forced to the disk, the
 * system's error number (errno) of the failure when it was not, the nodes
 * that carry the user's mark afterwards, in ascending order, marked by
 * this call or already marked before it, and the nodes he may be on that
 * carry none: a record that could not be read (another program held it
 * through every retry, EWOULDBLOCK, or the node file holds none, ENODATA),
 * so that whether he is there is not known, or one that could not be
 * written.  The text is delivered whole when failed is SMSG_APPENDED; he
 * is told at once on every node he is on when unmarked is 0 too. */
enum { SMSG_APPENDED = 0, SMSG_NOT_OPENED = 1, SMSG_NOT_WRITTEN = 2 };
typedef struct smsg_result_t {
	int     failed;          /* an SMSG_ code */
	int     error;           /* errno of the failure, else 0 */
	uint8_t nodes;           /* how many numbers node holds */
	uint8_t node[255];
	uint8_t unmarked;        /* how many numbers unmarked_node holds */
	uint8_t unmarked_node[255];
	int     unmarked_error[255];  /* errno of each */
} smsg_result_t;
smsg_result_t putsmsg_result(uint16_t usernumber, const char *strin);

/* node messages (nmsg.cpp) */
void     putnmsg(int16_t num, const char *strin);
void     getnmsg(void);
void     nodemsg(void);

/* user name index (userindex.cpp) */
char    *username(uint16_t usernumber);
uint16_t usernumber(const char *username);

/* millisecond wait (mswait.cpp) */
void     mswait(int ms);

/* a door's log (doorlog.cpp).  pumo_logfile names the file a door's log
 * lines go to, a path of the system's taken as written (NULL, "" or
 * "/dev/null": no log); until a door names one, the environment's PUMO_LOG
 * does, likewise.  pumo_log appends one line: the date and time, the node
 * (node_num), the caller (user_name) and the text made with fmt, as
 * "2027-01-03 18:22:10 node 2, Modem Mouse: TEXT", the code page 437 of the
 * name and the text in UTF-8 and every control byte as \xhh; pumo_log_as
 * names who in the caller's place.  The line goes out with one write while
 * the door holds the file alone (nopen's retries; created when missing,
 * never written through a symbolic link), so lines from every node at once
 * never mix.  0, also when there is no log; -1 with errno when the line
 * could not be written (the kit shows only what nopen shows of a held or
 * refused file). */
void     pumo_logfile(const char *path);
int      pumo_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int      pumo_log_as(const char *who, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* The end of a run (end.cpp).  However a run ends (main returns, the door
 * calls exit, or the kit ends it) the end hooks run once, in the order they
 * were registered, before the colours are put back to normal, the last
 * output goes out and the terminal gets its settings back.  why tells how
 * the run ended; sig is the signal for END_SIGNAL, else 0.  A hook may
 * write (no pause prompt waits any more) and open files; it must not wait
 * for a key.  atend gives 0, or -1 when 8 hooks are registered already. */
enum {
	END_EXIT,            /* the door returned from main or called exit */
	END_HANGUP,          /* the caller's line was lost */
	END_INACTIVE,        /* no key for sec_timeout seconds */
	END_TIME_UP,         /* the caller's time ran out */
	END_INTERRUPTED,     /* the host set the node's interrupt flag */
	END_SIGNAL           /* a signal that ends the process */
};
typedef void (*end_hook_t)(int why, int sig);
int      atend(end_hook_t hook);

#ifdef __cplusplus
}
#endif

#endif
