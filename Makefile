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
# The instrument over the network: ser2net and socat, and iproute2's ip and ss
# for the test's own network namespace.
NETWORK_PACKAGES = ser2net socat iproute2
# dpkg-buildflags, for the build with Debian's packaging flags.
PACKAGING_PACKAGES = dpkg-dev
RELEASE_BUILD ?= build-release

.PHONY: all build windows test packaging-build demo clean

all: build

build:
	cmake -S . -B $(BUILD) -DZARNEX_WERROR=OFF
	cmake --build $(BUILD) -j $(JOBS)

# The 32-bit Windows DLL, cross-built with mingw-w64: Zarnexlib.dll, its
# import library libZarnexlib.dll.a and zarnexlib.h in $(WINDOWS_BUILD)/src,
# and the Windows test programs that `make test` runs under Wine.
windows:
	scripts/ensure-packages cmake make $(WINDOWS_PACKAGES)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake $(WINDOWS_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Every test in one ctest run: the library on the fake platform and on
# pseudo-terminals, the simulator, the tool (its line tap too), the instrument
# over ser2net and socat, and the Windows DLL under Wine. The latencies that
# the tap and network tests measure are shown at the end.
# Warnings are errors here, and only here. Besides the default build, a
# Release build with Debian's packaging flags (hardening, -O2, and the
# warnings that come with them) proves that a packager's build goes through.
test:
	scripts/ensure-packages $(BUILD_PACKAGES) $(WINDOWS_PACKAGES) $(WINE_PACKAGES) $(NETWORK_PACKAGES) $(PACKAGING_PACKAGES)
	$(MAKE) windows WINDOWS_FLAGS=-DZARNEX_WERROR=ON
	cmake -S . -B $(BUILD) -DZARNEX_WERROR=ON -DZARNEX_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	$(MAKE) packaging-build
	ctest --test-dir $(BUILD) -j $(TEST_JOBS) --output-on-failure
	@grep -h '^latency: ' $(BUILD)/Testing/Temporary/LastTest.log || true

# The build a Debian packager makes: Release, with the flags dpkg-buildflags
# gives (fortify, stack protector, -Werror=format-security, relro, now).
packaging-build:
	CFLAGS="$$(dpkg-buildflags --get CFLAGS)" CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" CPPFLAGS="$$(dpkg-buildflags --get CPPFLAGS)" \
		cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DZARNEX_WERROR=ON
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

demo:
	scripts/ensure-packages $(BUILD_PACKAGES)
	$(MAKE) build
	$(BUILD)/tools/zarnex --sim demo

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(RELEASE_BUILD)
