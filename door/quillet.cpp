/* quillet.cpp - the removal notice door.
 *
 * The system operator has just taken an upload off the file areas.  The
 * door asks which file (with /D) and who uploaded it, offers five removal
 * reasons from the reason list file and a free-form one, and appends a
 * coloured notice to the uploader's short-message file, where the host shows
 * it on every node he is on.  It never touches the removed file itself.
 *
 * The door goes once through its prompts and its menu, with no way back,
 * and ends with one of these codes:
 *   0  a menu key other than a reason (Q included), and the kit's own ends
 *      (hang-up, inactivity, time-up, the node interrupted)
 *   1  no VELMNODE, a host that keeps no message files, an empty or aborted
 *      entry, no reason list file, after every notice
 *   2  too few arguments, an unknown option
 * However it ends, its main returning, an exit here or one of the kit's,
 * or a signal, the kit's one end sequence follows (kit/end.cpp): the log's
 * end hook writes the run's line (log.cpp), then the colours, the last
 * output and the terminal are put back.  A failure the caller must read
 * (a reason list file that cannot be read, a notice not delivered) waits
 * at the pause prompt first.  --help and --version answer at
 * the shell, before anything else, and so does --check, the door's look at
 * its host (check.cpp), and an unknown option. */
#include "check.h"
#include "deliver.h"
#include "log.h"
#include "notice.h"
#include "pumo.h"
#include "visible.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* set by the build */
#ifndef QUILLET_DOCDIR
#define QUILLET_DOCDIR "/usr/local/share/doc/quillet"
#endif

static char file_name[FILE_NAME_LEN + 1];
static char file_owner[OWNER_LEN + 1];
static reasons_t reasons;
static char reason[TITLE_LEN + 1];
static char explain[TEXT_LEN + 1];

static const char ABORTED[] = "\r\n" CA "r" CA "hAborted!";

#define USAGE "Usage: quillet REASON-FILE /D\n" \
              "       quillet REASON-FILE FILESPEC\n"

static const char HELP[] =
	USAGE
	"       quillet DROP-FILE REASON-FILE [/D | FILESPEC]\n"
	"       quillet --check [-n NODEDIR] REASON-FILE [/D | FILESPEC]\n"
	"A BBS door: tells the uploader of a removed file why it was removed, in a\n"
	"notice left in his short-message file.\n"
	"\n"
	"  REASON-FILE  the reason list file: five titles, each with its text\n"
	"  /D           ask for the removed file's name (in any case)\n"
	"  FILESPEC     the removed file's name or file spec, used as it stands\n"
	"  DROP-FILE    the drop file, as a host names it (its XTRN.DAT, whose\n"
	"               directory is then the node's); a host that writes another\n"
	"               kind keeps no message files, and the door ends there\n"
	"  --check      check the host before the first caller, changing nothing:\n"
	"               one line for each finding, exit 1 for any problem\n"
	"  -n NODEDIR   with --check: the node's directory (default: VELMNODE)\n"
	"  -h, --help   show this help and exit\n"
	"  --version    show the door's and the kit's versions and exit\n"
	"\n"
	"Environment:\n"
	"  VELMNODE     the node's directory, where the host writes XTRN.DAT (when\n"
	"               no DROP-FILE is given)\n"
	"  QUILLET_LOG  the log file, as written (default: quillet.log in the\n"
	"               host's data directory); empty or /dev/null: no log\n"
	"  PUMO_CHARSET utf-8: the caller's terminal speaks UTF-8 (default:\n"
	"               code page 437)\n"
	"  PUMO_TELNET  0: no telnet on a caller's TCP socket (default: telnet\n"
	"               there)\n"
	"\n"
	"Manual page: quillet(1); README: " QUILLET_DOCDIR "/README.md\n";

/* an option, as the first argument: a reason list file named so is
 * reached as ./-x */
static int is_option(const char *arg)
{
	return arg[0] == '-' && (arg[1] == '-' || isalpha((unsigned char)arg[1]));
}

/* --help, --version and --check, which need no caller, and an option the
 * door does not know */
static void answer_shell(int argc, char **argv)
{
	if (argc < 2)
		return;
	if (!strcmp(argv[1], "--check"))
		exit(check_host(argc - 2, argv + 2));
	if (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
		fputs(HELP, stdout);
		exit(0);
	}
	if (!strcmp(argv[1], "--version")) {
		printf("quillet %s\nPUMO door kit %s\n", QUILLET_VERSION, pumo_ver);
		exit(0);
	}
	if (is_option(argv[1])) {
		visible_begin();
		visible_printf(stderr, "quillet: unknown option '%s'\n", argv[1]);
		fputs(USAGE, stderr);
		exit(2);
	}
}

