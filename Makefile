# Thin wrappers over the CMake presets; each target installs what it needs first.
# Builds use Ninja's own job count; CTest runs one test per core.
export CTEST_PARALLEL_LEVEL ?= $(shell nproc)

.PHONY: all deps demo docs test bench lint clean

all: test

deps:
	scripts/deps.sh base thirdparty daw

# Build only the plug-in and the renderer, and render the built-in demo
# through the plug-in.
demo:
	scripts/deps.sh build
	cmake --preset demo
	cmake --build --preset demo
	build/demo/tools/kavro-render --demo --overwrite

# Render the README's figures and sound examples (docs/) through the plug-in.
docs:
	scripts/deps.sh build docs
	cmake --preset demo
	cmake --build --preset demo
	/usr/bin/python3 docs/make_figures.py --render build/demo/tools/kavro-render --out docs

# Build everything and run every test through CTest.
test: deps
	cmake --workflow --preset default

# The style gate: clang-format and clang-tidy; fails on any finding.
lint:
	scripts/deps.sh base lint
	scripts/lint.sh

# Reliability, after the native suite; each preset builds in build/<preset>.
.PHONY: asan tsan fuzz

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake --workflow --preset asan

# The concurrency test under ThreadSanitizer (only that target is built).
tsan: deps
	cmake --workflow --preset tsan

# The libFuzzer targets (clang), each run FUZZ_SECONDS from its seed corpus.
FUZZ_SECONDS ?= 60
fuzz: deps
	scripts/deps.sh fuzz
	cmake --workflow --preset fuzz
	fuzz/run.sh $(FUZZ_SECONDS)

# Build the benchmarks and run every registered one (not part of `make test`).
# The machine may be busy: every case is repeated and the closing table uses
# the medians.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true
bench: deps
	cmake --preset bench
	cmake --build --preset bench
	set -e; for benchmark in $$(cat build/bench/benchmarks.txt); do $$benchmark $(BENCH_ARGS); done

# kavro-render beside sox on the same file-conversion work; prints the ratio
# (a figure, not a pass or fail).
.PHONY: render-speed
render-speed:
	scripts/deps.sh base
	cmake --preset default
	cmake --build --preset default --target kavro-render
	bench/render_speed.sh

# Other platforms, after the native suite. Each preset builds in build/<preset>.
# A cross build's tests run natively, under wine or qemu, whichever runs its
# programs here; where none does, configure says so and they are only built.
.PHONY: linux32 windows windows32 windows64 arm64 arm64-package package package-check

# 32-bit x86 Linux: build and run every test (natively, or under qemu-i386).
linux32:
	scripts/deps.sh base linux32
	cmake --workflow --preset linux32

# Windows DLLs (mingw-w64), each ending with its zip in build/packages: the
# 32-bit one, the primary build, runs its tests under wine32, the 64-bit one
# under wine64.
windows: windows32 windows64
windows32:
	scripts/deps.sh base windows
	cmake --workflow --preset mingw-i686
windows64:
	scripts/deps.sh base windows
	cmake --workflow --preset mingw-x64

# 64-bit ARM Linux: the plug-in, kavro-render and the tests under
# qemu-aarch64, ending with kavro_<version>_arm64.deb in build/packages.
arm64:
	scripts/deps.sh base arm64 package
	cmake --workflow --preset arm64

# The arm64 .deb alone (no test run); nothing to rebuild after `make arm64`.
arm64-package:
	scripts/deps.sh base arm64 package
	cmake --preset arm64
	cmake --build --preset arm64
	cpack --preset arm64

# The .deb (plug-in in /usr/lib/vst, renderer in /usr/bin) in build/packages.
package:
	scripts/deps.sh base package
	cmake --workflow --preset package

# Installs this machine's .deb, checks the renderer finds the plug-in, removes
# it (root), then the manual page and a clean purge, and lintian must report
# no error or warning on it; the arm64 .deb cannot be installed here: its file
# list, fields and binaries are checked, and lintian on it too.
package-check: package arm64-package
	tests/platform/check_deb.sh build/packages/kavro_*_$$(dpkg --print-architecture).deb
	tests/platform/check_deb_manual.sh build/packages/kavro_*_$$(dpkg --print-architecture).deb
	tests/platform/check_lintian.sh build/packages/kavro_*_$$(dpkg --print-architecture).deb
	tests/platform/check_deb.sh build/packages/kavro_*_arm64.deb
	tests/platform/check_lintian.sh build/packages/kavro_*_arm64.deb

clean:
	rm -rf build
