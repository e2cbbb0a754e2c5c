/* The install into a staged DESTDIR, as `make install` runs it on this
 * build: stripped programs that run, their manual pages (the door's and the
 * kit's naming the documents where they were installed), the LICENSE, the
 * README and every document it links where the link points, the how-to for
 * hosting and the kit's page for door authors; and `make uninstall` after
 * it. */
#include "hosttree.h"
#include "ptyrun.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctype.h>
#include <sstream>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Whether an ELF program still carries its symbol table or debugging
 * information: the section names, from the section header string table. */
static bool has_symbols(const std::string &path)
{
	std::string f = read_file(path);
	if (f.size() < sizeof(Elf64_Ehdr) || f.compare(0, 4, ELFMAG) != 0)
		return false;
	const Elf64_Ehdr *eh = (const Elf64_Ehdr *)f.data();
	if (eh->e_shoff + (size_t)eh->e_shnum * sizeof(Elf64_Shdr) > f.size() || eh->e_shstrndx >= eh->e_shnum)
		return false;
	const Elf64_Shdr *sh = (const Elf64_Shdr *)(f.data() + eh->e_shoff);
	const Elf64_Shdr &names = sh[eh->e_shstrndx];
	for (unsigned i = 0; i < eh->e_shnum; i++) {
		size_t at = names.sh_offset + sh[i].sh_name;
		if (at >= f.size())
			continue;
		std::string name(f.c_str() + at);
		if (name == ".symtab" || name.rfind(".debug", 0) == 0)
			return true;
	}
	return false;
}

TEST(Install, StagedIntoDestdir)
{
	std::string stage = make_temp_dir();
	std::string cmd = "DESTDIR='" + stage + "' '" CMAKE_COMMAND "' --install '" QUILLET_BUILD_DIR
	                  "' --strip >/dev/null";
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
	std::string root = stage + QUILLET_PREFIX "/";
	std::string doc = stage + QUILLET_DOCDIR "/";

	EXPECT_TRUE(has_symbols(QUILLET_BIN));        /* the check itself can tell */
	for (const char *program : { "quillet", "quillet-pending", "quillet-notify", "pumo-host" }) {
		std::string path = root + "bin/" + program;
		struct stat st;
		ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
		EXPECT_TRUE(st.st_mode & S_IXUSR) << path;
		EXPECT_FALSE(has_symbols(path)) << path << " is not stripped";
		Pty p = pty_spawn({ path, "--version" }, { "PATH=/usr/bin:/bin" });
		EXPECT_EQ(pty_wait_exit(p), 0) << path;
		EXPECT_EQ(p.output.rfind(std::string(program) + " 1.1\r\n", 0), 0u) << p.output;
		pty_close(p);

		std::string page = read_file(root + "share/man/man1/" + program + ".1");
		EXPECT_EQ(page.rfind(".\\\" " + std::string(program) + ".1 - manual page", 0), 0u) << program;
	}
	/* the how-to for hosting, where quillet(1) says it is */
	EXPECT_NE(read_file(root + "share/man/man1/quillet.1").find("\n.IR " QUILLET_DOCDIR "/doc/HOSTING.md ,\n"),
	          std::string::npos);
	EXPECT_EQ(read_file(doc + "doc/HOSTING.md").rfind("# Hosting QUILLET\n", 0), 0u);
	EXPECT_EQ(read_file(doc + "LICENSE").rfind("MIT License\n", 0), 0u);
	EXPECT_EQ(read_file(doc + "README.md").rfind("# QUILLET\n", 0), 0u);
	EXPECT_EQ(read_file(doc + "reasons.txt").rfind("Duplicate", 0), 0u);
	/* the kit's page for door authors, where pumo(3) says it is */
	EXPECT_EQ(read_file(stage + PUMO_DOCDIR "/DOORS.md").rfind("# Writing a door with PUMO\n", 0), 0u);
	EXPECT_NE(read_file(root + "share/man/man3/pumo.3").find("\n.IR " PUMO_DOCDIR "/DOORS.md ,\n"),
	          std::string::npos);
	/* the host's scripts keep their run bit, the README runs them; its
	 * systemd units are only read */
	const struct { const char *file; mode_t mode; } host[] = {
		{ "quillet-door.sh", 0755 }, { "share-tree.sh", 0755 },
		{ "quillet.socket", 0644 }, { "quillet@.service", 0644 },
	};
	for (auto &f : host) {
		struct stat st;
		ASSERT_EQ(stat((doc + "examples/host/" + f.file).c_str(), &st), 0) << f.file;
		EXPECT_EQ(st.st_mode & 0777, f.mode) << f.file;
	}
	rm_rf(stage);
}

