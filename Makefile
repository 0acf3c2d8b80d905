# The project's commands. `make demo` and `make test` set up a fresh Debian 12
# machine themselves; `make` only builds.
BUILD ?= build
JOBS ?= $(shell nproc)

BUILD_PACKAGES = cmake make g++ libgtest-dev libgmock-dev libcli11-dev

.PHONY: all build test demo packages clean

all: build

build:
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

packages:
	scripts/ensure-packages $(BUILD_PACKAGES)

test: packages
	$(MAKE) build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

demo: packages
	$(MAKE) build
	$(BUILD)/tools/zarnex --sim demo

clean:
	rm -rf $(BUILD)
