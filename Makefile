# The project's commands. `make demo` and `make test` set up a fresh Debian 12
# machine themselves (scripts/ensure-packages); `make` only builds.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
# The real-time tests spend their time asleep, waiting on the serial line, so
# more of them run side by side than there are cores.
TEST_JOBS ?= $(shell n=$$(nproc); [ $$n -lt 4 ] && n=4; echo $$((n * 2)))

BUILD_PACKAGES = cmake make g++ libgtest-dev libgmock-dev libcli11-dev
WINDOWS_PACKAGES = g++-mingw-w64-i686-win32
WINE_PACKAGES = wine wine32:i386

.PHONY: all build windows test demo clean

all: build

build:
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

# The 32-bit Windows DLL, cross-built with mingw-w64: Zarnexlib.dll, its
# import library libZarnexlib.dll.a and zarnexlib.h in $(WINDOWS_BUILD)/src,
# and the Windows test programs that `make test` runs under Wine.
windows:
	scripts/ensure-packages cmake make $(WINDOWS_PACKAGES)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Every test in one ctest run: the library on the fake platform and on
# pseudo-terminals, the simulator, the tool, and the Windows DLL under Wine.
test:
	scripts/ensure-packages $(BUILD_PACKAGES) $(WINDOWS_PACKAGES) $(WINE_PACKAGES)
	$(MAKE) windows
	cmake -S . -B $(BUILD) -DZARNEX_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -j $(TEST_JOBS) --output-on-failure

demo:
	scripts/ensure-packages $(BUILD_PACKAGES)
	$(MAKE) build
	$(BUILD)/tools/zarnex --sim demo

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
