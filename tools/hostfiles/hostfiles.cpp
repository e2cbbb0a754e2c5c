/* hostfiles.cpp - a host's files, written in the layouts the kit reads. */
#include "hostfiles.h"

#include <ctype.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <utility>

// Turns in-memory records into the byte layouts of a host's files and back, and makes the
// directories that hold them. The layout functions only build or take apart strings, while
// write_file and read_file do the disk work. host_tree merely computes paths, so in a new tree
// make_host_dirs has to run before anything is written: write_file creates no directory.
bool write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream f(path, std::ios::binary | std::ios::trunc);
	f.write(bytes.data(), (std::streamsize)bytes.size());
	// Closing flushes the stream's buffer, so an error such as a full disk may show only here;
	// fail() is asked afterwards.
	f.close();
	return !f.fail();
}

std::string read_file(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

bool make_dirs(const std::string &path)
{
	std::string cur;
	for (size_t i = 0; i < path.size(); i++) {
		cur += path[i];
		// Each slash ends a parent: "a/b" makes "a/" here and "a/b" after the loop. The size test
		// skips a leading "/".
		if (path[i] == '/' && cur.size() > 1)
			mkdir(cur.c_str(), 0777);
	}
	// mkdir's results are ignored, as it also fails for a directory that exists; the stat below
	// decides.
	mkdir(path.c_str(), 0777);
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> drop_lines(const DropSpec &d)
{
	std::vector<std::string> l = {
		d.user_name, d.sys_name, d.sys_op, d.sys_guru, d.ctrl_dir, d.data_dir,
		d.sys_nodes, d.node_num, d.timeleft, d.ansi, d.rows, d.cdt, d.level,
		d.line14, d.birth, d.sex, d.user_number, d.phone, d.com_port, d.com_irq,
		d.com_base, d.com_rate, d.mdm1, d.mdm2, d.mdm_init, d.mdm_spec, d.mdm_term,
		d.mdm_dial, d.mdm_offh, d.mdm_answ, d.msr, std::to_string(d.xtrns.size()),
	};
	l.insert(l.end(), d.xtrns.begin(), d.xtrns.end());
	for (auto &s : { d.flags1, d.flags2, d.exempt, d.rest, d.expire })
		l.push_back(s);
	if (!d.group_a)
		return l;
	for (auto &s : { d.address, d.location, d.zipcode })
		l.push_back(s);
	// The groups nest: without group_a the file has ended above, whatever group_b says.
	if (!d.group_b)
		return l;
	l.push_back(d.flags3);
	l.push_back(d.flags4);
	if (d.has_mswtyp)
		l.push_back(d.mswtyp);
	// Without mswtyp before it, realname would stand on mswtyp's line.
	if (d.has_mswtyp && d.has_realname)
		l.push_back(d.realname);
	return l;
}

std::string join_lines(const std::vector<std::string> &lines, const char *eol)
{
	std::string s;
	for (auto &l : lines)
		s += l + eol;
	return s;
}

std::string drop_file(const DropSpec &d)
{
	return join_lines(drop_lines(d));
}

std::vector<std::string> door32_lines(const CallerSpec &c)
{
	return { c.comm, c.handle, c.rate, "pumo-host 1.1", c.number, c.realname, c.alias, c.level,
	         c.minutes, c.ansi ? "1" : "0", c.node };
}

std::vector<std::string> doorsys_lines(const CallerSpec &c)
{
	return {
		"COM" + c.port + ":", c.rate, "8", c.node, c.rate, "Y", "N", "Y", "Y",
		c.realname, c.location, c.phone, "555-000-0000", "SECRET", c.level, "42",
		"01/01/26", c.seconds, c.minutes, c.ansi ? "GR" : "NG", c.rows, "N", "1,2,3", "1",
		"12/31/99", c.number, "Z", "0", "0", "0", "9999", c.birth, "/bbs/main/",
		"/bbs/gen/", c.sysop, c.alias, "00:00", "Y", "N", "Y", "7", "0", "01/01/26", "12:00",
		"11:00", "9999", "0", "0", "0", "A sample caller", "0", "0",
	};
}

/* a name as DORINFOx.DEF splits it: the first word, and the rest */
static std::pair<std::string, std::string> first_and_last(const std::string &name)
{
	size_t space = name.find(' ');
	if (space == std::string::npos)
		return { name, "" };
	return { name.substr(0, space), name.substr(space + 1) };
}

std::vector<std::string> dorinfo_lines(const CallerSpec &c)
{
	auto sysop = first_and_last(c.sysop), user = first_and_last(c.alias);
	return { c.sys_name, sysop.first, sysop.second, "COM" + c.port, c.rate + " BAUD,N,8,1",
	         "0", user.first, user.second, c.location, c.ansi ? "1" : "0", c.level,
	         c.minutes, "-1" };
}

std::string node_bytes(const node_t &n)
{
	// Low byte first, whatever the machine's byte order or struct padding: a connection of 33600
	// (0x8340) becomes 0x40, 0x83.
	unsigned char b[15] = {
		n.status, n.errors, n.action,
		(unsigned char)n.useron, (unsigned char)(n.useron >> 8),
		(unsigned char)n.connection, (unsigned char)(n.connection >> 8),
		(unsigned char)n.misc, (unsigned char)(n.misc >> 8),
		(unsigned char)n.aux, (unsigned char)(n.aux >> 8),
		(unsigned char)n.extaux, (unsigned char)(n.extaux >> 8),
		(unsigned char)(n.extaux >> 16), (unsigned char)(n.extaux >> 24),
	};
	return std::string((const char *)b, 15);
}

node_t node_of_bytes(const std::string &s)
{
	const unsigned char *b = (const unsigned char *)s.data();
	node_t n = {};
	if (s.size() < 15)
		return n;
	n.status = b[0];
	n.errors = b[1];
	n.action = b[2];
	n.useron = (uint16_t)(b[3] | b[4] << 8);
	n.connection = (uint16_t)(b[5] | b[6] << 8);
	n.misc = (uint16_t)(b[7] | b[8] << 8);
	n.aux = (uint16_t)(b[9] | b[10] << 8);
	n.extaux = (uint32_t)b[11] | (uint32_t)b[12] << 8 | (uint32_t)b[13] << 16
	         | (uint32_t)b[14] << 24;
	return n;
}

bool write_nodes(const std::string &path, const std::vector<node_t> &nodes)
{
	std::string s;
	for (auto &n : nodes)
		s += node_bytes(n);
	return write_file(path, s);
}

std::string name_index(const std::vector<std::string> &names, int width)
{
	std::string s;
	for (auto &n : names) {
		std::string field = n.substr(0, (size_t)width);
		field.resize((size_t)width, '\x03');
		s += field + "\r\n";
	}
	return s;
}

int index_width(const std::string &bytes)
{
	return bytes.size() > 25 && bytes[25] == '\r' ? 25 : 30;
}

std::vector<std::string> index_names(const std::string &bytes)
{
	size_t width = (size_t)index_width(bytes);
	std::vector<std::string> names;
	for (size_t at = 0; at < bytes.size(); at += width + 2) {
		std::string field = bytes.substr(at, width);
		names.push_back(field.substr(0, field.find_first_of(std::string("\x03\0", 2))));
	}
	return names;
}

/* a name of the tree, in the tree's case */
static std::string cased(const HostTree &h, const char *lower)
{
	std::string s = lower;
	if (h.upper)
		for (auto &c : s)
			c = (char)toupper((unsigned char)c);
	return s;
}

HostTree host_tree(const std::string &root, bool upper)
{
	HostTree h;
	h.root = root;
	// Must be set before the first cased() call, which reads it.
	h.upper = upper;
	h.ctrl_dir = root + cased(h, "ctrl") + "/";
	h.data_dir = root + cased(h, "data") + "/";
	h.msgs_dir = h.data_dir + cased(h, "msgs") + "/";
	h.node_file = h.ctrl_dir + cased(h, "node.dab");
	h.name_file = h.data_dir + cased(h, "user") + "/" + cased(h, "name.dat");
	h.node_dir = host_node_dir(h, 1);
	return h;
}

std::string host_node_dir(const HostTree &h, int n)
{
	return h.root + cased(h, "node") + std::to_string(n) + "/";
}

std::string make_host_dirs(const HostTree &h, int nodes)
{
	std::vector<std::string> dirs = { h.ctrl_dir, h.data_dir + cased(h, "user") + "/", h.msgs_dir };
	for (int n = 1; n <= nodes || n == 1; n++)
		dirs.push_back(host_node_dir(h, n));
	for (auto &d : dirs) {
		// make_dirs creates the parents too, so data/ needs no entry of its own.
		std::string dir = d.substr(0, d.size() - 1);
		if (!make_dirs(dir))
			return dir;
	}
	return "";
}
