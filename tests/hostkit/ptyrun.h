/* ptyrun.h - runs a program on a pseudo-terminal, as a BBS host runs a door on
 * a caller's line: keys in, every byte out, the exit code at the end; or
 * with its output on a pipe, as a shell's pipeline runs it. */
#ifndef QUILLET_HOSTKIT_PTYRUN_H
#define QUILLET_HOSTKIT_PTYRUN_H

#include <sys/types.h>

#include <string>
#include <vector>

struct Pty {
	pid_t pid = -1;
	int fd = -1;              /* master side (the output's pipe for pipe_spawn) */
	int in_fd = -1;           /* pipe_spawn: the input's pipe */
	std::string output;       /* everything read so far */
	int status = -1;          /* wait status once reaped */
	double cpu_seconds = -1;  /* processor time it used, once reaped by pty_wait_exit */
	bool traced = false;      /* its stops and its end are the tracer's to wait for */
};

/* How pty_spawn starts the program.  PTY_RAW: the terminal is put in raw
 * mode before the program starts (otherwise it starts in the pty's default
 * cooked mode).  PTY_TRACED: the program stops at its exec for the caller
 * to trace (ptrace), and the runner leaves its stops and its end alone
 * while p.traced is set.  The odd hosts: PTY_AS_NOBODY runs it as the user
 * and group nobody (the runner must be root), PTY_NO_PROC with an empty
 * /proc in a mount namespace of its own (it exits 125 where none can be
 * made: proc_can_be_hidden tells beforehand), PTY_CLOSE_0, _1 and _2 with
 * that standard descriptor closed. */
enum { PTY_RAW = 1, PTY_TRACED = 2, PTY_AS_NOBODY = 4, PTY_NO_PROC = 8,
       PTY_CLOSE_0 = 16, PTY_CLOSE_1 = 32, PTY_CLOSE_2 = 64 };
bool proc_can_be_hidden(void);

/* Starts argv[0] with exactly the environment env ("NAME=value"). */
Pty pty_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
              int how = 0, int cols = 80, int rows = 24);
/* Writes the bytes, reading meanwhile; false when not all of them went. */
bool pty_send(Pty &p, const std::string &bytes);
/* One read within ms; false on timeout or at the end of the stream. */
bool pty_read(Pty &p, int ms);
/* Reads until needle has appeared in the output (counted from `from`). */
bool pty_wait_for(Pty &p, const std::string &needle, int timeout_ms = 5000, size_t from = 0);
/* Reads until the program ends; gives its exit code, or -1 on timeout
 * (the program is then killed), or 128 + signal. */
int pty_wait_exit(Pty &p, int timeout_ms = 5000);
/* Reads whatever arrives within ms. */
void pty_drain(Pty &p, int ms);
/* Reads until nothing has come for quiet_ms, at most max_ms in all. */
void pty_quiet(Pty &p, int quiet_ms, int max_ms = 2000);
void pty_close(Pty &p);

/* Runs argv[0] with exactly the environment env, standard input from
 * /dev/null and standard output and error on one pipe, to its end: its
 * bytes in *out, its exit code, or -1 on timeout (the program is then
 * killed), or 128 + signal. */
int pipe_run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
             std::string *out, int timeout_ms = 5000);

/* Starts argv[0] as pty_spawn does (how: the odd hosts' bits) but on two
 * pipes: p.fd reads its standard output, p.in_fd writes its standard
 * input; standard error is the runner's. */
Pty pipe_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
               int how = 0);

/* The environment a host gives a door: PATH and VELMNODE. */
std::vector<std::string> door_env(const std::string &node_dir);

#endif
