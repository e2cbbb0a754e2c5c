# Convenience targets around CMake.
#   make                the door and its tools, for release, in build/
#   make install        the door and the kit (PREFIX, DESTDIR): both
#                       components below
#   make install-door   the door, quillet-pending stripped, their manual
#                       pages and the documents, without the kit
#   make install-kit    the kit for door authors: libpumo.a, <pumo.h>, the
#                       pkg-config file, the CMake package, pumo(3), the
#                       example doors' sources, and pumo-host, the local
#                       host for trying a door
#   make uninstall      removes what the last of these installed (the same
#                       PREFIX and DESTDIR), and the directories it made
#   make deb            the Debian packages quillet and libpumo-dev, in
#                       build-deb/packages/
#   make demo           the door on pumo-host, on a fresh demo BBS
#   make test           every test, in build-test/, warnings as errors
#   make test-sanitize  every test again under AddressSanitizer and UBSan
#   make fuzz           each fuzz target for FUZZ_SECONDS under libFuzzer
#   make bench          the benchmarks, written to bench/RESULTS.md
# BUILD_TYPE=Debug builds for debugging instead of release.
BUILD      ?= build
TEST_BUILD ?= build-test
BUILD_TYPE ?= Release
PREFIX     ?= /usr/local
CMAKE_FLAGS ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

MAKEFLAGS += --no-print-directory

# what make install installs: the door's programs and the kit's
PROGRAMS   = quillet quillet-pending quillet-notify
KIT        = pumo pumo-host

.PHONY: all build configure test test-sanitize fuzz demo bench install install-door install-kit \
	uninstall deb clean

# The tests need GoogleTest: say so at once, in one line, rather than end
# in a build without tests.
ifneq ($(filter test test-sanitize,$(MAKECMDGOALS)),)
ifneq ($(shell printf '\043include <gtest/gtest.h>\n' | $(CXX) -E -x c++ - >/dev/null 2>&1 && echo found),found)
$(error GoogleTest is missing: install libgtest-dev (Debian: sudo apt-get install libgtest-dev))
endif
endif

all: build

# The product's build: no tests, no benchmarks, and warnings left warnings.
configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
		-DQUILLET_WERROR=OFF -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Each builds only what it installs; --strip strips the programs (CMake
# leaves a static library's symbols, which the linker needs).  What each
# put where is kept in $(INSTALLED) for make uninstall (cmake/install.sh).
INSTALLED = $(BUILD)/installed.txt
INSTALL   = DESTDIR="$(DESTDIR)" sh cmake/install.sh

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS) $(KIT)
	$(INSTALL) install $(BUILD) $(INSTALLED) $(PREFIX) --strip

install-door: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	$(INSTALL) install $(BUILD) $(INSTALLED) $(PREFIX) --strip --component door

install-kit: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(KIT)
	$(INSTALL) install $(BUILD) $(INSTALLED) $(PREFIX) --strip --component kit

uninstall:
	$(INSTALL) uninstall $(INSTALLED) $(PREFIX)

# A package a run of CPack, one for each install component, each of its
# own version (cmake/packaging.cmake).  The door is linked as Debian links
# its programs, against the shared C and C++ libraries, so that their
# updates reach it, and built with Debian's flags for a package (its
# hardening) less -g: the packages carry no debugging information.
DEB_BUILD ?= build-deb
DEB_FLAGS  = $(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))

deb:
	@command -v dpkg-buildflags >/dev/null && command -v file >/dev/null \
		|| { echo "make deb needs dpkg-dev and file (sudo apt-get install dpkg-dev file)" >&2; exit 1; }
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DQUILLET_DEB=ON -DQUILLET_STATIC=OFF -DQUILLET_WERROR=OFF -DQUILLET_TESTS=OFF \
		-DQUILLET_BENCH=OFF \
		-DCMAKE_CXX_FLAGS="$(filter-out -g,$(call DEB_FLAGS,CPPFLAGS) $(call DEB_FLAGS,CXXFLAGS))" \
		-DCMAKE_EXE_LINKER_FLAGS="$(call DEB_FLAGS,LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -rf $(DEB_BUILD)/packages
	for c in $$(cat $(DEB_BUILD)/deb/components); do \
		cpack --config $(DEB_BUILD)/CPackConfig.cmake -D CPACK_COMPONENTS_ALL=$$c || exit 1; \
	done
	@ls $(DEB_BUILD)/packages/*.deb

# The door on pumo-host with the demo BBS's users, on a tree laid out anew
# in $(BUILD)/demo and kept there to look at afterwards.  The door's exit
# codes are its own (0, 1, 2); pumo-host's failures (125 and up) fail the
# target.  DEMO_RAW=1 passes the door's code page 437 bytes unchanged.  A
# tree of the demo's earlier generator (.quillet-demo), which pumo-host
# would not remove, is removed first.
DEMO_TREE = $(BUILD)/demo

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS) pumo-host
	@if [ -e $(DEMO_TREE)/.quillet-demo ]; then rm -rf $(DEMO_TREE); fi
	@cat tools/demo.txt
	@if [ -t 0 ]; then printf 'Press Enter to start the door. '; read answer || true; fi
	@status=0; QUILLET_LOG=$(DEMO_TREE)/quillet.log $(BUILD)/pumo-host --tree $(DEMO_TREE) --fresh \
		--program "Quillet Removal Notice" $(if $(DEMO_RAW),--raw) \
		-- $(BUILD)/quillet examples/reasons.txt /D || status=$$?; \
	if [ -s $(DEMO_TREE)/quillet.log ]; then echo "The door logged the run in $(DEMO_TREE)/quillet.log."; fi; \
	echo "quillet-pending -n $(DEMO_TREE)/node1/ lists what waits, as the operator sees it."; \
	echo "Run make demo again for a fresh tree."; \
	[ $$status -lt 125 ]

test:
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILLET_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Every report fails the run: UBSan does not recover, ASan stops at its
# first error, and LeakSanitizer checks every test process at its end.
ASAN_BUILD   ?= build-asan
SANITIZE_ENV  = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Built at -O1 with line tables only: a report still names the file and
# line, and the build takes half the time of -O2 -g.
test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
		-DQUILLET_WERROR=ON -DQUILLET_SANITIZE=ON -DQUILLET_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZE_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# libFuzzer comes with clang; the targets build on their own (fuzz/).
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz:
	CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) -DQUILLET_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Every benchmark on a release build of its own, each figure beside its
# reference in the same run; the table goes to bench/RESULTS.md.
BENCH_BUILD ?= build-bench

bench:
	bash bench/run.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(DEB_BUILD)
