/* paths.cpp - DOS-style paths on a Linux file system.
 *
 * The kit builds its paths the DOS way, with backslashes and names in
 * capitals (USER\NAME.DAT, MSGS\0007.MSG); a Linux host keeps its tree in
 * lower case, a tree brought over from DOS keeps the capitals.  So each
 * component is looked for as written, then in lower case, then in
 * capitals.  Only a name that none of them finds and that could differ in
 * case some other way is searched for in its directory without regard to
 * case: a directory, or a file name written in mixed case.  A name in one
 * case, as the kit writes the names of its message files, is never searched
 * for: a directory of thousands of message files costs no more than an
 * empty one.
 *
 * What is found, and what the kit creates, is remembered for the session,
 * so a host path is learnt once; a lookup that misses a remembered path,
 * or a create that finds no remembered directory, maps it again, so a tree
 * that changes under the door is still followed.  A directory search is made at most once a
 * session for a name, and once more after the tree has changed. */
#include "platform.h"
#include "local.h"
#include "sys.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

enum { PATH_LEN = 4096, NAME_LEN = 256, KNOWN = 64, STORE = 16384 };

/* the session's answers: a path as written, what it is on the disk (null
 * when a search found nothing), and whether its last name changed case */
struct known_t { const char *dos, *real; int recased; };
static known_t known[KNOWN];
static int known_count;

/* Their strings, kept one after another for the session: a door learns a
 * handful of paths and forgets one only when the tree changes under it,
 * so nothing is ever given back but all of it at a reset. */
static char store[STORE];
static size_t stored;

static const char *keep(const char *s)
{
	size_t n = strlen(s) + 1;
	if (stored + n > sizeof store)
		return nullptr;
	char *at = store + stored;
	memcpy(at, s, n);
	stored += n;
	return at;
}

static known_t *recall(const char *dos)
{
	for (int i = 0; i < known_count; i++)
		if (strcmp(known[i].dos, dos) == 0)
			return &known[i];
	return nullptr;
}

static void remember(const char *dos, const char *real, int recased)
{
	known_t *k = recall(dos);
	if (!k && known_count == KNOWN)
		return;                        /* past the table a path is only not kept */
	const char *r = real ? keep(real) : nullptr;
	if (real && !r)
		return;
	if (!k) {
		const char *d = keep(dos);
		if (!d)
			return;
		k = &known[known_count++];
		k->dos = d;
	}
	k->real = r;
	k->recased = recased;
}

static int unix_form(const char *dos, char *out, size_t size);

/* A file the kit created is learnt as a lookup that found it is: a file
 * only learnt through its directory would be missed for good once the
 * host moved that directory, as nothing tells a miss of a file never
 * found from a file not there. */
void learn_created(const char *dos, const char *real)
{
	char work[PATH_LEN];
	if (unix_form(dos, work, sizeof work) == 0)
		remember(work, real, 0);
}

void forget_path(const char *dos)
{
	char work[PATH_LEN];
	if (unix_form(dos, work, sizeof work) < 0)
		return;
	for (int i = 0; i < known_count; i++)
		if (strcmp(known[i].dos, work) == 0) {
			known[i] = known[--known_count];
			return;
		}
}

static int join(char *out, size_t size, const char *dir, const char *name, const char *tail)
{
	size_t d = strlen(dir), n = strlen(name), t = strlen(tail);
	if (d + n + t + 1 > size)
		return -1;
	memcpy(out, dir, d);
	memcpy(out + d, name, n);
	memcpy(out + d + n, tail, t + 1);
	return 0;
}

static void recase(char *s, int (*to)(int))
{
	for (; *s; s++)
		*s = (char)to((unsigned char)*s);
}

/* letters of both cases: a name no lower- or upper-case try can find */
static int mixed_case(const char *s)
{
	int lower = 0, upper = 0;
	for (; *s; s++) {
		lower |= islower((unsigned char)*s);
		upper |= isupper((unsigned char)*s);
	}
	return lower && upper;
}

struct search_t { const char *name; char *found; int hit; };

static int same_but_case(const char *entry, void *arg)
{
	search_t *s = (search_t *)arg;
	if (strcasecmp(entry, s->name) || strlen(entry) >= NAME_LEN)
		return 0;
	strcpy(s->found, entry);
	s->hit = 1;
	return 1;
}

