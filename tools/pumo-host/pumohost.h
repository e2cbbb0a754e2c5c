/* pumohost.h - pumo-host, a local host for trying a door: what its parts
 * share.  main.cpp reads the command line, layout.cpp lays out the host
 * tree and writes the drop file, fresh.cpp clears a tree for --fresh,
 * run.cpp runs the door on the user's terminal, charset.cpp translates the
 * door's code page 437 for a UTF-8 terminal, telnet.cpp speaks to a door
 * handed a TCP socket, and report.cpp shows what the door left on the
 * host. */
#ifndef QUILLET_PUMOHOST_H
#define QUILLET_PUMOHOST_H

#include "hostfiles.h"
#include "visible.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

/* A user on line on another node. */
struct online_t {
	unsigned node;
	std::string name;
	uint8_t status, action;
	uint16_t connection;
};

/* The host and the run, as the command line asks for them; a number of -1
 * is the user's own default. */
struct host_opts_t {
	std::string tree;                /* --tree; empty: a temporary tree */
	bool keep = false, fresh = false, raw = false;
	unsigned node = 1, nodes = 4;
	bool nodes_given = false;
	std::string user = "Harbor Master";
	long level = -1, time = -1, rows = -1;
	std::string ansi = "Y";
	std::string program;             /* the door in the host's list of programs */
	std::vector<online_t> online;    /* --online, or the sample's */
	bool online_given = false;       /* --online or --alone */
	std::vector<std::string> door;   /* DOOR and its arguments */
	int drop = DROP_NONE;            /* --drop: the kind written, named first */
	bool socket = false;             /* --socket: the caller on a TCP socket */
};

/* The tree a run uses. */
struct host_t {
	HostTree tree;
	std::string node_dir;            /* VELMNODE, absolute, ending in a slash */
	std::string drop_path;           /* the drop file written for the door */
	bool temporary = false;          /* removed at the end unless --keep */
	bool keep = false;
};

/* "pumo-host: " and the line on standard error, what it names (paths,
 * names, arguments) in the tools' visible form */
__attribute__((format(printf, 1, 2)))
static inline void host_error(const char *fmt, ...)
{
	char line[2048];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(line, sizeof line, fmt, ap);
	va_end(ap);
	visible_printf(stderr, "pumo-host: %s\n", line);
}

/* layout.cpp: the file pumo-host leaves in the root of a tree it made, so
 * that --fresh may clear it, and the drop file's name in a node directory */
extern const char HOST_MARKER[], DROP_FILE[];
/* layout.cpp: the descriptor by which DOOR32.SYS hands the door its socket
 * (--socket); and the name of the drop file of a kind (DROP_NONE and
 * DROP_XTRN: DROP_FILE) in node's directory, "" for a DORINFOx.DEF of a
 * node no x names */
enum { DOOR_SOCKET_FD = 3 };
std::string drop_name(int kind, unsigned node);
/* layout.cpp: lays out the tree (or takes the one at --tree) and writes the
 * drop file of the node; false when it could not, said on standard error */
bool set_up_host(const host_opts_t &o, host_t *h);
/* removes a temporary tree that is not to be kept, and says so */
void take_down_host(const host_t &h);
/* the sample's users on line, for the nodes of o but its own */
std::vector<online_t> sample_online(const host_opts_t &o);

/* fresh.cpp: whether dir is a directory holding nothing */
bool is_empty_dir(const std::string &dir);
/* fresh.cpp: --fresh on dir: true when it is missing, empty or a tree
 * pumo-host made that held nothing else, cleared now but for dir itself;
 * false, with nothing removed and the reason on standard error, when it
 * holds anything pumo-host did not make */
bool clear_for_fresh(const std::string &dir);

/* run.cpp: runs the door on the node, on the user's terminal, and waits
 * for it: its wait status, or -1 (with a message) when it did not start,
 * its exit code for pumo-host in *code then */
int run_door(const host_opts_t &o, const host_t &h, int *code);
/* the terminal's rows, or 0 when standard input and output are no terminal */
int terminal_rows(void);

/* charset.cpp: the door's code page 437 for a UTF-8 terminal, and the
 * user's UTF-8 keys for the door.  A key's bytes may come in pieces; the
 * piece so far is kept for the next call. */
void door_to_terminal(const char *in, size_t n, std::string *out);
void terminal_to_door(const char *in, size_t n, std::string *out);

/* telnet.cpp: the door's bytes on a telnet connection, its data taken out
 * and the answers its commands call for; and the user's keys framed for
 * it */
void telnet_from_door(const char *in, size_t n, std::string *data, std::string *replies);
void telnet_to_door(const std::string &keys, std::string *out);

/* report.cpp: what the door left on the host, and how it ended */
void report(const host_opts_t &o, const host_t &h, int status);

#endif
