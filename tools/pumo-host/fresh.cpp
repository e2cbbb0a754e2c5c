/* fresh.cpp - what --fresh clears of a tree pumo-host made: the entries of
 * its layout (layout.cpp) and the message files doors left in data/msgs/,
 * which are the host's own state, and nothing else.  A tree that holds
 * anything pumo-host did not make (another name, a symbolic link, a file
 * where a directory belongs or the other way round) is refused whole and
 * what is not pumo-host's is named; nothing is removed then.
 *
 * The tree is read through twice: once to find what is not pumo-host's,
 * once to remove the rest.  Each entry is taken through the directory found
 * before it, never through a symbolic link, a file by unlink and a
 * directory by rmdir once it is empty: nothing is removed recursively, so a
 * file that comes between the two readings stays, and so does its
 * directory.  The marker goes last, so that a tree that could not be
 * cleared whole is still one --fresh may clear. */
#include "pumohost.h"
#include "waiting.h"

#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

/* a refusal names this many of what is not pumo-host's, then counts the rest */
enum { NAMED_MAX = 5, NODE_RECORD = 15 };

struct sweep_t {
	unsigned nodes;                    /* the tree's node directories are 1 to nodes */
	bool remove;                       /* the second reading: remove what is pumo-host's */
	std::vector<std::string> foreign;  /* what is not, from the root, directories with a slash */
	std::string failed;                /* what could not be read or removed */
	int error;
};

/* Whether path (from the root; a directory's ends in a slash) is one that
 * pumo-host lays out, or a message file. */
static bool made_by_pumo_host(const std::string &path, unsigned nodes)
{
	static const HostTree t = host_tree("");
	static const std::string user_dir = t.name_file.substr(0, t.name_file.rfind('/') + 1);
	static const std::string fixed[] = { HOST_MARKER, t.ctrl_dir, t.node_file, t.data_dir,
	                                     user_dir, t.name_file, t.msgs_dir };
	if (std::find(std::begin(fixed), std::end(fixed), path) != std::end(fixed))
		return true;
	unsigned number;
	if (path.compare(0, t.msgs_dir.size(), t.msgs_dir) == 0)
		return message_file(path.substr(t.msgs_dir.size()).c_str(), &number) != 0;
	for (unsigned n = 1; n <= nodes; n++) {
		std::string dir = host_node_dir(t, (int)n);
		if (path == dir)
			return true;
		for (int kind : { DROP_XTRN, DROP_DOOR32, DROP_DOORSYS, DROP_DORINFO })
			if (path == dir + drop_name(kind, n))
				return true;
	}
	return false;
}

/* the names in a directory but . and .., sorted */
static bool names_in(int dirfd, std::vector<std::string> *names)
{
	int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
	if (!d) {
		if (fd >= 0)
			close(fd);
		return false;
	}
	while (struct dirent *e = readdir(d))
		if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
			names->push_back(e->d_name);
	closedir(d);
	std::sort(names->begin(), names->end());
	return true;
}

static void failed_at(sweep_t *s, const std::string &path)
{
	s->failed = path;
	s->error = errno;
}

/* One reading of the directory dirfd, at path from the root. */
static void sweep(int dirfd, const std::string &path, sweep_t *s)
{
	std::vector<std::string> names;
	if (!names_in(dirfd, &names))
		return failed_at(s, path);
	for (auto &name : names) {
		struct stat st;
		if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0)
			return failed_at(s, path + name);
		bool dir = S_ISDIR(st.st_mode);
		std::string entry = path + name + (dir ? "/" : "");
		if (!(dir || S_ISREG(st.st_mode)) || !made_by_pumo_host(entry, s->nodes)) {
			s->foreign.push_back(entry);
			continue;
		}
		if (dir) {
			int fd = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			if (fd < 0)
				return failed_at(s, entry);
			sweep(fd, entry, s);
			close(fd);
		}
		if (!s->failed.empty())
			return;
		bool removed = !s->remove || entry == HOST_MARKER
		            || unlinkat(dirfd, name.c_str(), dir ? AT_REMOVEDIR : 0) == 0;
		if (!removed)
			return failed_at(s, entry);
	}
}

/* what is not pumo-host's, in one line */
static void refuse(const std::string &root, const std::vector<std::string> &foreign)
{
	std::string named;
	for (size_t i = 0; i < foreign.size() && i < NAMED_MAX; i++)
		named += (i ? ", " : "") + foreign[i];
	if (foreign.size() > NAMED_MAX)
		named += " and " + std::to_string(foreign.size() - NAMED_MAX) + " more";
	host_error("%s holds what pumo-host did not make, so --fresh removes nothing: %s",
	           root.c_str(), named.c_str());
}

/* the tree's nodes, as many as its node file has records */
static unsigned nodes_of(const std::string &root)
{
	struct stat st;
	if (lstat(host_tree(root).node_file.c_str(), &st) < 0)
		return 0;
	return (unsigned)(st.st_size / NODE_RECORD);
}

/* dir holds a tree pumo-host made: cleared but for dir itself */
static bool clear_tree(const std::string &dir)
{
	std::string root = dir.back() == '/' ? dir : dir + "/";
	int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) {
		host_error("cannot read %s: %s", root.c_str(), strerror(errno));
		return false;
	}
	sweep_t s = { nodes_of(root), false, {}, "", 0 };
	sweep(fd, "", &s);
	bool ours = s.failed.empty() && s.foreign.empty();
	if (ours) {
		s.remove = true;
		sweep(fd, "", &s);
	}
	if (ours && s.failed.empty() && unlinkat(fd, HOST_MARKER, 0) < 0)
		failed_at(&s, HOST_MARKER);
	close(fd);
	if (!s.failed.empty())
		host_error("cannot %s %s%s: %s", ours ? "remove" : "read", root.c_str(),
		           s.failed.c_str(), strerror(s.error));
	else if (!ours)
		refuse(root, s.foreign);
	return s.failed.empty() && ours;
}

bool is_empty_dir(const std::string &dir)
{
	DIR *d = opendir(dir.c_str());
	if (!d)
		return false;
	int entries = 0;
	while (struct dirent *e = readdir(d))
		if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
			entries++;
	closedir(d);
	return entries == 0;
}

bool clear_for_fresh(const std::string &dir)
{
	struct stat st;
	if (lstat(dir.c_str(), &st) < 0 || is_empty_dir(dir))
		return true;
	if (lstat((dir + "/" + HOST_MARKER).c_str(), &st) < 0) {
		host_error("%s is not a tree pumo-host made: not removing it", dir.c_str());
		return false;
	}
	return clear_tree(dir);
}
