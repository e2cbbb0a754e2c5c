/* The install into a staged DESTDIR, as `make install` runs it on this
 * build: stripped programs that run, their manual pages (the door's naming
 * the documents where they were installed), the LICENSE and the README
 * with its pictures. */
#include "hosttree.h"
#include "ptyrun.h"

#include <elf.h>
#include <gtest/gtest.h>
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
	EXPECT_NE(read_file(root + "share/man/man1/quillet.1").find(QUILLET_DOCDIR "/README.md"),
	          std::string::npos);
	EXPECT_EQ(read_file(doc + "LICENSE").rfind("MIT License\n", 0), 0u);
	std::string readme = read_file(doc + "README.md");
	EXPECT_EQ(readme.rfind("# QUILLET\n", 0), 0u);
	/* each picture the README shows, where its link points */
	int pictures = 0;
	for (size_t at = readme.find("]("); at != std::string::npos; at = readme.find("](", at + 2)) {
		std::string link = readme.substr(at + 2, readme.find(')', at) - at - 2);
		if (link.size() > 4 && link.compare(link.size() - 4, 4, ".png") == 0) {
			EXPECT_EQ(read_file(doc + link).compare(0, 4, "\x89PNG"), 0) << link;
			pictures++;
		}
	}
	EXPECT_EQ(pictures, 2);
	EXPECT_EQ(read_file(doc + "reasons.txt").rfind("Duplicate", 0), 0u);
	rm_rf(stage);
}

/* Every file an install of one component leaves, under the stage. */
static std::string installed(const std::string &component)
{
	std::string stage = make_temp_dir();
	std::string cmd = "DESTDIR='" + stage + "' '" CMAKE_COMMAND "' --install '" QUILLET_BUILD_DIR
	                  "' --component " + component + " >/dev/null && cd '" + stage + QUILLET_PREFIX
	                  "' && find . -type f | sort";
	std::string files;
	FILE *f = popen(cmd.c_str(), "r");
	for (int c; f && (c = getc(f)) != EOF;)
		files += (char)c;
	EXPECT_TRUE(f && pclose(f) == 0) << cmd;
	rm_rf(stage);
	return files;
}

/* A packager may install the door without the kit, and the kit alone. */
TEST(Install, TheDoorAndTheKitApart)
{
	std::string door = installed("door"), kit = installed("kit");
	EXPECT_NE(door.find("./bin/quillet\n"), std::string::npos) << door;
	EXPECT_NE(door.find("./share/doc/quillet/README.md\n"), std::string::npos) << door;
	EXPECT_EQ(door.find("pumo"), std::string::npos) << door;
	EXPECT_NE(kit.find("/libpumo.a\n"), std::string::npos) << kit;
	EXPECT_NE(kit.find("./include/pumo/pumo.h\n"), std::string::npos) << kit;
	EXPECT_EQ(kit.find("quillet"), std::string::npos) << kit;
}