static int no_change(int c)
{
	return c;
}

/* The case the tree keeps its names in, once a name was found in it: the
 * kit writes its names in capitals, and a host that keeps them in lower
 * case keeps them all so.  Each name is then tried in that case first. */
static int (*tree_case)(int);
static int (*const written_first[])(int) = { no_change, tolower, toupper };
static int (*const lower_first[])(int) = { tolower, no_change, toupper };
static int (*const upper_first[])(int) = { toupper, no_change, tolower };

static int (*const *case_order(void))(int)
{
	return tree_case == tolower ? lower_first : tree_case == toupper ? upper_first : written_first;
}

static int all_in(const char *s, int (*is)(int), int (*is_not)(int))
{
	int any = 0;
	for (; *s; s++) {
		if (is_not((unsigned char)*s))
			return 0;
		any |= is((unsigned char)*s);
	}
	return any;
}

/* a name written one way and found another tells the tree's case */
static void learn_case(const char *written, const char *found)
{
	if (strcmp(written, found) == 0)
		return;
	if (all_in(found, islower, isupper))
		tree_case = tolower;
	else if (all_in(found, isupper, islower))
		tree_case = toupper;
}

/* the path find_once tried first, which try_cases need not try again */
static char guessed[PATH_LEN];

static int name_is_there(const char *path, void *);
static int try_cases(const char *dir, const char *name, char *found, probe_fn probe, void *arg,
                     int first = 0);

static int dir_is_there(const char *path, void *)
{
	return plat_sys->stat(path, 1, nullptr) == S_IFDIR;
}

/* name in dir in any of its cases, and at last by a search of dir when
 * may_search is set; 1 with its real name in found */
static int find_case(const char *dir, const char *name, char *found, int may_search)
{
	if (try_cases(dir, name, found, name_is_there, nullptr) > 0)
		return 1;
	search_t s = { name, found, 0 };
	return may_search && plat_sys->scan(*dir ? dir : ".", same_but_case, &s) == 0 && s.hit;
}

/* A directory as written (ending in "/", or empty for the current one)
 * and as it is on the disk, with *recased set when its last name was found
 * in another case.  A directory that is not there keeps its names as
 * written. */
static int map_dir(const char *dos, char *out, size_t size, int *recased)
{
	*recased = 0;
	size_t len = strlen(dos);
	if (strspn(dos, "/") == len) {
		if (len + 1 > size)
			return -1;
		memcpy(out, dos, len + 1);
		return 0;
	}
	const known_t *k = recall(dos);
	if (k && k->real) {
		*recased = k->recased;
		return join(out, size, k->real, "", "");
	}
	/* the parent, then the last name in it */
	size_t end = len;
	while (end && dos[end - 1] == '/')
		end--;
	size_t start = end;
	while (start && dos[start - 1] != '/')
		start--;
	char parent[PATH_LEN], name[NAME_LEN], found[NAME_LEN];
	if (end - start >= sizeof name || start >= sizeof parent)
		return -1;
	memcpy(parent, dos, start);
	parent[start] = 0;
	memcpy(name, dos + start, end - start);
	name[end - start] = 0;
	/* as written, the usual case; but where the tree was found to keep its
	 * names in another case than the name's, in the tree's case first */
	strcpy(found, name);
	if (tree_case)
		recase(found, tree_case);
	int written_first = strcmp(found, name) == 0;
	if (written_first && plat_sys->stat(dos, 1, nullptr) == S_IFDIR) {
		remember(dos, dos, 0);
		return join(out, size, dos, "", "");
	}
	int special = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
	/* the parent as written with the name in its other cases, before the
	 * parent itself is looked for: the kit's USER in a host's data/ */
	if (!special && try_cases(parent, name, found, dir_is_there, nullptr, written_first) > 0) {
		if (join(out, size, parent, found, "/") < 0)
			return -1;
		*recased = strcmp(found, name) != 0;
		remember(dos, out, *recased);
		return 0;
	}
	int parent_recased;
	char real_parent[PATH_LEN];
	if (map_dir(parent, real_parent, sizeof real_parent, &parent_recased) < 0)
		return -1;
	/* a directory searched for in vain before is only tried in its cases */
	int found_it = !special && find_case(real_parent, name, found, !k);
	if (!found_it)
		strcpy(found, name);
	if (join(out, size, real_parent, found, "/") < 0)
		return -1;
	*recased = found_it && strcmp(found, name) != 0;
	if (found_it || special)
		remember(dos, out, *recased);
	else
		remember(dos, nullptr, 0);
	return 0;
}

