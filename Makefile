# The two commands of this project. Both install what they need first.
#   make demo [PHOTO=path/to/photo.jpg]   print a photo's main EXIF tags
#   make test                             build and run every test
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CORPUS ?= $(abspath ../shared/corpus)
ifneq ($(wildcard $(CORPUS)/*.jpg),)
export IMAGELIB_CORPUS ?= $(CORPUS)
endif

.PHONY: all deps configure build test demo clean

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

clean:
	rm -rf $(BUILD)