/* What a shell command prints; false when it fails. */
static bool shell_output(const std::string &cmd, std::string *out)
{
	out->clear();
	FILE *f = popen(cmd.c_str(), "r");
	for (int c; f && (c = getc(f)) != EOF;)
		*out += (char)c;
	return f && pclose(f) == 0;
}

/* A stage that holds what the install of one component lays out; the
 * caller removes it. */
static std::string install_component(const std::string &component)
{
	std::string stage = make_temp_dir();
	std::string cmd = "DESTDIR='" + stage + "' '" CMAKE_COMMAND "' --install '" QUILLET_BUILD_DIR
	                  "' --component " + component + " >/dev/null";
	EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
	return stage;
}

/* The files under dir, one a line, each as "./" and its path there. */
static std::string files_under(const std::string &dir)
{
	std::string files, cmd = "cd '" + dir + "' && find . -type f | sort";
	EXPECT_TRUE(shell_output(cmd, &files)) << cmd;
	return files;
}

/* Every file an install of one component leaves, under the stage. */
static std::string installed(const std::string &component)
{
	std::string stage = install_component(component);
	std::string files = files_under(stage + QUILLET_PREFIX);
	rm_rf(stage);
	return files;
}

/* The paths a table of a document names in its first column, from the
 * first table after the text at: a name without a directory is in the
 * directory of the path before it in its row ("`share/man/man1/quillet.1`,
 * `quillet-pending.1`"), a path that ends in a slash is a directory. */
static std::vector<std::string> doc_table(const std::string &text, const std::string &at)
{
	std::vector<std::string> paths;
	size_t from = text.find(at);
	EXPECT_NE(from, std::string::npos) << at;
	from = text.find("\n|", from);
	for (size_t line = from; line != std::string::npos && text.compare(line, 2, "\n|") == 0;
	     line = text.find('\n', line + 1)) {
		size_t cell = line + 2, end = text.find('|', cell);
		std::string dir, first = text.substr(cell, end - cell);
		for (size_t q = first.find('`'); q != std::string::npos; q = first.find('`', q + 1)) {
			size_t close = first.find('`', q + 1);
			std::string name = first.substr(q + 1, close - q - 1);
			if (name.find('/') == std::string::npos)
				name = dir + name;
			dir = name.substr(0, name.rfind('/') + 1);
			paths.push_back(name);
			q = close;
		}
	}
	EXPECT_FALSE(paths.empty()) << "no table after " << at;
	return paths;
}

/* Whether path is named by one of the paths: itself, or a directory it is in. */
static bool named(const std::string &path, const std::vector<std::string> &paths)
{
	for (auto &p : paths)
		if (p == path || (p.back() == '/' && path.rfind(p, 0) == 0))
			return true;
	return false;
}

/* The how-to for hosting tells which files the door's component installs,
 * the page for door authors which files the kit's: every path its table
 * names that component installs, and every program, header and section 1
 * page the component installs is in its table. */
