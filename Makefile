# Convenience targets around CMake.  `make test` builds and runs every test;
# `make demo` builds the door and runs it on a fresh demo BBS.
# `make test-sanitize` runs every test again under AddressSanitizer and
# UBSan; `make fuzz` runs each fuzz target for FUZZ_SECONDS under libFuzzer.
# `make bench` runs the benchmarks and writes bench/RESULTS.md.
BUILD   ?= build
PREFIX  ?= /usr/local
CMAKE_FLAGS ?=
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test test-sanitize fuzz demo bench install clean

all: build

build:
	cmake -S . -B $(BUILD) -DQUILLET_WERROR=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Every report fails the run: UBSan does not recover, ASan stops at its
# first error, and LeakSanitizer checks every test process at its end.
ASAN_BUILD   ?= build-asan
SANITIZE_ENV  = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DQUILLET_WERROR=ON -DQUILLET_SANITIZE=ON -DQUILLET_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZE_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# libFuzzer comes with clang; the targets build on their own (fuzz/).
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz:
	CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) -DQUILLET_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	tools/demo.sh $(BUILD)

# Every benchmark on a release build of its own, each figure beside its
# reference in the same run; the table goes to bench/RESULTS.md.
BENCH_BUILD ?= build-bench

bench:
	bash bench/run.sh $(BENCH_BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
