/* notify.cpp - quillet-notify: the door's removal notice, sent by a script
 * (an upload processor that rejects a damaged file, say) rather than by
 * the operator at the door's menu.
 *
 *   quillet-notify [-n NODEDIR] --user NAME|NUMBER --file SPEC --reason K REASON-FILE
 *   quillet-notify [-n NODEDIR] --user NAME|NUMBER --file SPEC --title TITLE [--text TEXT]
 *
 * The notice is the door's in every byte and goes the door's way
 * (deliver.cpp): the uploader looked up as the door looks him up, the
 * message file appended to under the same lock, his nodes marked, and the
 * run's line in the door's log, naming this command and the Unix user who
 * ran it.  What the door's prompts would have taken is taken from the
 * command line under the prompts' rules: the same limits (a longer text is
 * refused, not cut), no control character, capitals word by word.  The
 * arguments are text in the locale's character set, turned into code page
 * 437 as a UTF-8 caller's keys are; what code page 437 lacks is refused.
 *
 * There is no caller and no terminal of a caller here.  The node is loaded
 * as the door's start-up loads it, step by step (readdrop, the node file,
 * namewidth), but the session is not started: the drop file is only read
 * (INTRVELM.DAT is the door's to take), and the kit's platform, which
 * starts on the first output or key, never starts, so the shell's terminal
 * keeps its mode and Ctrl-C ends the command as it ends any other.  The
 * kit tells a caller of its failures on his screen; here its words are
 * held back as the abort flag holds them back, and the command says what
 * failed on standard error itself, in one line.
 *
 * Every byte it echoes (an argument, a path, a name) is in the tools'
 * visible form (tools/visible), so none of it acts on the terminal.
 *
 * Exit codes, for the script: 0 delivered (written whole, on the disk, and
 * every node the user is on marked), 1 no such user, 2 a wrong command
 * line or a reason list file the door's check would refuse, 3 not
 * delivered (a file of the host could not be used), 4 written but a node
 * he may be on not marked (he is told at his next call there: the notice
 * must not be sent again). */
#include "deliver.h"
#include "log.h"
#include "pumo.h"
#include "visible.h"

#include <errno.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { DELIVERED = 0, NO_SUCH_USER = 1, USAGE_ERROR = 2, NOT_DELIVERED = 3, NOT_MARKED = 4 };

#define SYNOPSIS \
	"Usage: quillet-notify [-n NODEDIR] --user NAME|NUMBER --file SPEC" \
	" --reason K REASON-FILE\n" \
	"       quillet-notify [-n NODEDIR] --user NAME|NUMBER --file SPEC" \
	" --title TITLE [--text TEXT]\n"

static const char HELP[] =
	SYNOPSIS
	"Leaves the uploader of a removed file the removal notice the door leaves,\n"
	"marks the nodes he is on and writes the door's log line; for scripts.\n"
	"\n"
	"  -n NODEDIR      a node directory whose drop file XTRN.DAT names the\n"
	"                  host's directories (default: VELMNODE)\n"
	"  --user WHO      the uploader: a name, looked up as the door looks it up,\n"
	"                  or a user number\n"
	"  --file SPEC     the removed file's name or file spec, used as it stands\n"
	"  --reason K      reason K (1 to 5) of the reason list file REASON-FILE\n"
	"  --title TITLE   a reason of your own (at most 30 characters) ...\n"
	"  --text TEXT     ... and its text (at most 45 characters)\n"
	"  -v              say what was done\n"
	"  -h, --help      show this help and exit\n"
	"  --version       show the version and exit\n"
	"\n"
	"Exit status: 0 delivered and every node he is on marked, 1 no such user,\n"
	"2 a wrong command line or reason list file, 3 not delivered (the reason\n"
	"on standard error), 4 written but a node he may be on not marked (do not\n"
	"send it again).\n"
	"Manual page: quillet-notify(1)\n";

/* the command line */
static const char *node_dir_given, *user_given, *file_given, *reason_given, *title_given,
                  *text_given, *reason_file;
static int verbose;

static const struct { const char *name; const char **value; } value_options[] = {
	{ "-n", &node_dir_given }, { "--user", &user_given }, { "--file", &file_given },
	{ "--reason", &reason_given }, { "--title", &title_given }, { "--text", &text_given },
};

/* the uploader's name for the notice; the file; the reason's title and
 * text, typed or from the reason list file; all in code page 437 */
