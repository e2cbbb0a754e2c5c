/* The install into a staged DESTDIR, as `make install` runs it on this
 * build: stripped programs that run, their manual pages (the door's naming
 * the documents where they were installed), the LICENSE and the README. */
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
	for (const char *program : { "quillet", "quillet-pending", "pumo-host" }) {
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
	EXPECT_EQ(read_file(doc + "README.md").rfind("# QUILLET\n", 0), 0u);
	EXPECT_EQ(read_file(doc + "reasons.txt").rfind("Duplicate", 0), 0u);
	rm_rf(stage);
}