/* a DOS path with forward slashes */
static int unix_form(const char *dos, char *out, size_t size)
{
	size_t n = strlen(dos);
	if (n >= size)
		return -1;
	for (size_t i = 0; i <= n; i++)
		out[i] = dos[i] == '\\' ? '/' : dos[i];
	return 0;
}

/* name in dir in each of its cases, in the order the tree's case gives
 * (case_order), tried with probe; first set when the caller tried it as
 * written.  Two cases can only give the same name as the name as written,
 * which is tried once.  1 with the real name in found, 0 when it is there
 * in none, -1 when the probe stops */
static int try_cases(const char *dir, const char *name, char *found, probe_fn probe, void *arg,
                     int first)
{
	int (*const *order)(int) = case_order();
	char path[PATH_LEN];
	int written_tried = first;
	for (int i = 0; i < 3; i++) {
		strcpy(found, name);
		recase(found, order[i]);
		if (strcmp(found, name) == 0) {
			if (written_tried)
				continue;
			written_tried = 1;
		}
		if (join(path, sizeof path, dir, found, "") < 0)
			return 0;
		if (guessed[0] && strcmp(path, guessed) == 0)
			continue;                  /* the guess of find_once */
		if (int r = probe(path, arg)) {
			if (r > 0)
				learn_case(name, found);
			return r;
		}
	}
	return 0;
}

static int find_once(const char *dos, char *out, size_t size, probe_fn probe, void *arg,
                     int *stale);

/* A file found before and missed now may be in a directory that has
 * moved: when the directory is no longer there, everything learnt is
 * forgotten and the path looked for again.  A file never found is only
 * not there: a new message file costs no look at its directory. */
int find_path(const char *dos, char *out, size_t size, probe_fn probe, void *arg)
{
	int stale = 0;
	int r = find_once(dos, out, size, probe, arg, &stale);
	if (r == 0 && stale) {
		paths_reset();
		r = find_once(dos, out, size, probe, arg, &stale);
	}
	return r;
}

/* Whether a path's directory, or else the nearest of its parents the
 * session remembers, was found: a directory searched for in vain (or
 * never looked for) is no reason to look again. */
static int dir_was_found(char *work)
{
	for (char *end = strrchr(work, '/'); end; end = strrchr(work, '/')) {
		end[1] = 0;
		if (const known_t *k = recall(work))
			return k->real != nullptr;
		*end = 0;
	}
	return 0;
}

/* A file to create and no directory where the session found its
 * directory: the host has moved it.  A file never found gives no such
 * sign on its miss (that would cost a look at its directory on every
 * miss), but the failed create does, for nothing.  Everything learnt is
 * forgotten, the searches made in vain too, so the directory is found
 * as it is now, whatever its case. */
int forget_moved_dir(const char *dos)
{
	char work[PATH_LEN];
	if (unix_form(dos, work, sizeof work) < 0 || !dir_was_found(work))
		return 0;
	paths_reset();
	return 1;
}

/* The case to try the kit's names (written in capitals) in: the tree's,
 * once known; before that, lower case when the host's own last directory
 * name (one not all in capitals) is in lower case. */
static int (*guess_case(const char *dir))(int)
{
	if (tree_case)
		return tree_case;
	int (*to)(int) = no_change;
	char part[NAME_LEN];
	for (const char *at = dir; *at; at += *at == '/') {
		size_t len = strcspn(at, "/");
		if (len < sizeof part) {
			memcpy(part, at, len);
			part[len] = 0;
			if (all_in(part, islower, isupper))
				to = tolower;
			else if (!all_in(part, isupper, islower) && !all_in(part, isdigit, isalpha))
				to = no_change;            /* mixed case: as written */
		}
		at += len;
	}
	return to;
}

