/* waiting.h - what waits on a host for its users, found and shown as the
 * host's tools show it: the message files of the message directory, the
 * marks of the node records, and each text in a form that cannot act on
 * the terminal it is shown on.  quillet-pending and pumo-host share it, so
 * the operator and the door author see a text alike.
 *
 * Everything is read with the kit's readers and their shared locks, after
 * the node is loaded (setnodedir, initview); nothing is changed.  The
 * kit's own messages are held back while a tool reads: a tool says what
 * went wrong itself, on standard error, with the path and the reason. */
#ifndef QUILLET_WAITING_H
#define QUILLET_WAITING_H

#include "pumo.h"
#include "visible.h"

#include <stddef.h>

#include <string>
#include <vector>

/* ---- Showing (shown.cpp) ---- */

extern const char *view_program;  /* names the tool in its errors */
extern int view_terminal;         /* standard output is a terminal */

/* Looks at the locale (visible_begin) and at standard output. */
void view_begin(void);
/* Once the node is loaded (initview reads the caller's terminal type from
 * the drop file): sets the kit's session for showing on this terminal, the
 * whole text at once with no pause at a full screen, in colour where TERM
 * allows it. */
void view_session(void);
/* The tool's own text, what it names in visible form (visible.h).  On a
 * terminal it goes through the kit, whose line ends are CR LF there;
 * anywhere else through stdio, with LF line ends. */
void view_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* "PROGRAM: " and the text, on standard error, in order with the output */
void view_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* A message file's text as its user will see it: the colour codes carried
 * out on a terminal (and left out elsewhere), every other byte that would
 * act shown visibly; the normal colours again after it. */
void view_message(const char *text, size_t len);
/* A user name as a listing shows it, and in *columns its width there */
std::string shown_name(const char *name, int *columns = nullptr);

/* ---- Finding (found.cpp) ---- */

/* the reason for a failed read: errno's text, or that another program
 * held the file past the kit's retries */
const char *why_failed(int error);
/* A kit path as this system has it (hostpath), for a message; one that is
 * not there is named with its last name in lower case, as a Linux host
 * names its files. */
std::string host_name_of(const std::string &dospath);

/* Whether name is a message file's as the kit names them, in any case: a
 * user's (0007.MSG, 12345.MSG) or a node's (N002.MSG); its number then in
 * *number. */
enum { MSG_USER = 1, MSG_NODE = 2 };
int message_file(const char *name, unsigned *number);

/* A file of the message directory: the user or node it is for, its path,
 * its size, and whether it is a symbolic link (then neither followed nor
 * read). */
struct msg_file_t {
	unsigned number;
	std::string path;
	long bytes;
	bool link;
};

/* The users' and the nodes' message files that hold text (or are links),
 * each list by number, and in *dir the message directory as the kit finds
 * it on the disk: 0, or errno when the directory could not be read. */
int list_messages(std::string *dir, std::vector<msg_file_t> *users, std::vector<msg_file_t> *nodes);

/* Node n's record at [n] (1 to sys_nodes) and whether it could be read;
 * each record that could not is told with view_error. */
std::vector<node_t> node_records(std::vector<bool> *readable);

/* A message file's text, read whole under a shared lock (fpeek): the bytes
 * for free(), NUL after them, and their number in *len; or NULL, with the
 * reason told with view_error. */
char *read_text(const msg_file_t &f, long *len);

#endif
