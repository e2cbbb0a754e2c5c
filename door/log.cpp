/* log.cpp - the door's log.  Every node may end a run at the same moment,
 * so each line goes out with one write while the door holds the file alone
 * (the kit's shared open with its retries): lines never interleave.  A log
 * that cannot be written changes nothing the door does; the operator is
 * told in one line.  The operator reads the log with the tools of his own
 * system, so its path is a Linux path, taken as written, and its fields
 * are UTF-8 with no byte a terminal would act on. */
#include "log.h"
#include "deliver.h"
#include "pumo.h"
#include "visible.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

run_t run;

#define LOG_NAME "quillet.log"

/* The line is the kit's door log's (pumo_log), which writes the door's
 * code page 437 texts in UTF-8 and each control byte as \xhh.  A text of
 * the system's (a Unix user's name, a path) is no code page 437: each of
 * its bytes from 0x80 up, and each control byte, is written \xhh here, as
 * plain ASCII the kit's writer leaves as it is. */
static void put_system_text(FILE *f, const char *s)
{
	for (; s && *s; s++) {
		unsigned char c = (unsigned char)*s;
		if (c < 0x20 || c >= 0x7f)
			fprintf(f, "\\x%02x", c);
		else
			fputc(c, f);
	}
}

/* a field of the door's, code page 437 as it stands: the kit's writer
 * makes it safe */
static void put_text(FILE *f, const char *s)
{
	if (s)
		fputs(s, f);
}

const char *not_a_file(const fileinfo_t *fi)
{
	static const struct { int kind; const char *text; } kinds[] = {
		{ FILE_NOTHING, "a symbolic link to nothing" },
		{ FILE_DIRECTORY, "a directory, not a file" },
		{ FILE_FIFO, "a FIFO, not a regular file" },
		{ FILE_CHAR_DEVICE, "a character device, not a regular file" },
		{ FILE_BLOCK_DEVICE, "a block device, not a regular file" },
		{ FILE_SOCKET, "a socket, not a regular file" },
		{ FILE_OTHER, "not a regular file" },
	};
	for (const auto &k : kinds)
		if (fi->kind == k.kind)
			return k.text;
	return nullptr;
}

const char *log_error_text(int error)
{
	return error == EWOULDBLOCK ? "held by another program" : strerror(error);
}

const char *node_error_text(int error)
{
	return error == EWOULDBLOCK ? "its record is held by another program"
	     : error == ENODATA ? "the node file holds no record for it" : strerror(error);
}

/* a signal by its name: SIGTERM */
static void put_signal(FILE *f, int sig)
{
	const char *abbrev = sigabbrev_np(sig);
	if (abbrev)
		fprintf(f, "SIG%s", abbrev);
	else
		fprintf(f, "signal %d", sig);
}

static const char *const prompt_names[] = {
	"file name", "uploader", "reason title", "explanation",
};

/* the kit's ends of a run, by their END_ code */
static const struct { int why; const char *text; } kit_ends[] = {
	{ END_HANGUP, "the caller hung up" },
	{ END_INACTIVE, "inactive too long" },
	{ END_TIME_UP, "time used up" },
	{ END_INTERRUPTED, "the host interrupted the node" },
};

/* A run the door had not ended yet, ended by the kit or a signal. */
static void put_undecided(FILE *f, int why, int sig)
{
	if (why == END_SIGNAL) {
		fputs("ended by ", f);
		put_signal(f, sig);
		return;
	}
	fputs("no notice", f);
	for (const auto &e : kit_ends)
		if (e.why == why)
			fprintf(f, ": %s", e.text);
}

void log_put_marks(FILE *f, const smsg_result_t *sent)
{
	if (!sent->nodes) {
		fputs("waiting", f);
		return;
	}
	fputs(sent->nodes == 1 ? "node" : "nodes", f);
	for (unsigned i = 0; i < sent->nodes; i++)
		fprintf(f, " %u", sent->node[i]);
	fputs(" marked", f);
}

static void put_delivery(FILE *f)
{
	static const char *const not_done[] = { "", "opened", "written" };
	if (run.sent.failed) {
		fprintf(f, "not delivered, the message file could not be %s: %s",
		        not_done[run.sent.failed], log_error_text(run.sent.error));
		return;
	}
	fputs(run.sent.unmarked ? "written, " : "delivered, ", f);
	log_put_marks(f, &run.sent);
	for (unsigned i = 0; i < run.sent.unmarked; i++)
		fprintf(f, "; node %u: %s", run.sent.unmarked_node[i],
		        node_error_text(run.sent.unmarked_error[i]));
	if (run.sent.unmarked) {
		fputs(": the notice waits in ", f);
		put_system_text(f, notice_file(run.user));
	}
}