/* The path as the tree most likely keeps it, tried before anything is
 * looked up: on a lower-case tree a file is then found in one call, its
 * directories not looked at.  A hit is remembered as a map would have it;
 * a miss leaves the path to the usual tries, which skip this one. */
static int guess_path(const char *work, const char *dir, char *out, size_t size, probe_fn probe,
                      void *arg)
{
	int (*to)(int) = guess_case(dir);
	size_t len = strlen(work), dl = strlen(dir);
	if (len >= sizeof guessed || len >= size)
		return 0;
	char guess[PATH_LEN];
	memcpy(guess, work, len + 1);
	int changed = 0, dir_changed = 0;
	for (size_t at = 0; at < len;) {
		size_t part = strcspn(guess + at, "/");
		char saved = guess[at + part];
		guess[at + part] = 0;
		if (to != no_change && all_in(guess + at, isupper, islower)) {
			recase(guess + at, to);
			changed = 1;
			dir_changed |= at + part + 1 == dl;  /* the file's own directory */
		}
		guess[at + part] = saved;
		at += part + (saved == '/');
	}
	strcpy(guessed, guess);
	int r = probe(guess, arg);
	if (r < 0 && errno == ENOTDIR)
		r = 0;
	if (r <= 0)
		return r;
	if (changed)
		tree_case = to;
	if (dl) {
		char guess_dir[PATH_LEN];
		memcpy(guess_dir, guess, dl);
		guess_dir[dl] = 0;
		remember(dir, guess_dir, dir_changed);
	}
	remember(work, guess, 0);
	strcpy(out, guess);
	return 1;
}

static int find_once(const char *dos, char *out, size_t size, probe_fn probe, void *arg,
                     int *stale)
{
	char work[PATH_LEN];
	if (unix_form(dos, work, sizeof work) < 0 || size < 2)
		return -1;
	known_t *k = recall(work);
	int was_found = k && k->real;
	if (was_found) {
		if (int r = probe(k->real, arg))
			return r < 0 ? -1 : join(out, size, k->real, "", "") < 0 ? -1 : 1;
		forget_path(work);             /* gone from there: look again */
		k = nullptr;
	}
	char *slash = strrchr(work, '/');
	const char *name = slash ? slash + 1 : work;
	char dir[PATH_LEN], found[NAME_LEN], real_dir[PATH_LEN];
	size_t dl = (size_t)(name - work);
	memcpy(dir, work, dl);
	dir[dl] = 0;
	guessed[0] = 0;
	if (!k && *name) {
		int r = guess_path(work, dir, out, size, probe, arg);
		if (r)
			return r;
	}
	int recased;
	if (strlen(name) >= NAME_LEN || map_dir(dir, real_dir, sizeof real_dir, &recased) < 0)
		return -1;
	if (!*name)
		return join(out, size, real_dir, "", "") < 0 ? -1 : 1;
	int r = try_cases(real_dir, name, found, probe, arg);
	if (!r && mixed_case(name) && !k) {
		search_t s = { name, found, 0 };
		plat_sys->scan(*real_dir ? real_dir : ".", same_but_case, &s);
		if (s.hit && join(out, size, real_dir, found, "") == 0)
			r = probe(out, arg);
		if (r <= 0)
			remember(work, nullptr, 0);    /* searched once: not again */
	}
	if (r < 0)
		return -1;
	if (r > 0) {
		if (join(out, size, real_dir, found, "") < 0)
			return -1;
		remember(work, out, 0);
		return 1;
	}
	*stale = was_found && recall(dir) && plat_sys->stat(real_dir, 1, nullptr) != S_IFDIR;
	strcpy(found, name);
	if (recased)                       /* a file to create, as its directory is */
		recase(found, tolower);
	return join(out, size, real_dir, found, "") < 0 ? -1 : 0;
}

static int name_is_there(const char *path, void *)
{
	return plat_sys->stat(path, 0, nullptr) != 0;
}

int plat_map_path(const char *dos, char *out, size_t outsz)
{
	return find_path(dos, out, outsz, name_is_there, nullptr) < 0 ? -1 : 0;
}

void paths_reset(void)
{
	known_count = 0;
	stored = 0;
	tree_case = nullptr;
}
