/* log.cpp - the door's log.  Every node may end a run at the same moment,
 * so each line goes out with one write while the door holds the file alone
 * (the kit's shared open with its retries): lines never interleave.  A log
 * that cannot be written changes nothing the door does; the operator is
 * told in one line. */
#include "log.h"
#include "pumo.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

run_t run;

static char *log_path;

/* a text as it stands but for control bytes, written \xHH so that the line
 * stays one line; code page 437 bytes are left as the host's files have them */
static void put_text(FILE *f, const char *s)
{
	for (; s && *s; s++) {
		unsigned char c = (unsigned char)*s;
		if (c < 0x20 || c == 0x7f)
			fprintf(f, "\\x%02x", c);
		else
			fputc(c, f);
	}
}

static const char *why(int error)
{
	return error == EWOULDBLOCK ? "held by another program" : strerror(error);
}

static int ended_by;                   /* the signal that ended the run, or 0 */

/* a signal by its name: SIGTERM */
static void put_signal(FILE *f, int sig)
{
	const char *abbrev = sigabbrev_np(sig);
	if (abbrev)
		fprintf(f, "SIG%s", abbrev);
	else
		fprintf(f, "signal %d", sig);
}

static void put_result(FILE *f)
{
	static const char *const not_done[] = { "", "opened", "written" };
	if (ended_by && run.end != RUN_DELIVERED) {
		fputs("ended by ", f);
		put_signal(f, ended_by);
	} else if (run.end == RUN_NO_NOTICE) {
		fputs("no notice", f);
	} else if (run.end == RUN_NOT_FOUND) {
		fputs("user not found", f);
	} else if (run.sent.failed) {
		fprintf(f, "not delivered, the message file could not be %s: %s",
		        not_done[run.sent.failed], why(run.sent.error));
	} else if (!run.sent.nodes) {
		fputs("delivered, waiting", f);
	} else {
		fputs(run.sent.nodes == 1 ? "delivered, node" : "delivered, nodes", f);
		for (unsigned i = 0; i < run.sent.nodes; i++)
			fprintf(f, " %u", run.sent.node[i]);
		fputs(" marked", f);
	}
}

static void put_quoted(FILE *f, const char *what, const char *s)
{
	fprintf(f, "%s \"", what);
	put_text(f, s);
	fputc('"', f);
}

/* The run's line, in heap memory; NULL when there is no memory for it. */
static char *compose(void)
{
	char *line = nullptr;
	size_t size = 0;
	FILE *f = open_memstream(&line, &size);
	if (!f)
		return nullptr;
	time_t now = time(nullptr);
	struct tm tm;
	char stamp[32] = "";
	if (localtime_r(&now, &tm))
		strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
	fprintf(f, "%s node %u, ", stamp, node_num);
	put_text(f, user_name);
	put_quoted(f, ": uploader", run.owner);
	if (run.user)
		fprintf(f, " (user %u)", run.user);
	put_quoted(f, ", file", run.file);
	put_quoted(f, ", reason", run.title);
	fputs(": ", f);
	put_result(f);
	fputc('\n', f);
	if (fclose(f) != 0) {
		free(line);
		return nullptr;
	}
	return line;
}

static void write_line(int, int sig)
{
	ended_by = sig;
	char *line = compose();
	int failed = line ? fappend(log_path, line) : -1;
	int error = line ? errno : ENOMEM;
	if (failed)
		oprintf("\r\nCould not write the log file %s: %s\n", log_path, why(error));
	free(line);
	free(log_path);
	log_path = nullptr;
}

void log_begin(const char *reasons)
{
	const char *chosen = getenv("QUILLET_LOG");
	if (chosen && !*chosen)
		return;
	if (chosen) {
		log_path = strdup(chosen);
	} else {
		/* the reason list file's directory, named either way the kit takes */
		const char *end = reasons + strlen(reasons);
		while (end > reasons && end[-1] != '/' && end[-1] != '\\')
			end--;
		size_t dir = (size_t)(end - reasons);
		log_path = (char *)malloc(dir + sizeof "quillet.log");
		if (log_path)
			snprintf(log_path, dir + sizeof "quillet.log", "%.*squillet.log", (int)dir, reasons);
	}
	if (log_path)
		atend(write_line);
}
