# The commands of this project. Each installs what they need first.
#   make demo [PHOTO=path/to/photo.jpg]   print a photo's main EXIF tags
#   make test                             build and run every test
#   make test-arm32                       the same for 32-bit ARM, under qemu-arm
#   make bench                            build the benchmarks (Release) and print their tables
BUILD ?= build
ARM32_BUILD ?= build-arm32
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CORPUS ?= $(abspath ../shared/corpus)
ifneq ($(wildcard $(CORPUS)/*.jpg),)
export IMAGELIB_CORPUS ?= $(CORPUS)
endif

.PHONY: all deps configure build test demo clean test-arm32 bench

all: build

deps:
	@bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@bash scripts/run-demo $(BUILD) $(PHOTO)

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
