# vardel: the two commands that do everything.
#   make run    install what is missing, build, and run vardel on the bundled demo with its
#               terrain, the skyline shown
#   make test   install what is missing, build the normal and the sanitizer configuration,
#               run all tests in both (GUI tests on virtual X servers)
# Further targets: make build, make bench, make demo (render data/demo/ again), make clean.

MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
SAN_BUILD ?= build-asan
DEMO ?= data/demo/demo.jpg
DEMO_TERRAIN ?= data/demo/demo-terrain.tif

.PHONY: all deps build run test bench demo clean

all: build

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_TESTS=OFF -DVARDEL_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -f "$(DEMO)" ]; then $(BUILD)/bin/vardel -T "$(DEMO_TERRAIN)" "$(DEMO)"; \
	else $(BUILD)/bin/vardel -?; fi

# The test builds install into a prefix inside their own tree, so no test ever reads or writes
# a real installation. Warnings are errors here.
test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_WERROR=ON \
	  -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(TEST_BUILD)/prefix
	cmake --build $(TEST_BUILD) -j $(JOBS)
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVARDEL_WERROR=ON \
	  -DVARDEL_SANITIZE=ON -DVARDEL_FUZZ=ON -DVARDEL_BENCH=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(SAN_BUILD)/prefix
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest -j $(JOBS) --output-on-failure -LE fuzz
	cd $(SAN_BUILD) && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -j $(JOBS) --output-on-failure

bench: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_BUILD) -j $(JOBS)
	./bench/run

# The bundled demo pictures, rendered again by vardel-render (tools/) of the normal build.
demo: deps
	./tools/make-demo $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(SAN_BUILD)
