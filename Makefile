# Convenience targets around CMake.  `make test` builds and runs every test;
# `make demo` builds the door and runs it on a fresh demo BBS.
BUILD   ?= build
PREFIX  ?= /usr/local
CMAKE_FLAGS ?=
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test demo install clean

all: build

build:
	cmake -S . -B $(BUILD) -DQUILLET_WERROR=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	tools/demo.sh $(BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