/* The drop file a host names as the door's first argument, the way hosts
 * of every kind pass it, taken off the arguments; NULL when the first
 * argument names none, and VELMNODE then names the node.  A reason list
 * file is never named so: DOOR32.SYS, DOOR.SYS, DORINFOx.DEF, XTRN.DAT. */
static const char *drop_argument(int *argc, char ***argv)
{
	if (*argc < 2 || dropkind((*argv)[1]) == DROP_NONE)
		return nullptr;
	const char *drop = (*argv)[1];
	(*argv)[1] = (*argv)[0];
	(*argv)++;
	(*argc)--;
	return drop;
}

/* A host that writes another drop file than XTRN.DAT keeps none of the
 * files the door delivers into.  The door loads the session all the same,
 * so that it tells the caller on his line (a socket the host named, it may
 * be) as well as the host's standard error, waits until he has read it,
 * and ends with nothing touched: no log, no file of the host's. */
static void needs_host_files(const char *drop)
{
	static const char NEEDS[] = "Quillet needs a BBS host that keeps a node file, a user index\n"
	                            "and message files, as one that writes XTRN.DAT does: this one\n"
	                            "keeps none.\n";
	initdata_from(drop);
	eprintf("%s", NEEDS);
	if (!stderr_is_caller())
		bprintf("\r\n%s", NEEDS);
	pause();
	exit(1);
}

/* how the found banner starts and how long the first dot waits, by choice */
static const struct { char key; const char *lead; int first_wait; } choices[] = {
	{ '1', "\r\n\r\n", 250 }, { '2', "\r\n\r\n", 300 }, { '3', "\r\n\r\n", 300 },
	{ '4', "\r\n\r\n", 300 }, { '5', "\r\n\r\n", 300 }, { 'O', "\r\n", 300 },
};

static void set_node_dir(void)
{
	const char *dir = getenv("VELMNODE");
	if (!dir) {
		oprintf("Can't find \"VELMNODE\" environment variable\n");
		exit(1);
	}
	if (setnodedir(dir) < 0) {
		oprintf("The \"VELMNODE\" environment variable is too long "
		        "(%zu characters, at most %zu)\n", strlen(dir), sizeof node_dir - 2);
		exit(1);
	}
}

/* An entry left empty, or cut short with Ctrl-C, ends the door with code
 * 1 (the log tells which, and at which prompt).  The abort flag would
 * silence the door's words and the pause prompt, and leave a door that
 * waits for a key showing nothing, so it is cleared first, and the field's
 * colours the flag kept in force are ended as Enter ends them.  The file
 * name and the uploader pause after. */
static void end_entry(int at, int with_pause)
{
	run.end = aborted ? RUN_ABORTED : RUN_EMPTY;
	run.prompt = at;
	aborted = 0;
	attr(7);
	bputs(ABORTED);
	if (with_pause) {
		bputs("\r\n");
		pause();
	}
	exit(1);
}

static void prompt(const char *text, char *buf, int len, int mode)
{
	bprintf("%s", text);
	getstr(buf, len, mode);
}

static void bar(const char *lead, unsigned char fill, const char *tail)
{
	char row[81];
	memset(row, fill, 80);
	row[80] = 0;
	bprintf("%s%s%s", lead, row, tail);
}

static void show_menu(textfile_t *tf)
{
	cls();
	bar(CA "h" CA "w", 0xdc, "");
	bprintf("\r\n" CA "n" CA "7" CA "k%20sSelect the Reason for Removing File(s)%22s", "", "");
	bar("\r\n" CA "n" CA "h" CA "k", 0xdf, "");
	reasons_read(tf, &reasons);
	for (int k = 1; k <= REASONS; k++)
		bprintf("\r\n\r\n" CA "w" CA "h%d" CA "b. " CA "k[" CA "4" CA "w%s" CA "n" CA "h" CA "k] "
		        CA "m- " CA "w%s", k, reasons.title[k - 1], reasons.text[k - 1]);
	bputs("\r\n\r\n" CA "w" CA "hO" CA "b. " CA "k[" CA "4" CA "wOther" CA "n" CA "h" CA "k] "
	      CA "m- " CA "wOther Reason (Create Personalized One)");
	bar("\r\n\r\n" CA "h" CA "w", 0xdc, "");
	bprintf("\r\n" CA "n" CA "7" CA "k Command:%71s", "");
	bar("\r\n" CA "n" CA "h" CA "k", 0xdf, CA "n" CA "7" CA "k");
	/* the operator's screen is the caller's stream here, so the local
	 * cursor move to the Command: bar has nothing to do */
}