TEST(Install, TheTablesSayWhatEachComponentInstalls)
{
	const struct { const char *component, *document, *table; } tables[] = {
		{ "door", "doc/HOSTING.md", "installs the door (component `door`" },
		{ "kit", "doc/DOORS.md", "You get:" },
	};
	for (auto &t : tables) {
		const std::string text = read_file(QUILLET_SOURCE_DIR "/" + std::string(t.document));
		std::vector<std::string> files, paths = doc_table(text, t.table);
		std::istringstream list(installed(t.component));
		for (std::string f; std::getline(list, f);) {
			f.erase(0, 2);                                  /* "./" */
			/* the system's library directory, lib/x86_64-linux-gnu on Debian */
			size_t multiarch = f.find("-linux-gnu/");
			if (f.rfind("lib/", 0) == 0 && multiarch != std::string::npos)
				f = "lib/" + f.substr(multiarch + 11);
			files.push_back(f);
		}
		for (auto &p : paths)
			EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string &f) {
				return named(f, { p });
			})) << p << " is not installed with the " << t.component;
		for (auto &f : files) {
			bool shown = named(f, { "bin/", "include/", "share/man/man1/" });
			EXPECT_TRUE(!shown || named(f, paths)) << f << " is not in the table of " << t.document
			                                       << " for the " << t.component;
		}
	}
}

/* A Markdown text without its code: fenced blocks, indented blocks and
 * code spans (which may run over a line end) out, the rest line by line. */
static std::string prose(const std::string &text)
{
	std::string kept, out;
	std::istringstream lines(text);
	bool fenced = false;
	for (std::string l; std::getline(lines, l);) {
		if (l.rfind("```", 0) == 0)
			fenced = !fenced;
		else if (!fenced && l.rfind("    ", 0) != 0)
			kept += l + "\n";
	}
	for (size_t i = 0; i < kept.size(); i++) {
		size_t close = kept[i] == '`' ? kept.find('`', i + 1) : std::string::npos;
		if (close != std::string::npos)
			i = close;
		else
			out += kept[i];
	}
	return out;
}

/* The relative links of a Markdown text, pictures among them, as written
 * between "](" and ")"; none with a scheme (https:, mailto:). */
static std::vector<std::string> relative_links(const std::string &text)
{
	std::vector<std::string> links;
	const std::string p = prose(text);
	for (size_t at = p.find("]("); at != std::string::npos; at = p.find("](", at + 2)) {
		std::string link = p.substr(at + 2, p.find(')', at) - at - 2);
		if (link.find(':') == std::string::npos)
			links.push_back(link);
	}
	return links;
}

/* Whether a Markdown text has a heading whose anchor is id: its words in
 * small letters, a hyphen for each space, other marks left out. */
static bool has_anchor(const std::string &text, const std::string &id)
{
	std::istringstream lines(prose(text));
	for (std::string l; std::getline(lines, l);) {
		if (l.empty() || l[0] != '#')
			continue;
		std::string anchor;
		for (char c : l.substr(l.find_first_not_of("# "))) {
			if (isalnum((unsigned char)c) || c == '-' || c == '_')
				anchor += (char)tolower((unsigned char)c);
			else if (c == ' ')
				anchor += '-';
		}
		if (anchor == id)
			return true;
	}
	return false;
}

/* A relative path from dir (empty, or ending in a slash) with "." and ".."
 * taken out; empty when it climbs out of the tree. */
static std::string joined(const std::string &dir, const std::string &path)
{
	std::vector<std::string> parts;
	std::istringstream names(dir + path);
	for (std::string n; std::getline(names, n, '/');) {
		if (n == "..") {
			if (parts.empty())
				return "";
			parts.pop_back();
		} else if (!n.empty() && n != ".") {
			parts.push_back(n);
		}
	}
	std::string out;
	for (auto &n : parts)
		out += (out.empty() ? "" : "/") + n;
	return out;
}

/* The documents a reader of the source may follow that no package
 * installs: the page for whoever works on the code, of no use without it. */
static const char *const SOURCE_ONLY[] = { "doc/HACKING.md" };

