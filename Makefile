# The project's commands. `make demo`, `make test` and `make bench` set up a
# fresh Debian 12 machine themselves (scripts/ensure-packages); `make` only
# builds.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
WINDOWS_X64_BUILD ?= build-windows-x64
WINDOWS_PACKAGE_BUILD ?= build-windows-package
JOBS ?= $(shell nproc)
# The real-time tests spend their time asleep, waiting on the serial line, so
# more of them run side by side than there are cores.
TEST_JOBS ?= $(shell n=$$(nproc); [ $$n -lt 4 ] && n=4; echo $$((n * 2)))

# What the library, the simulator and the tool need; the tests need more.
# docs/building.md lists each of these (a test checks that it does).
DEMO_PACKAGES = cmake make g++ libcli11-dev
BUILD_PACKAGES = $(DEMO_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev help2man
# The Python package's tests, its pip install into a virtual environment with
# no network, and the pkg-config consumer of the install test.
PYTHON_PACKAGES = python3 python3-setuptools python3-wheel python3-pip python3-venv
INSTALL_TEST_PACKAGES = pkgconf
# The man pages' checks: man's own warnings, and man 3 NAME of an install.
MAN_TEST_PACKAGES = man-db
# The 32-bit and the 64-bit DLLs, and the 64-bit ones' tests under wine64.
WINDOWS_PACKAGES = g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
WINE_PACKAGES = wine wine32:i386 wine64
# The Windows package: llvm's llvm-dlltool makes its Visual Studio import
# libraries, Debian's python3 with pip, setuptools and wheel the Python
# package's wheel, zip the archive. Its test unpacks it with unzip, links a
# client against those import libraries with clang and lld, and installs the
# wheel into a virtual environment (python3-venv).
WINDOWS_PACKAGE_PACKAGES = llvm zip python3-pip python3-setuptools python3-wheel
WINDOWS_PACKAGE_TEST_PACKAGES = unzip clang lld python3-venv
# The instrument over the network: ser2net, socat, OpenSSH's server and client
# for the port forward, and iproute2's ip and ss for the test's own network
# namespace.
NETWORK_PACKAGES = ser2net socat iproute2 openssh-server openssh-client
# `make package`: git to copy the checkout's files, dpkg-dev to read
# debian/control's build dependencies (apt-get build-dep installs them:
# debhelper, dh-python and the build's own) and to build. The package checks
# of `make test`: lintian, and debhelper for the symbols test.
PACKAGING_PACKAGES = dpkg-dev git
PACKAGE_TEST_PACKAGES = lintian debhelper
# The Tango device server (libtango-dev, found with pkg-config) and its
# tests and benchmark: PyTango and Taurus for Debian's python3, whose Qt
# draws the Taurus panel offscreen.
TANGO_PACKAGES = libtango-dev pkgconf python3-tango python3-taurus python3-pyqt5
# The Tango facility test, besides those: the database host's MariaDB,
# DataBaseds and TangoAccessControl, tango_admin (libtango-tools, which the
# deployment guide installs on the clients), Tango's Starter on an instrument
# host, and nftables for the instrument hosts' fence (scripts/ensure-packages
# answers tango-db's dbconfig question with no).
FACILITY_PACKAGES = mariadb-server tango-db tango-accesscontrol libtango-tools tango-starter nftables
# scripts/fresh-machine-check: make demo on a new Debian 12 minbase root.
FRESH_MACHINE_PACKAGES = debootstrap
BENCH_BUILD ?= build-bench
# The unit, simulator, integration and tool tests once more under AddressSanitizer
# with UndefinedBehaviorSanitizer, and the simulator and integration tests
# (the threaded ones) under ThreadSanitizer.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The libFuzzer targets in fuzz/, built with clang; `make fuzz SECONDS=N`
# runs each for N seconds, starting from its seed corpus in fuzz/corpus/
# (left unchanged) and keeping what it finds in $(FUZZ_BUILD)/corpus/.
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev
FUZZ_BUILD ?= build-fuzz
FUZZ_TARGETS = listing_fuzz reply_fuzz conversion_fuzz exports_fuzz table_file_fuzz sim_parser_fuzz trace_reader_fuzz
SECONDS ?= 60

PACKAGE_BUILD ?= build-package

# A user's build in $(BUILD), whatever `make test` left in its cache: warnings
# are no errors, nothing is required beyond what it needs, no test is built
# (`make check` asks for its own) and none of the other builds is named.
USER_FLAGS = -DZARNEX_WERROR=OFF -DZARNEX_REQUIRE_ALL=OFF -DZARNEX_TESTS=OFF -DZARNEX_WINDOWS_BUILD= \
	-DZARNEX_WINDOWS_X64_BUILD= -DZARNEX_WINDOWS_PACKAGE_DIR= -DZARNEX_PACKAGES=
PREFIX ?= /usr/local

# `make check`: the quick loop while working on the code. The library on the
# fake platform, the client's rules on a made-up clock, the library and the
# simulator on pseudo-terminals; nothing that needs more than GoogleTest.
CHECK_PACKAGES = $(DEMO_PACKAGES) libgtest-dev libgmock-dev
CHECK_TARGETS = unit_tests client_tests integration_tests sim_tests line_tests

.PHONY: all build windows windows-package check test sanitizer-tests fuzz install package bench soak demo demo-build clean

all: build

build:
	cmake -S . -B $(BUILD) $(USER_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The Windows DLLs, cross-built with mingw-w64 from the same sources, 32-bit
# into $(WINDOWS_BUILD) and 64-bit into $(WINDOWS_X64_BUILD): in src/ of each
# Zarnexlib.dll and ZarnexConv.dll, their import libraries lib*.dll.a and
# the headers, and the Windows test programs that `make test` runs under Wine.
windows:
	scripts/ensure-packages cmake make $(WINDOWS_PACKAGES)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake -DZARNEX_TESTS=ON \
		-DZARNEX_WERROR=OFF $(WINDOWS_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cmake -S . -B $(WINDOWS_X64_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DZARNEX_TESTS=ON \
		-DZARNEX_WERROR=OFF $(WINDOWS_FLAGS)
	cmake --build $(WINDOWS_X64_BUILD) -j $(JOBS)

# zarnexlib-VERSION-windows.zip in $(WINDOWS_PACKAGE_BUILD), for a Windows
# developer: both bitnesses' DLLs, stripped, with import libraries for Visual
# Studio and mingw-w64, the headers, the module definitions, the Python
# package as a wheel, a README.txt and the licence; and beside it
# zarnexlib-VERSION-windows-debug.zip, the DLLs' debug information
# (scripts/windows-package).
windows-package: windows
	scripts/ensure-packages $(WINDOWS_PACKAGE_PACKAGES)
	scripts/windows-package $(WINDOWS_BUILD) $(WINDOWS_X64_BUILD) $(WINDOWS_PACKAGE_BUILD)

# Every test in one ctest run: the library on the fake platform and on
# pseudo-terminals, the simulator, the tool (its line tap too), the instrument
# over ser2net, an SSH port forward and socat, the Windows DLL under Wine, the
# Tango device server alone and in a facility of its own hosts, and each part
# of the benchmarks once and briefly (they judge no time). The latencies that
# the tap, network and facility tests measure, and the facility's figures, are
# shown after the run.
# Warnings are errors here, and only here. Besides the default build, the
# Debian packages are built as Debian builds them (`make package`: Debian's
# hardening flags, the quick tests run; warnings as errors here alone) and checked,
# lintian among the checks; the fresh-machine check installs them on a new
# Debian 12 root, uses them there and removes them.
test:
	scripts/ensure-packages $(BUILD_PACKAGES) $(WINDOWS_PACKAGES) $(WINE_PACKAGES) $(NETWORK_PACKAGES) $(PACKAGING_PACKAGES) \
		$(PACKAGE_TEST_PACKAGES) $(FUZZ_PACKAGES) $(PYTHON_PACKAGES) $(INSTALL_TEST_PACKAGES) $(MAN_TEST_PACKAGES) \
		$(FRESH_MACHINE_PACKAGES) \
		$(WINDOWS_PACKAGE_PACKAGES) $(WINDOWS_PACKAGE_TEST_PACKAGES) $(TANGO_PACKAGES) $(FACILITY_PACKAGES)
	$(MAKE) windows-package WINDOWS_FLAGS=-DZARNEX_WERROR=ON
	cmake -S . -B $(BUILD) -DZARNEX_WERROR=ON -DZARNEX_TESTS=ON -DZARNEX_REQUIRE_ALL=ON \
		-DZARNEX_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD)) -DZARNEX_WINDOWS_X64_BUILD=$(abspath $(WINDOWS_X64_BUILD)) \
		-DZARNEX_WINDOWS_PACKAGE_DIR=$(abspath $(WINDOWS_PACKAGE_BUILD)) -DZARNEX_PACKAGES=$(abspath $(PACKAGE_BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	ZARNEX_WERROR=ON $(MAKE) package
	tests/package/check_packages.sh $(PACKAGE_BUILD)
	ctest --test-dir $(BUILD) -j $(TEST_JOBS) --output-on-failure
	@grep -h -e '^latency: ' -e '^facility: ' $(BUILD)/Testing/Temporary/LastTest.log || true
	$(MAKE) sanitizer-tests
	$(MAKE) fuzz SECONDS=5

# Every finding of a sanitizer ends its test with a failure. Their warnings
# are not errors: the instrumentation makes GCC warn falsely inside the
# standard library (maybe-uninitialized in std::regex), and the default and
# packaging builds already refuse every real warning.
sanitizer-tests:
	cmake -S . -B $(ASAN_BUILD) -DZARNEX_WERROR=OFF -DZARNEX_TESTS=ON -DZARNEX_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir $(ASAN_BUILD) -j $(TEST_JOBS) --output-on-failure
	cmake -S . -B $(TSAN_BUILD) -DZARNEX_WERROR=OFF -DZARNEX_TESTS=ON -DZARNEX_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) -j $(TEST_JOBS) --output-on-failure

fuzz:
	scripts/ensure-packages cmake make $(FUZZ_PACKAGES)
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	set -e; for target in $(FUZZ_TARGETS); do \
		seeds=fuzz/corpus/$${target%_fuzz}; found=$(FUZZ_BUILD)/corpus/$${target%_fuzz}; \
		mkdir -p $$found; \
		echo "fuzzing $$target for $(SECONDS) s"; \
		log=$(FUZZ_BUILD)/$$target.log; \
		$(FUZZ_BUILD)/$$target -max_total_time=$(SECONDS) -timeout=10 \
			-artifact_prefix=$(FUZZ_BUILD)/$$target- $$found $$seeds > $$log 2>&1 \
			|| { cat $$log; echo "$$target found a fault; the input is in $(FUZZ_BUILD)/" >&2; exit 1; }; \
		tail -n 1 $$log; \
	done

# Every measurement of docs/performance.md, in a Release build, as one table
# on standard output (progress on standard error), then the Tango server's
# rows: eight clients reading during a move, and a facility at scale in
# network namespaces (bench/facility_scale.py: 16 instruments, 4 servers,
# 64 subscribers, every instrument scanning at once, against the same scans
# through the library directly), which needs a database host's MariaDB and
# DataBaseds. About six minutes, most of it spent asleep in the library's
# prescribed waits.
SCALE_PACKAGES = mariadb-server tango-db iproute2
bench:
	scripts/ensure-packages $(BUILD_PACKAGES) $(TANGO_PACKAGES) $(SCALE_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DZARNEX_TESTS=OFF -DZARNEX_BENCHMARKS=ON -DZARNEX_WERROR=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target zarnex-bench zarnex-sim ZarnexMonochromator zarnexlib zarnexconv
	$(BENCH_BUILD)/bench/zarnex-bench
	/usr/bin/python3 bench/tango_readers.py --sim $(BENCH_BUILD)/sim/zarnex-sim \
		--server $(BENCH_BUILD)/tango/ZarnexMonochromator
	/usr/bin/python3 bench/facility_scale.py --sim $(BENCH_BUILD)/sim/zarnex-sim \
		--server $(BENCH_BUILD)/tango/ZarnexMonochromator --lib $(BENCH_BUILD)/src

# The Tango server for SOAK_MINUTES (30 by default) under a facility's load,
# in the benchmarks' Release build: a client moving it without a pause, ten
# reader threads, three subscriber processes, against a Tango database of the
# run's own (MariaDB and DataBaseds on loopback, bench/tango_database.py).
# It judges nothing: it prints the server's memory, descriptors and threads
# over time and every client that died, with gdb's backtrace of a crash.
# Outside `make test`. `bench/tango_soak.py --help` runs it otherwise
# (against Debian's TangoTest, in a file database).
SOAK_MINUTES ?= 30
SOAK_PACKAGES = mariadb-server tango-db tango-test gdb
soak:
	scripts/ensure-packages $(BUILD_PACKAGES) $(TANGO_PACKAGES) $(SOAK_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DZARNEX_TESTS=OFF -DZARNEX_BENCHMARKS=ON -DZARNEX_WERROR=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target zarnex-sim ZarnexMonochromator
	/usr/bin/python3 bench/tango_soak.py --sim $(BENCH_BUILD)/sim/zarnex-sim \
		--server $(BENCH_BUILD)/tango/ZarnexMonochromator --minutes $(SOAK_MINUTES) --cores

# Headers, libraries, programs, man pages, the CMake package and the
# pkg-config files under $(PREFIX) (DESTDIR=... stages them elsewhere).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages of debian/, built by dpkg-buildpackage in a copy of the
# checkout in $(PACKAGE_BUILD)/ (scripts/build-packages), where the .deb
# files end; their paths are printed. debian/control's build dependencies
# are installed first. DEB_BUILD_OPTIONS=nocheck leaves out the build's
# quick tests.
package:
	scripts/ensure-packages $(PACKAGING_PACKAGES)
	scripts/build-packages $(PACKAGE_BUILD) $(JOBS)

# The unit tests and the pseudo-terminal suites of the default build, warnings
# as the user's build has them; `make test` is the whole run.
check:
	scripts/ensure-packages $(CHECK_PACKAGES)
	cmake -S . -B $(BUILD) $(USER_FLAGS) -DZARNEX_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS) --target $(CHECK_TARGETS)
	ctest --test-dir $(BUILD) -L check -j $(TEST_JOBS) --output-on-failure

demo:
	scripts/ensure-packages $(DEMO_PACKAGES)
	$(MAKE) demo-build
	$(BUILD)/tools/zarnex --sim demo

demo-build:
	cmake -S . -B $(BUILD) $(USER_FLAGS) $(DEMO_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target zarnex zarnex-sim

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(WINDOWS_X64_BUILD) $(WINDOWS_PACKAGE_BUILD) $(BENCH_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) \
		$(FUZZ_BUILD) $(PACKAGE_BUILD)
