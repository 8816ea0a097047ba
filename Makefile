# Thin wrapper over CMake. `make test` sets up a fresh Debian 12 machine, builds and runs every test.
JOBS        ?= $(shell nproc)
BUILD       ?= build
RUN_BUILD   ?= build-run
ASAN_APP_BUILD ?= build-asan-app
TSAN_BUILD  ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
CTEST_FLAGS := --output-on-failure --no-tests=error -j $(JOBS) --timeout 180
CONFIGURE   := cmake -G Ninja -Wno-dev -DKORVANE_WERROR=ON

# Lets ccache reuse objects between checkouts in different folders (CI clones afresh each time).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all bootstrap bootstrap-tests build test test-main main-tests test-asan-app asan-app-build asan-app-tests test-tsan tsan-beside bench fuzz run clean

all: build

# What building and running the application needs; `make test` adds what only the tests use.
bootstrap:
	@scripts/bootstrap

bootstrap-tests:
	@start=$$(date +%s); scripts/bootstrap --tests && echo "== bootstrap: $$(( $$(date +%s) - start )) s"

# The test tree is optimised as the application ships, without debug information: its test programs
# strip it at their link and nothing else there reads it, and it is a quarter of each compile.
$(BUILD)/build.ninja: | bootstrap-tests
	@$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" >/dev/null

# Builds a tree and says how long it took, so a CI log shows where its time went.
TIMED_BUILD = start=$$(date +%s); cmake --build $(1) -j $(JOBS) && echo "== $(2): build $$(( $$(date +%s) - start )) s"

# The build tree holds the test programs, so it needs the test framework.
build: bootstrap-tests $(BUILD)/build.ninja
	@$(call TIMED_BUILD,$(BUILD),release)

# Every tree runs each test once, then its failures once more, and ends naming the tests that
# passed only then ("flaky: ..."); a test that failed twice fails the tree (scripts/run-tests), and a
# process the tests left running fails it too (scripts/test-processes).
test-main: bootstrap-tests build
	@$(MAKE) --no-print-directory main-tests
MAIN_TEST_JOBS ?= $(JOBS)
main-tests:
	@scripts/test-processes scripts/run-tests release $(BUILD) --output-on-failure --no-tests=error -j $(MAIN_TEST_JOBS) --timeout 180

# The whole tree, the application and its window tests too, with both sanitizers and the assertions on:
# no build type, so no NDEBUG. The project's libraries are shared there, so each test program stays
# small; -O1 keeps the window tests' pace, -g1 keeps line numbers in the reports at a fraction of the
# debug information, and lld with two links at a time keeps the links within the memory. Leaks inside
# Qt and the system libraries are listed in tests/sanitizer/lsan.supp (AddressSanitizer's in asan.supp;
# lsan-full-stacks.supp for the few programs whose reports need whole stacks); ours fail the test that
# shows them. Every program of the run, those the tests start too, skips the runtime's interception of
# dynamic thread-local storage (see tests/sanitizer/RuntimeDefaults.cpp), whose guess of a block's
# bounds crashed the leak scan at a program's end now and then.
ASAN_APP_CONFIGURE := -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1 -g1" -DKORVANE_SANITIZE=ON -DKORVANE_LIBRARY_TYPE=SHARED \
	-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld \
	-DCMAKE_JOB_POOLS=link=2 -DCMAKE_JOB_POOL_LINK=link
# It holds every test the non-Qt modules have, so they are not built a second time on their own.
# Half the jobs: a sanitized window test holds several times its usual memory.
ASAN_APP_CTEST := --output-on-failure --no-tests=error -j $(shell expr $(JOBS) / 2 + 1) --timeout 600
ASAN_APP_OPTIONS := ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0:suppressions=$(CURDIR)/tests/sanitizer/asan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp
asan-app-build: bootstrap-tests
	@test -f $(ASAN_APP_BUILD)/build.ninja || $(CONFIGURE) -S . -B $(ASAN_APP_BUILD) $(ASAN_APP_CONFIGURE) >/dev/null
	@$(call TIMED_BUILD,$(ASAN_APP_BUILD),asan)
