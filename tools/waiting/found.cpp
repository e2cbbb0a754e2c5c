/* found.cpp - what waits on the host, read with the kit's readers: the
 * message files of the message directory, the node records, a file's
 * text.  The kit shows its own message when a read fails; here the abort
 * flag holds it back (the kit's writers stop while it is set) and the tool
 * says the path and the reason instead, on standard error. */
#include "waiting.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

const char *why_failed(int error)
{
	return error == EWOULDBLOCK ? "held by another program" : strerror(error);
}

std::string host_name_of(const std::string &dospath)
{
	std::string path = hostpath(dospath.c_str());
	struct stat st;
	if (lstat(path.c_str(), &st) == 0 || errno != ENOENT)
		return path;
	size_t end = path.find_last_not_of('/');
	if (end == std::string::npos)
		return path;
	size_t start = path.rfind('/', end);
	for (size_t i = start == std::string::npos ? 0 : start + 1; i <= end; i++)
		path[i] = (char)tolower((unsigned char)path[i]);
	return path;
}

/* The kit names a message file by a number of at least `width` digits
 * after `lead` and before ".MSG" (0007.MSG, 12345.MSG, N002.MSG): a name
 * of that form, in any case, gives its number. */
static int numbered(const char *name, const char *lead, int width, unsigned *number)
{
	size_t lead_len = strlen(lead);
	if (strncasecmp(name, lead, lead_len) != 0)
		return 0;
	const char *digits = name + lead_len;
	size_t n = strspn(digits, "0123456789");
	if (n < (size_t)width || n > 5 || strcasecmp(digits + n, ".MSG") != 0)
		return 0;
	if (n > (size_t)width && digits[0] == '0')
		return 0;                   /* more digits than the kit writes */
	*number = (unsigned)strtoul(digits, nullptr, 10);
	return *number >= 1 && *number <= 0xffff;
}

int message_file(const char *name, unsigned *number)
{
	return numbered(name, "", 4, number) ? MSG_USER : numbered(name, "N", 3, number) ? MSG_NODE : 0;
}

int list_messages(std::string *dir, std::vector<msg_file_t> *users, std::vector<msg_file_t> *nodes)
{
	*dir = hostpath((std::string(data_dir) + "MSGS\\").c_str());
	DIR *d = opendir(dir->c_str());
	if (!d) {
		int error = errno;
		*dir = host_name_of(std::string(data_dir) + "MSGS\\");
		return error;
	}
	while (struct dirent *e = readdir(d)) {
		msg_file_t f = { 0, *dir + e->d_name, 0, false };
		int kind = message_file(e->d_name, &f.number);
		if (!kind)
			continue;
		struct stat st;
		f.link = lstat(f.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
		f.bytes = f.link ? 0 : flength(f.path.c_str());
		if (f.link || f.bytes > 0)
			(kind == MSG_USER ? users : nodes)->push_back(f);
	}
	closedir(d);
	auto by_number = [](const msg_file_t &a, const msg_file_t &b) { return a.number < b.number; };
	std::sort(users->begin(), users->end(), by_number);
	std::sort(nodes->begin(), nodes->end(), by_number);
	return 0;
}

std::vector<node_t> node_records(std::vector<bool> *readable)
{
	std::vector<node_t> nodes(sys_nodes + 1u);
	readable->assign(sys_nodes + 1u, false);
	std::string path = hostpath((std::string(ctrl_dir) + "NODE.DAB").c_str());
	long records = flength(path.c_str()) / 15;
	for (unsigned n = 1; n <= sys_nodes; n++) {
		aborted = 1;
		(*readable)[n] = getnodedat((uint8_t)n, &nodes[n], 0) == 0;
		aborted = 0;
		if ((*readable)[n])
			continue;
		if ((long)n > records)
			view_error("%s: no record for node %u: the file holds %ld", path.c_str(), n, records);
		else
			view_error("%s: node %u's record is held by another program", path.c_str(), n);
	}
	return nodes;
}

char *read_text(const msg_file_t &f, long *len)
{
	aborted = 1;
	char *text = fpeek(f.path.c_str(), len);
	int error = errno;
	aborted = 0;
	if (!text)
		view_error("%s: %s", f.path.c_str(), why_failed(error));
	return text;
}
