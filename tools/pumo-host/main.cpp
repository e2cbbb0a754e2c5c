/* main.cpp - pumo-host, a local host for trying a door: it lays out a
 * throwaway multi-node host tree (or uses one), writes the drop file of the
 * door's node, runs the door there on the user's own terminal and, when
 * the door ends, shows what it left on the host and ends with its exit
 * code.
 *
 *   pumo-host [OPTIONS] -- DOOR [ARGS...]
 *
 * Its own failures end it with 125 (126 and 127 when the door cannot be
 * run, as a shell has it), so that they do not pass for the door's codes. */
#include "pumohost.h"
#include "waiting.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>

static const char USAGE[] =
	"Usage: pumo-host [OPTIONS] -- DOOR [ARGS...]\n"
	"Runs a door on a throwaway multi-node BBS host in this terminal, then shows\n"
	"what it left there: the messages waiting, the nodes marked, its exit code.\n"
	"\n"
	"  --node N         the door's node (default 1)\n"
	"  --nodes N        the host's number of nodes (default 4)\n"
	"  --user NAME      the caller (default Harbor Master, the system operator)\n"
	"  --level N        his security level, 0 to 99 (default 99 for Harbor\n"
	"                   Master, 20 for anybody else)\n"
	"  --time SECONDS   his time left (default 5400 for Harbor Master, 2700 for\n"
	"                   Modem Mouse, 3600 for anybody else)\n"
	"  --ansi Y|M|N     ANSI with colour, ANSI without, plain text (default Y)\n"
	"  --rows N         the screen's rows, 0 to 127; under 2 no pause prompt\n"
	"                   stops at a full screen (default: this terminal's, else 24)\n"
	"  --online NODE:NAME  NAME on line on NODE, instead of the sample's users\n"
	"                   (repeatable)\n"
	"  --alone          nobody else on line\n"
	"  --program NAME   the door's name in the host's list of programs\n"
	"                   (default: DOOR's file name)\n"
	"  --drop KIND      write the drop file of another kind of host: xtrn,\n"
	"                   door32, doorsys or dorinfo; its path goes to the door\n"
	"                   as its first argument (default: xtrn.dat, with\n"
	"                   VELMNODE only)\n"
	"  --socket         with --drop door32: the caller on a TCP socket handed\n"
	"                   by its number, pumo-host speaking telnet to the door\n"
	"  --tree DIR       the host tree in DIR: used again when it holds one, else\n"
	"                   laid out there; kept either way\n"
	"  --fresh          with --tree, lay it out anew: a tree pumo-host made that\n"
	"                   holds nothing else but the messages doors left\n"
	"  --keep           keep the temporary tree\n"
	"  --raw            the door's bytes unchanged, for a code page 437 terminal\n"
	"  -h, --help       show this help and exit\n"
	"  --version        show the version and exit\n"
	"\n"
	"Manual page: pumo-host(1)\n";

// ROWS_MAX bounds --rows and also caps the rows read from the terminal. name_option writes the 25
// of NAME_MAX_LEN out in its message, so the two change together.
enum { OWN_FAILURE = 125, NAME_MAX_LEN = 25, NODES_MAX = 255, ROWS_MAX = 127 };

[[noreturn]] static void usage_error(const std::string &why)
{
	host_error("%s", why.c_str());
	fputs("Try 'pumo-host --help'.\n", stderr);
	exit(OWN_FAILURE);
}

/* s as a whole decimal number from lo to hi, or a usage error for opt */
static long number(const char *opt, const char *s, long lo, long hi)
{
	char *end;
	// strtol stops at the first byte that is no digit, so "12x" leaves end on the x and is
	// refused. A number too big for a long comes back as LONG_MAX or LONG_MIN, which the range
	// test refuses. The test of *s is needed because an empty string would read as 0, a valid
	// value where lo is 0.
	long n = strtol(s, &end, 10);
	if (!*s || *end || n < lo || n > hi)
		usage_error(std::string(opt) + " needs a number from " + std::to_string(lo) + " to "
		            + std::to_string(hi) + ", not '" + s + "'");
	return n;
}

static std::string name_option(const char *opt, const char *s)
{
	size_t len = strlen(s);
	bool visible = true;
	for (const char *p = s; *p; p++)
		visible = visible && (unsigned char)*p >= 0x20 && *p != 0x7f;
	if (!len || len > NAME_MAX_LEN || !visible)
		usage_error(std::string(opt) + " needs a name of 1 to 25 printable characters, not '" + s
		            + "'");
	return s;
}

static void set_node(host_opts_t *o, const char *v)
{
	o->node = (unsigned)number("--node", v, 1, NODES_MAX);
}
static void set_nodes(host_opts_t *o, const char *v)
{
	o->nodes = (unsigned)number("--nodes", v, 1, NODES_MAX);
	o->nodes_given = true;
}
static void set_user(host_opts_t *o, const char *v) { o->user = name_option("--user", v); }
static void set_level(host_opts_t *o, const char *v) { o->level = number("--level", v, 0, 99); }
static void set_time(host_opts_t *o, const char *v) { o->time = number("--time", v, 0, 65535); }
static void set_rows(host_opts_t *o, const char *v) { o->rows = number("--rows", v, 0, ROWS_MAX); }
static void set_program(host_opts_t *o, const char *v) { o->program = v; }
static void set_tree(host_opts_t *o, const char *v) { o->tree = v; }

