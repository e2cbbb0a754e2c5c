/* replay.cpp - runs a fuzz target over files, without libFuzzer: the test
 * suite replays the seed corpus and every input that once showed a fault
 * (fuzz/regressions/<target>/), so that a fault mended stays mended in
 * every build, the sanitizer build included.
 *
 *   replay_<target> DIR-OR-FILE...    (a missing directory is skipped) */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static std::vector<std::string> inputs_in(const std::string &path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return {};
	if (!S_ISDIR(st.st_mode))
		return { path };
	std::vector<std::string> files;
	if (DIR *d = opendir(path.c_str())) {
		while (struct dirent *e = readdir(d)) {
			std::string f = path + "/" + e->d_name;
			if (e->d_name[0] != '.' && stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode))
				files.push_back(f);
		}
		closedir(d);
	}
	std::sort(files.begin(), files.end());
	return files;
}

int main(int argc, char **argv)
{
	int replayed = 0;
	for (int a = 1; a < argc; a++) {
		for (const std::string &f : inputs_in(argv[a])) {
			std::ifstream in(f, std::ios::binary);
			std::ostringstream bytes;
			bytes << in.rdbuf();
			std::string s = bytes.str();
			fprintf(stderr, "replay %s (%zu bytes)\n", f.c_str(), s.size());
			LLVMFuzzerTestOneInput((const uint8_t *)s.data(), s.size());
			replayed++;
		}
	}
	printf("replayed %d inputs\n", replayed);
	if (!replayed) {
		fprintf(stderr, "no input to replay\n");
		return 1;
	}
	return 0;
}