static char owner[OWNER_LEN + 1], title_typed[TITLE_LEN + 1], text_typed[TEXT_LEN + 1];
static char *file_typed;
static reasons_t reasons;
static const char *title = title_typed, *text = text_typed;

/* "quillet-notify: " and the text on standard error, in visible form */
__attribute__((format(printf, 1, 0)))
static void say(const char *fmt, va_list ap)
{
	char line[2048];
	vsnprintf(line, sizeof line, fmt, ap);
	visible_printf(stderr, "quillet-notify: %s\n", line);
}

/* what could not be done, in one line, and the exit code that tells it; a
 * wrong command line is followed by the synopsis */
__attribute__((format(printf, 2, 3), noreturn))
static void fail(int code, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	say(fmt, ap);
	va_end(ap);
	if (code == USAGE_ERROR)
		fputs(SYNOPSIS, stderr);
	exit(code);
}

__attribute__((format(printf, 1, 2)))
static void warn(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	say(fmt, ap);
	va_end(ap);
}

static const char **value_of(const char *option)
{
	for (const auto &o : value_options)
		if (!strcmp(o.name, option))
			return o.value;
	return nullptr;
}

static void read_command_line(int argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
			fputs(HELP, stdout);
			exit(0);
		}
		if (!strcmp(arg, "--version")) {
			printf("quillet-notify %s\nPUMO door kit %s\n", QUILLET_VERSION, pumo_ver);
			exit(0);
		}
		if (!strcmp(arg, "-v")) {
			verbose = 1;
		} else if (const char **value = value_of(arg)) {
			if (i + 1 >= argc)
				fail(USAGE_ERROR, "%s needs a value", arg);
			*value = argv[++i];
		} else if (arg[0] == '-' && arg[1]) {
			fail(USAGE_ERROR, "unknown option '%s'", arg);
		} else if (reason_file) {
			fail(USAGE_ERROR, "one reason list file only: '%s' is one too many", arg);
		} else {
			reason_file = arg;
		}
	}
}

/* The bytes of the character at s in the locale's set: under a UTF-8
 * locale a whole UTF-8 character, else one byte; 0 for bytes that are no
 * UTF-8. */
static size_t char_bytes(const unsigned char *s)
{
	if (!visible_utf8 || s[0] < 0x80)
		return 1;
	size_t n = s[0] >= 0xc2 && s[0] <= 0xdf ? 2 : s[0] >= 0xe0 && s[0] <= 0xef ? 3
	         : s[0] >= 0xf0 && s[0] <= 0xf4 ? 4 : 0;
	for (size_t i = 1; i < n; i++)
		if ((s[i] & 0xc0) != 0x80)
			return 0;
	return n;
}

/* Text in the locale's character set as code page 437, into buf (room for
 * every byte of given): under a UTF-8 locale each character as its code
 * page 437 byte, as a UTF-8 caller's keys are read; under any other each
 * byte as it is.  Gives the characters; a control character, a character
 * code page 437 lacks and bytes that are no UTF-8 are refused. */
static size_t to_cp437(const char *option, const char *given, char *buf)
{
	const unsigned char *s = (const unsigned char *)given;
	size_t chars = 0, out = 0;
	while (*s) {
		size_t n = char_bytes(s);
		chars++;
		if (!n)
			fail(USAGE_ERROR, "%s: character %zu is no UTF-8 text (\\x%02x)", option,
			     chars, *s);
		int c = *s;
		utf8_state_t state = {};
		if (n > 1)
			for (size_t i = 0; i < n; i++)
				c = utf8_take(&state, s[i]);
		std::string shown(given + (s - (const unsigned char *)given), n);
		if (c < 0)
			fail(USAGE_ERROR, "%s: character %zu, '%s', has no code page 437 form",
			     option, chars, shown.c_str());
		if (c < 0x20 || c == 0x7f)
			fail(USAGE_ERROR, "%s: a control character (%s) at character %zu", option,
			     visible(shown.c_str()).c_str(), chars);
		buf[out++] = (char)c;
		s += n;
	}
	buf[out] = 0;
	return chars;
}

/* A text the door would have taken at a prompt of len characters: into
 * buf (len + 1 bytes) in code page 437, capitalised as the prompt
 * capitalises it. */