static void set_ansi(host_opts_t *o, const char *v)
{
	// The length is tested first because strchr also finds the terminating null, so an empty value
	// would pass as a letter.
	if (strlen(v) != 1 || !strchr("YMNymn", *v))
		usage_error(std::string("--ansi needs Y, M or N, not '") + v + "'");
	// Clearing bit 0x20 makes the letter upper case: 'y' is 0x79 and becomes 0x59, 'Y'.
	o->ansi = std::string(1, (char)(*v & ~0x20));
}

static void add_online(host_opts_t *o, const char *v)
{
	// The first colon divides the value, so a name may hold colons itself: "2:Ann:B" is Ann:B on
	// node 2.
	const char *colon = strchr(v, ':');
	if (!colon)
		usage_error(std::string("--online needs NODE:NAME, not '") + v + "'");
	online_t on = { (unsigned)number("--online", std::string(v, colon).c_str(), 1, NODES_MAX),
	                name_option("--online", colon + 1), NODE_IN_USE, ACTION_MAIN_MENU, 0 };
	o->online.push_back(on);
	o->online_given = true;
}

static void set_drop(host_opts_t *o, const char *v)
{
	static const struct { const char *name; int kind; } kinds[] = {
		{ "xtrn", DROP_XTRN }, { "door32", DROP_DOOR32 }, { "doorsys", DROP_DOORSYS },
		{ "dorinfo", DROP_DORINFO },
	};
	for (auto &k : kinds)
		if (!strcmp(v, k.name)) {
			o->drop = k.kind;
			return;
		}
	usage_error(std::string("--drop needs xtrn, door32, doorsys or dorinfo, not '") + v + "'");
}

static void set_alone(host_opts_t *o, const char *) { o->online_given = true; }
static void set_socket(host_opts_t *o, const char *) { o->socket = true; }
static void set_fresh(host_opts_t *o, const char *) { o->fresh = true; }
static void set_keep(host_opts_t *o, const char *) { o->keep = true; }
static void set_raw(host_opts_t *o, const char *) { o->raw = true; }

static const struct {
	const char *name;
	bool takes_value;
	void (*set)(host_opts_t *, const char *);
} options[] = {
	{ "--node", true, set_node }, { "--nodes", true, set_nodes }, { "--user", true, set_user },
	{ "--level", true, set_level }, { "--time", true, set_time }, { "--ansi", true, set_ansi },
	{ "--rows", true, set_rows }, { "--online", true, add_online }, { "--alone", false, set_alone },
	{ "--program", true, set_program }, { "--tree", true, set_tree },
	{ "--fresh", false, set_fresh }, { "--keep", false, set_keep }, { "--raw", false, set_raw },
	{ "--drop", true, set_drop }, { "--socket", false, set_socket },
};

/* DORINFOx.DEF names nodes 1 to 35 (1 to 9, A to Z) */
enum { DORINFO_NODES = 35 };

/* the options up to "--" or the first argument that is none, then DOOR
 * and its arguments */
static host_opts_t read_command_line(int argc, char **argv)
{
	host_opts_t o;
	int i = 1;
	for (; i < argc && argv[i][0] == '-'; i++) {
		const char *a = argv[i];
		if (!strcmp(a, "--")) {
			i++;
			break;
		}
		if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
			fputs(USAGE, stdout);
			exit(0);
		}
		if (!strcmp(a, "--version")) {
			printf("pumo-host %s\nPUMO door kit %s\n", QUILLET_VERSION, pumo_ver);
			exit(0);
		}
		auto opt = std::find_if(std::begin(options), std::end(options),
		                        [a](const auto &x) { return !strcmp(x.name, a); });
		if (opt == std::end(options))
			usage_error(std::string("unknown option '") + a + "'");
		if (opt->takes_value && i + 1 >= argc)
			usage_error(std::string(a) + " needs a value");
		opt->set(&o, opt->takes_value ? argv[++i] : nullptr);
	}
	o.door.assign(argv + i, argv + argc);
	if (o.door.empty())
		usage_error("no door to run: give it after --");
	if (o.fresh && o.tree.empty())
		usage_error("--fresh needs --tree");
	if (o.socket && o.drop != DROP_DOOR32)
		usage_error("--socket needs --drop door32: only DOOR32.SYS hands a door a socket");
	if (o.drop == DROP_DORINFO && o.node > DORINFO_NODES)
		usage_error("--drop dorinfo names nodes 1 to 35 (DORINFO1.DEF to DORINFOZ.DEF), not "
		            + std::to_string(o.node));
	return o;
}

int main(int argc, char **argv)
{
	view_program = "pumo-host";
	view_begin();                      /* the locale, for what its lines name */
	host_opts_t o = read_command_line(argc, argv);
	if (o.rows < 0) {
		int rows = terminal_rows();
		o.rows = !rows ? 24 : rows > ROWS_MAX ? ROWS_MAX : rows;
	}
	host_t h;
	if (!set_up_host(o, &h))
		return OWN_FAILURE;
	int code = OWN_FAILURE;
	int status = run_door(o, h, &code);
	if (status != -1) {
		report(o, h, status);
		code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}
	take_down_host(h);
	return code;
}