/* Once the door has ended the entry its reason stands, though the caller
 * may hang up or a signal come at the pause that follows. */
static void put_result(FILE *f, int why, int sig)
{
	const char key[2] = { run.key, 0 };
	switch (run.end) {
	case RUN_UNDECIDED:
		put_undecided(f, why, sig);
		break;
	case RUN_MENU_KEY:
		fputs("no notice: ", f);
		put_text(f, key);
		fputs(" at the menu", f);
		break;
	case RUN_EMPTY:
		fprintf(f, "no notice: empty %s", prompt_names[run.prompt]);
		break;
	case RUN_ABORTED:
		fprintf(f, "no notice: aborted at the %s", prompt_names[run.prompt]);
		break;
	case RUN_NO_REASONS:
		fputs("no notice: the reason list file could not be opened: ", f);
		put_system_text(f, hostpath(run.reasons));
		fprintf(f, ": %s", log_error_text(run.error));
		break;
	case RUN_NO_MEMORY:
		fputs("no notice: out of memory for the notice", f);
		break;
	case RUN_NOT_FOUND:
		fputs("user not found", f);
		break;
	case RUN_NOT_LOADED:
		fputs("no notice: the session could not be loaded: ", f);
		put_system_text(f, loadfailure());
		break;
	default:
		put_delivery(f);
	}
}

static void put_quoted(FILE *f, const char *what, const char *s)
{
	fprintf(f, "%s \"", what);
	put_text(f, s);
	fputc('"', f);
}

/* The run's text, after the date, the node and who, in heap memory;
 * NULL when there is no memory for it. */
static char *compose(int why, int sig)
{
	char *line = nullptr;
	size_t size = 0;
	FILE *f = open_memstream(&line, &size);
	if (!f)
		return nullptr;
	put_quoted(f, "uploader", run.owner);
	if (run.user)
		fprintf(f, " (user %u)", run.user);
	put_quoted(f, ", file", run.file);
	put_quoted(f, ", reason", run.title);
	fputs(": ", f);
	put_result(f, why, sig);
	if (fclose(f) != 0) {
		free(line);
		return nullptr;
	}
	return line;
}

const char *log_write_error(const char *path, int error)
{
	fileinfo_t fi;
	const char *what = hostfile_info(path, &fi) == 0 && !fi.link ? not_a_file(&fi) : nullptr;
	return what ? what : log_error_text(error);
}

/* who sent the notice, as the log names him: the caller on the node, or
 * quillet-notify's Unix user, whose name is the system's text */
static char *sender_text(void)
{
	char *who = nullptr;
	size_t size = 0;
	FILE *f = open_memstream(&who, &size);
	if (f) {
		put_system_text(f, run.sender);
		fclose(f);
	}
	return who;
}

int log_write(const char *path, int why, int sig)
{
	char *text = compose(why, sig);
	char *who = run.sender ? sender_text() : nullptr;
	int failed = -1, error = ENOMEM;
	if (text && (who || !run.sender)) {
		pumo_logfile(path);
		failed = pumo_log_as(who, "%s", text);
		error = errno;
	}
	free(text);
	free(who);
	errno = error;
	return failed ? -1 : 0;
}

static void write_line(int why, int sig)
{
	if (!run.loaded) {
		if (!loadfailure())
			return;                    /* no drop file: no session to tell of */
		run.end = RUN_NOT_LOADED;
	}
	char *log_path = log_file_path();
	if (!log_path)
		return;
	if (log_write(log_path, why, sig) < 0)
		oprintf("\r\nCould not write the log file %s: %s\n", visible(log_path).c_str(),
		        log_write_error(log_path, errno));
	free(log_path);
}

int log_off(void)
{
	const char *chosen = getenv("QUILLET_LOG");
	return chosen && (!*chosen || !strcmp(chosen, "/dev/null"));
}

char *log_file_path(void)
{
	const char *chosen = getenv("QUILLET_LOG");
	if (log_off())
		return nullptr;
	if (chosen)
		return strdup(chosen);
	/* beside the host's MSGS and USER, the directory found as the kit
	 * finds it, whatever the arguments or the working directory */
	const char *dir = hostpath(data_dir);
	size_t size = strlen(dir) + sizeof LOG_NAME;
	char *path = (char *)malloc(size);
	if (path)
		snprintf(path, size, "%s" LOG_NAME, dir);
	return path;
}

void log_begin(void)
{
	atend(write_line);
}