static void take_field(const char *option, const char *given, char *buf, size_t len,
                       int may_be_empty)
{
	std::string cp437(strlen(given) + 1, '\0');
	size_t n = to_cp437(option, given, &cp437[0]);
	if (!n && !may_be_empty)
		fail(USAGE_ERROR, "%s is empty", option);
	if (n > len)
		fail(USAGE_ERROR, "%s: %zu characters, at most %zu", option, n, len);
	memcpy(buf, cp437.c_str(), n + 1);
	capwords(buf);
}

static int all_digits(const char *s)
{
	return *s && strspn(s, "0123456789") == strlen(s);
}

/* Every option is looked at before anything of the host is. */
static void check_command_line(void)
{
	if (!user_given)
		fail(USAGE_ERROR, "--user is missing: give the uploader's name or user number");
	if (!file_given)
		fail(USAGE_ERROR, "--file is missing: give the removed file's name or file spec");
	if (!*file_given)
		fail(USAGE_ERROR, "--file is empty");
	/* used as it stands, of any length, but a text of the notice all the same */
	file_typed = (char *)malloc(strlen(file_given) + 1);
	if (!file_typed)
		fail(NOT_DELIVERED, "out of memory for the file name");
	to_cp437("--file", file_given, file_typed);
	if (reason_given && title_given)
		fail(USAGE_ERROR, "--reason and --title exclude each other: give one");
	if (!reason_given && !title_given)
		fail(USAGE_ERROR, "give --reason K with the reason list file, or --title");
	if (text_given && !title_given)
		fail(USAGE_ERROR, "--text goes with --title");
	if (reason_given &&
	    (strlen(reason_given) != 1 || *reason_given < '1' || *reason_given > '5'))
		fail(USAGE_ERROR, "--reason: K is a reason from 1 to 5, not '%s'", reason_given);
	if (reason_given && !reason_file)
		fail(USAGE_ERROR, "--reason %s needs the reason list file", reason_given);
	if (!reason_given && reason_file)
		fail(USAGE_ERROR, "unexpected argument '%s'", reason_file);
	/* a user number as given: the index names him once found */
	if (all_digits(user_given))
		snprintf(owner, sizeof owner, "%s", user_given);
	else
		take_field("--user", user_given, owner, OWNER_LEN, 0);
	if (title_given) {
		take_field("--title", title_given, title_typed, TITLE_LEN, 0);
		take_field("--text", text_given ? text_given : "", text_typed, TEXT_LEN, 1);
	}
}

static void set_node(void)
{
	const char *dir = node_dir_given ? node_dir_given : getenv("VELMNODE");
	const char *from = node_dir_given ? "-n" : "VELMNODE";
	if (!dir || !*dir)
		fail(USAGE_ERROR, "give the node directory with -n or in VELMNODE");
	if (setnodedir(dir) < 0)
		fail(USAGE_ERROR,
		     "%s: the node directory is too long (%zu characters, at most %zu)", from,
		     strlen(dir), sizeof node_dir - 2);
}

static void say_problem(const char *problem, void *path)
{
	warn("%s: %s", (const char *)path, problem);
}

/* Reason K, as the menu shows it, into title and text; a file with any
 * problem the door's check finds in it is refused with the check's words. */
static void read_reason(void)
{
	textfile_t *tf = topen(reason_file);
	if (!tf)
		fail(USAGE_ERROR, "the reason list file %s: %s", hostpath(reason_file),
		     strerror(errno));
	reasons_read(tf, &reasons);
	tclose(tf);
	char path[1024];
	snprintf(path, sizeof path, "%s", hostpath(reason_file));
	if (reasons_judge(&reasons, say_problem, path))
		exit(USAGE_ERROR);
	int k = *reason_given - '0';
	title = reasons.title[k - 1];
	text = reasons.text[k - 1];
}

/* A file of the host (dir and a kit name) that could not be used. */
[[noreturn]] static void host_failed(const char *dir, const char *name, int error)
{
	char path[sizeof node_dir + 32];
	snprintf(path, sizeof path, "%s%s", dir, name);
	fail(NOT_DELIVERED, "%s: %s", hostpath(path), log_error_text(error));
}

/* What the door's start-up loads, without the session: the drop file read
 * (nothing of the node changed), the node file opened for the marks, the
 * user index's name width. */