static void deliver(char key, const char *fname, const char *title, const char *text)
{
	int c = 0;
	while (choices[c].key != key)
		c++;
	uint16_t user = usernumber(file_owner);
	/* before the banner, so that a run out of memory for it ends there */
	char *notice = notice_prepare(user, file_owner, fname, title, text);
	if (!user) {
		bputs(CA "h" CA "rUser Not Found!");
		return;
	}
	if (!notice) {
		oprintf("Out of memory for the notice\n");
		exit(1);
	}
	bprintf("%s" CA "n" CA "h" CA "rQ" CA "n" CA "ruillet v" CA "h" CA "w" QUILLET_VERSION "\xe1 "
	        CA "kby " CA "n" CA "ri" CA "hX" CA "n" CA "ro", choices[c].lead);
	bputs("\r\n" CA "nSearching for User.");
	mswait(choices[c].first_wait);
	bputs(CA "h" CA "k.");
	mswait(300);
	bputs(CA "h" CA "b.");
	mswait(300);
	bputs(CA "h" CA "c.");
	bputs(" " CA "h" CA "wFound!");
	notice_send(notice);
	/* the kit's words of what failed stay on the screen until the
	 * operator has read them: the line may drop the moment the door ends */
	if (run.sent.failed || run.sent.unmarked)
		pause();
}

/* An unreadable reason list file, said on standard error for the host's
 * records and to the caller, who is not there on a socket's line, once
 * where standard error is his terminal; then the pause, so that he reads
 * it before the line drops. */
static void no_reasons(const char *file, int error)
{
	run.end = RUN_NO_REASONS;
	run.reasons = file;
	run.error = error;
	say_why_failed(SAY_STDERR, file, error);
	eprintf("Cannot open config file!\n");
	if (!stderr_is_caller()) {
		say_why_failed(SAY_CALLER, file, error);
		bputs("Cannot open config file!\r\n");
	}
	pause();
	exit(1);
}

int main(int argc, char **argv)
{
	answer_shell(argc, argv);
	const char *drop = drop_argument(&argc, &argv);
	if (drop && dropkind(drop) != DROP_XTRN)
		needs_host_files(drop);
	if (!drop)
		set_node_dir();
	if (argc < 3) {
		bprintf("\r\nERROR - Usage: quillet cfg-file [options] filespec \n");
		exit(2);
	}
	log_begin();                       /* a run that loads its drop file is logged */
	if (drop)
		initdata_from(drop);
	else
		initdata();
	run.loaded = 1;
	int ask_name = strcasecmp(argv[2], "/D") == 0;
	const char *fname = ask_name ? file_name : argv[2];
	run.owner = file_owner;
	run.file = fname;
	cls();
	center("\r\n" CA "n" CA "rQuillet v" CA "h" QUILLET_VERSION "\xe1 " CA "n" CA "rby " CA "h"
	       CA "ki" CA "wX" CA "n" CA "bo");
	char compiled[128];
	snprintf(compiled, sizeof compiled,
	         "\r\n" CA "h" CA "kCompiled using PUMO v" CA "h" CA "w%s " CA "h" CA "kby Corvanth"
	         CA "n\n\n", pumo_ver);
	center(compiled);

	if (ask_name) {
		prompt("\r\n" CA "nFileName you are removing: ", file_name, FILE_NAME_LEN,
		       KM_FIELD | KM_UPCASE);
		if (aborted || !bstrlen(file_name))
			end_entry(AT_FILE_NAME, 1);
	}
	prompt("\r\nUser Who Uploaded this File: ", file_owner, OWNER_LEN, KM_FIELD | KM_CAPWORDS);
	if (aborted || !bstrlen(file_owner))
		end_entry(AT_UPLOADER, 1);

	textfile_t *tf = topen(argv[1]);
	if (!tf)
		no_reasons(argv[1], errno);
	show_menu(tf);
	char ch = getkey(KM_UPCASE);
	if (ch >= '1' && ch <= '5') {
		int k = ch - '0';
		deliver(ch, fname, reasons.title[k - 1], reasons.text[k - 1]);
	} else if (ch == 'O') {
		prompt("\r\n\r\n" CA "n" CA "h" CA "wReason: ", reason, TITLE_LEN, KM_FIELD | KM_CAPWORDS);
		if (aborted || !reason[0])
			end_entry(AT_TITLE, 0);
		run.title = reason;
		prompt("\r\n" CA "h" CA "wExplanation: ", explain, TEXT_LEN, KM_FIELD | KM_CAPWORDS);
		if (aborted)
			end_entry(AT_EXPLANATION, 0);
		deliver(ch, fname, reason, explain);
	} else {
		run.end = RUN_MENU_KEY;
		run.key = ch;
		exit(0);
	}
	tclose(tf);
	return 1;
}