/* Each document the README links is where the link points, in the source
 * and as installed: the door installs the README in its document
 * directory, and each file it links at the same place from there, with the
 * same bytes, and so on for the Markdown documents among them.  A document
 * of the kit's is installed with the kit, in the kit's own document
 * directory, so that each package has its own; the link then serves a
 * reader of the source, and the README says where the kit's documents are.
 * Only the documents named above are in the source alone.  A link to a
 * heading finds it. */
TEST(Install, EachDocumentTheReadmeLinksIsWhereTheLinkPoints)
{
	const std::string door = install_component("door"), kit = install_component("kit");
	const std::string docs = door + QUILLET_DOCDIR "/", kit_docs = kit + PUMO_DOCDIR "/";
	std::vector<std::string> kit_files;
	std::istringstream listed(files_under(kit_docs));
	for (std::string f; std::getline(listed, f);)
		kit_files.push_back(kit_docs + f.substr(2));
	std::vector<std::string> documents = { "README.md" };
	size_t links = 0;
	for (size_t d = 0; d < documents.size(); d++) {
		const std::string from = documents[d], dir = from.substr(0, from.rfind('/') + 1);
		for (const std::string &link : relative_links(read_file(QUILLET_SOURCE_DIR "/" + from))) {
			SCOPED_TRACE(from + " links " + link);
			links++;
			size_t hash = link.find('#');
			std::string path = link.substr(0, hash), target = path.empty() ? from : joined(dir, path);
			ASSERT_FALSE(target.empty()) << "out of the tree";
			ASSERT_TRUE(file_exists(QUILLET_SOURCE_DIR "/" + target)) << "not in the source";
			const std::string text = read_file(QUILLET_SOURCE_DIR "/" + target);
			if (hash != std::string::npos) {
				EXPECT_TRUE(has_anchor(text, link.substr(hash + 1))) << "no such heading";
			}
			if (path.empty())
				continue;
			std::string name = target.substr(target.rfind('/') + 1);
			bool markdown = name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0;
			if (file_exists(docs + target)) {
				EXPECT_TRUE(read_file(docs + target) == text) << docs + target << " is another file";
				if (markdown && std::find(documents.begin(), documents.end(), target) == documents.end())
					documents.push_back(target);
			} else if (std::none_of(std::begin(SOURCE_ONLY), std::end(SOURCE_ONLY),
			                        [&](const char *s) { return target == s; })) {
				EXPECT_TRUE(std::any_of(kit_files.begin(), kit_files.end(), [&](const std::string &f) {
					return f.size() > name.size() && read_file(f) == text
					       && f.compare(f.size() - name.size() - 1, std::string::npos, "/" + name) == 0;
				})) << "installed neither where the link points, " << docs + target
				    << ", nor with the kit in " << kit_docs;
			}
		}
	}
	EXPECT_GT(links, 0u);
	rm_rf(door);
	rm_rf(kit);
}

/* The kit's manual as make install lays it out: man finds the page of an
 * operation by its name in section 3pumo (man 3pumo getstr), and that page
 * is the operation's own (its name, its prototype, no other operation's),
 * not the whole of pumo(3), which it finds as pumo. */