static void load_host(void)
{
	if (readdrop() < 0)
		host_failed(node_dir, "XTRN.DAT", errno);
	char why[128];
	if (dropcheck(why, sizeof why) < 0) {
		char drop[sizeof node_dir + 16];
		snprintf(drop, sizeof drop, "%sXTRN.DAT", node_dir);
		fail(NOT_DELIVERED, "%s: %s", hostpath(drop), why);
	}
	char path[sizeof ctrl_dir + 16];
	snprintf(path, sizeof path, "%sNODE.DAB", ctrl_dir);
	nodefile = nopen(path, DOS_RDWR | DOS_DENYNONE);
	if (nodefile < 0)
		host_failed(ctrl_dir, "NODE.DAB", errno);
	if (namewidth() < 0)
		host_failed(data_dir, "USER\\NAME.DAT", errno);
}

/* The kit's name of an empty record and of one past the index's end. */
static int no_user_name(const char *name)
{
	return !strcmp(name, "DELETED USER") || !strcmp(name, "UNKNOWN USER");
}

/* set when the number given is a deleted user's */
static bool user_deleted;

/* The uploader's number, 0 when there is no such user, and his name for
 * the notice in owner: a name is looked up as the door looks it up, as
 * typed; a number is named as the index names him. */
static uint16_t find_user(void)
{
	if (!all_digits(user_given))
		return usernumber(owner);
	unsigned long number = 0;
	for (const char *d = user_given; *d && number <= 0xffff; d++)
		number = number * 10 + (unsigned long)(*d - '0');
	if (number < 1 || number > 0xffff)
		return 0;
	const char *name = username((uint16_t)number);
	/* a user may bear such a name himself: then it finds him */
	if (no_user_name(name) && usernumber(name) != number) {
		user_deleted = !strcmp(name, "DELETED USER");
		return 0;
	}
	snprintf(owner, sizeof owner, "%s", name);
	return (uint16_t)number;
}

/* This command and the Unix user who ran it, for the log line. */
static void name_sender(char *buf, size_t size)
{
	uid_t uid = getuid();
	const struct passwd *pw = getpwuid(uid);
	if (pw)
		snprintf(buf, size, "quillet-notify (Unix user %s)", pw->pw_name);
	else
		snprintf(buf, size, "quillet-notify (Unix user %u)", (unsigned)uid);
}

/* The run's line in the door's log; a log that cannot be written changes
 * nothing else, the exit code included. */
static void write_log(void)
{
	char *path = log_file_path();
	if (path && log_write(path, END_EXIT, 0) < 0)
		warn("could not write the log file %s: %s", path, log_write_error(path, errno));
	free(path);
}

static void say_not_found(void)
{
	char path[sizeof data_dir + 16];
	snprintf(path, sizeof path, "%sUSER\\NAME.DAT", data_dir);
	if (user_deleted)
		fail(NO_SUCH_USER, "user %s is deleted in %s", user_given, hostpath(path));
	if (all_digits(user_given))
		fail(NO_SUCH_USER, "no user %s in %s", user_given, hostpath(path));
	fail(NO_SUCH_USER, "no user \"%s\" in %s", user_given, hostpath(path));
}

/* Delivered (0) only when the notice is on the disk whole and every node
 * the uploader may be on is marked; a node left unmarked is told with its
 * reason, and the notice waits for his next call there (4). */
static void say_delivered(void)
{
	const smsg_result_t &sent = run.sent;
	if (sent.failed)
		fail(NOT_DELIVERED, "%s: %s", notice_file(run.user), log_error_text(sent.error));
	for (unsigned i = 0; i < sent.unmarked; i++)
		warn("node %u: %s: the notice waits in %s", sent.unmarked_node[i],
		     node_error_text(sent.unmarked_error[i]), notice_file(run.user));
	if (verbose) {
		printf("%s to user %u (%s), ", sent.unmarked ? "written" : "delivered", run.user,
		       visible(owner, VISIBLE_CP437).c_str());
		log_put_marks(stdout, &sent);
		putchar('\n');
	}
	exit(sent.unmarked ? NOT_MARKED : DELIVERED);
}

int main(int argc, char **argv)
{
	visible_begin();
	read_command_line(argc, argv);
	check_command_line();
	set_node();
	aborted = 1;                       /* the kit's words are for a caller */
	if (reason_given)
		read_reason();
	load_host();
	char sender[128];
	name_sender(sender, sizeof sender);
	run.sender = sender;
	uint16_t user = find_user();
	char *notice = notice_prepare(user, owner, file_typed, title, text);
	if (notice)
		notice_send(notice);
	write_log();
	if (!user)
		say_not_found();
	if (!notice)
		fail(NOT_DELIVERED, "out of memory for the notice");
	say_delivered();
}
