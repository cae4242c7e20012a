# For engine testers' tools (OpenBench and the like), which build an engine with
#   make [EXE=path] [CXX=compiler]
# The release engine is built with CMake, in a build directory of its own for each compiler, and
# copied to EXE (default ./quorvel). JOBS sets the parallel compile jobs (default: every CPU).
EXE ?= quorvel
JOBS ?= $(shell nproc 2>/dev/null || echo 4)

SOURCE_DIR := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
empty :=
space := $(empty) $(empty)
BUILD_DIR := $(SOURCE_DIR)/build-make/$(subst $(space),_,$(subst /,_,$(CXX)))

.PHONY: all clean

# Configuring an existing build directory again takes a fraction of a second and picks up what
# changed; the build itself is incremental.
all:
	cmake -S $(SOURCE_DIR) -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CXX) -DQUORVEL_TESTS=OFF
	cmake --build $(BUILD_DIR) --target quorvel -j $(JOBS)
	mkdir -p $(dir $(EXE))
	cp -f $(BUILD_DIR)/quorvel $(EXE)

clean:
	rm -rf $(SOURCE_DIR)/build-make
