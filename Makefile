# For engine testers' tools (OpenBench and the like), which build an engine with
#   make [EXE=path] [CXX=compiler]
# The release engine is built with CMake, in a build directory of its own for each compiler, and
# copied to EXE (default ./quorvel). JOBS sets the parallel compile jobs (default: every CPU).
EXE ?= quorvel
JOBS ?= $(shell nproc 2>/dev/null || echo 4)

empty :=
space := $(empty) $(empty)
BUILD_DIR := build-make/$(subst $(space),_,$(subst /,_,$(CXX)))

.PHONY: all clean

all: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --target quorvel -j $(JOBS)
	mkdir -p $(dir $(EXE))
	cp -f $(BUILD_DIR)/quorvel $(EXE)

# Configured once per compiler; later builds re-run CMake by themselves when its files change.
$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CXX) -DQUORVEL_TESTS=OFF

clean:
	rm -rf build-make
