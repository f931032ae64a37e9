# The commands of this project. Each installs what they need first.
#   make demo [PHOTO=path/to/photo.jpg]   print a photo's main EXIF tags
#   make demo SET_ORIENTATION=N [PHOTO=…] write Orientation N in place, then print
#   make test                             build and run every test
#   make test-arm32                       the same for 32-bit ARM, under qemu-arm
#   make bench                            build the benchmarks (Release) and print their tables
#   make test-sanitize                    every test under ASan+UBSan (Java with a leak check), then under TSan
#   make fuzz [FUZZ_SECONDS=60]           every fuzz target for that long each; non-zero on a finding
#   make fuzz-ci                          the same, 30 seconds each
BUILD ?= build
ARM32_BUILD ?= build-arm32
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build test demo clean test-arm32 bench
.PHONY: test-sanitize test-asan test-tsan fuzz-deps fuzz-build fuzz fuzz-ci

all: build

deps:
	@bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Builds only what the demo runs (the library and the two jars), quietly: the
# build's output is shown only when it fails, so the table comes last.
demo: deps
	@mkdir -p $(BUILD)
	@{ cmake -S . -B $(BUILD) && cmake --build $(BUILD) -j $(JOBS) --target cam_imagelib imagelib_demo_jar; } \
	  >$(BUILD)/demo-build.log 2>&1 || { cat $(BUILD)/demo-build.log; exit 1; }
	@bash scripts/run-demo $(BUILD) $(if $(SET_ORIENTATION),--set-orientation $(SET_ORIENTATION)) $(PHOTO)

# Cross build for armhf with Debian's cross compiler; the C++ tests and the
# Java tests (in the armhf JVM) run under qemu-arm.
test-arm32:
	@bash scripts/install-arm32-deps
	cmake -S . -B $(ARM32_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-armhf.cmake
	cmake --build $(ARM32_BUILD) -j $(JOBS)
	ctest --test-dir $(ARM32_BUILD) --output-on-failure -j $(JOBS)

# Benchmarks, in their own Release build (build-bench); never part of test.
bench:
	@bash scripts/run-bench

clean:
	rm -rf $(BUILD)

# ---- reliability: sanitizers and fuzzing ----------------------------------
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1

test-sanitize: test-asan test-tsan

# Every C++ and Java test with AddressSanitizer and UndefinedBehaviorSanitizer
# (the JVM through tests/sanitize/java-with-lsan, with LeakSanitizer). The demo
# check is left out: it starts a plain JVM, which cannot load an ASan library.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DIMAGELIB_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -E '^demo$$'

# Every C++ test, the threaded ones among them, with ThreadSanitizer (no JVM).
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DIMAGELIB_SANITIZE=thread -DIMAGELIB_BUILD_JAVA=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS)

fuzz-deps:
	@bash scripts/install-fuzz-deps

fuzz-build: fuzz-deps
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target for FUZZ_SECONDS, after replaying fuzz/regressions/; FUZZ_WORKERS
# fuzzing processes per target.
fuzz: fuzz-build
	bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

fuzz-ci:
	$(MAKE) fuzz FUZZ_SECONDS=30 FUZZ_WORKERS=1