TEST(Install, EachOperationHasAPageOfItsOwn)
{
	if (system("command -v man >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no man here";
	std::string stage = install_component("kit");
	std::string man = "MANPAGER=cat MANWIDTH=80 man -M '" + stage + QUILLET_PREFIX "/share/man' ", out;
	ASSERT_TRUE(shell_output(man + "3pumo getstr 2>&1", &out)) << out;
	EXPECT_EQ(out.rfind("GETSTR(3pumo)", 0), 0u) << out;
	EXPECT_NE(out.find("\n       getstr - the line editor: one line typed with editing keys\n"), std::string::npos)
		<< out;
	EXPECT_NE(out.find("\n       int getstr(char *strout, int maxlen, int mode);\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("redrwstr(char"), std::string::npos) << out;
	ASSERT_TRUE(shell_output(man + "pumo 2>&1", &out)) << out;
	EXPECT_EQ(out.rfind("PUMO(3)", 0), 0u) << out;
	EXPECT_NE(out.find("redrwstr(char"), std::string::npos) << out;
	rm_rf(stage);
}

/* A packager may install the door without the kit, and the kit alone. */
TEST(Install, TheDoorAndTheKitApart)
{
	std::string door = installed("door"), kit = installed("kit");
	EXPECT_NE(door.find("./bin/quillet\n"), std::string::npos) << door;
	EXPECT_NE(door.find("./share/doc/quillet/README.md\n"), std::string::npos) << door;
	EXPECT_NE(door.find("./share/doc/quillet/examples/host/share-tree.sh\n"), std::string::npos) << door;
	EXPECT_EQ(door.find("pumo"), std::string::npos) << door;
	EXPECT_NE(kit.find("/libpumo.a\n"), std::string::npos) << kit;
	EXPECT_NE(kit.find("./include/pumo/pumo.h\n"), std::string::npos) << kit;
	for (const char *example : { "hello.c", "oneliner.c", "wall.cpp" })
		EXPECT_NE(kit.find(std::string("./share/doc/pumo/examples/") + example + "\n"), std::string::npos)
			<< kit;
	EXPECT_EQ(kit.find("quillet"), std::string::npos) << kit;
}

/* make install twice, then make uninstall (cmake/install.sh, with the same
 * PREFIX and DESTDIR): every file goes, and so does every directory the
 * install made under the prefix, but not the prefix, nor a directory that
 * was there before (empty or not), nor another program's file.  An
 * uninstall with another prefix is refused and removes nothing. */
TEST(Install, UninstallTakesBackWhatWasInstalled)
{
	const struct { const char *setup; std::vector<std::string> dirs, files; } setups[] = {
		{ "a fresh prefix", {}, {} },
		{ "a prefix in use", { "bin", "share/man/man1" }, { "bin/other" } },
	};
	for (auto &s : setups) {
		std::string stage = make_temp_dir(), root = stage + QUILLET_PREFIX "/";
		std::string record = stage + ".record", before, after;
		for (auto &d : s.dirs)
			ASSERT_TRUE(make_dirs(root + d)) << d;
		for (auto &f : s.files)
			ASSERT_TRUE(write_file(root + f, "not ours\n")) << f;
		const std::string list = "cd '" + stage + "' && find . | sort";
		ASSERT_TRUE(shell_output(list, &before));
		std::string run = "DESTDIR='" + stage + "' CMAKE='" CMAKE_COMMAND "' sh '" QUILLET_SOURCE_DIR
		                  "/cmake/install.sh' ";
		std::string install = run + "install '" QUILLET_BUILD_DIR "' '" + record + "' " QUILLET_PREFIX
		                      " --strip >/dev/null";
		for (int i = 0; i < 2; i++)
			ASSERT_EQ(system(install.c_str()), 0) << s.setup;
		EXPECT_TRUE(file_exists(root + "bin/quillet")) << s.setup;

		std::string elsewhere = run + "uninstall '" + record + "' /opt/quillet 2>/dev/null";
		EXPECT_NE(system(elsewhere.c_str()), 0) << s.setup;
		EXPECT_TRUE(file_exists(root + "bin/quillet")) << s.setup;

		ASSERT_EQ(system((run + "uninstall '" + record + "' " QUILLET_PREFIX " >/dev/null").c_str()), 0);
		ASSERT_TRUE(shell_output(list, &after));
		/* the prefix itself stays, and so do the directories above it */
		const std::string prefix = QUILLET_PREFIX "/";
		for (size_t at = prefix.find('/', 1); s.dirs.empty() && at != std::string::npos;
		     at = prefix.find('/', at + 1))
			before += "." + prefix.substr(0, at) + "\n";
		EXPECT_EQ(after, before) << s.setup;
		EXPECT_FALSE(file_exists(record)) << s.setup;
		rm_rf(stage);
	}
}