asan-app-tests:
	@$(ASAN_APP_OPTIONS) scripts/test-processes scripts/run-tests asan $(ASAN_APP_BUILD) $(ASAN_APP_CTEST)
test-asan-app: asan-app-build
	@$(MAKE) --no-print-directory asan-app-tests

# The non-Qt modules again under ThreadSanitizer: the stores, the backend layer, the agent and its tools.
# Debian's Qt is built without it, and its locks are futexes the sanitizer cannot see, so the Qt half
# would report Qt's own hand-offs as races. Races inside the other libraries built without it are
# listed in tests/sanitizer/tsan.supp; ours fail the test that shows them.
test-tsan: bootstrap-tests
	@test -f $(TSAN_BUILD)/build.ninja || $(CONFIGURE) -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1 -g1" -DKORVANE_SANITIZE_THREADS=ON -DKORVANE_QT=OFF >/dev/null
	@$(call TIMED_BUILD,$(TSAN_BUILD),tsan)
	@TSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/tsan.supp scripts/test-processes scripts/run-tests tsan $(TSAN_BUILD) $(CTEST_FLAGS)

# The release tree's build first, so a fault it shows ends the run before the sanitizer builds; its
# tests then run beside the whole-tree sanitizer build (half of them wait on a window or a server, so
# the build keeps the cores they leave), and a failure there ends the run once that build is done. The
# whole-tree sanitizer tree's tests then run beside the ThreadSanitizer tree's build and tests: a sanitized window
# test waits on its event loop most of the time (some 40 % of a core, up to 1.5 GB), and the nine tests
# at a time kept 5 to 8.5 of 16 cores busy in a cold run, so most of the rest would stay idle. The ThreadSanitizer tree takes a third of the jobs there (its compiles
# hold about 0.6 GB each), at a lower priority; each tree's output comes whole as it ends.
test: build
	@$(MAKE) --no-print-directory -j 2 --output-sync=recurse main-tests asan-app-build MAIN_TEST_JOBS=$(shell expr $(JOBS) / 2)
	@$(MAKE) --no-print-directory -j 2 --output-sync=recurse asan-app-tests tsan-beside
tsan-beside:
	@nice -n 10 $(MAKE) --no-print-directory test-tsan JOBS=$(shell expr $(JOBS) / 3 + 1)

bench:
	@scripts/bootstrap --bench
	@test -f $(BENCH_BUILD)/build.ninja || $(CONFIGURE) -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_BENCH=ON -DKORVANE_WERROR=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/*Bench; do echo "== $$b"; KORVANE_RESOURCES=$(CURDIR)/resources $$b --benchmark_min_time=0.2 || exit 1; done
	@echo "== korvane start"; bench/korvane-start $(BENCH_BUILD)/src/Korvane/korvane
	@echo "== korvane signed-in quit"; bench/korvane-signed-in-quit $(BENCH_BUILD)

# Runs each AFL++ target for FUZZ_SECONDS (default 60) from its seed corpus. Debian 12's GCC plugin mode
# (afl-g++-fast) refuses the updated g++ 12 package, so the classic afl-g++ instrumentation is used.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/bootstrap --fuzz
	@test -f $(FUZZ_BUILD)/build.ninja || CXX=afl-g++ cmake -G Ninja -Wno-dev -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF -DKORVANE_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 afl-fuzz -V $(FUZZ_SECONDS) -i fuzz/corpus/json -o $(FUZZ_BUILD)/findings-json -- $(FUZZ_BUILD)/fuzz/JSONValueFuzz

# The application against korvane-backend with the demo seed (the sign-in data is printed first). Its own
# build folder without the tests, so it needs only what the application needs.
$(RUN_BUILD)/build.ninja: | bootstrap
	@$(CONFIGURE) -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF >/dev/null

run: bootstrap $(RUN_BUILD)/build.ninja
	@cmake --build $(RUN_BUILD) -j $(JOBS) --target korvane korvane-backend
	@scripts/run $(RUN_BUILD)

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(ASAN_APP_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
