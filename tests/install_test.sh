#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds consumers of the library
# and of the engine (the model and the simulation layer) against it, by the
# CMake packages and by pkg-config, and one that adds the source tree as a
# subdirectory, and runs the installed tarvel. The consumers build with
# $CXX, $CXXFLAGS and $LDFLAGS, as the build under test did.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# moving the prefix shows that nothing in it names where it was installed
mv "$work/prefix" "$work/moved"
prefix=$work/moved

cmake -S "$source/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"
# the engine's package, tarvel::sim on tarvel::model on velkorLib::velkorLib
cmake -S "$source/consumer/engine" -B "$work/engine" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/engine" >/dev/null
"$work/engine/engine"

# the source tree as a subdirectory of another project: no tests, no benchmarks
cmake -S "$source/consumer/subdirectory" -B "$work/sub" -DTARVEL_SOURCE_DIR="$source/.." >/dev/null
cmake --build "$work/sub" >/dev/null
"$work/sub/consumer"
"$work/sub/engine"
if cmake --build "$work/sub" --target help | grep -q -E '_test|bench'; then
  echo "tests or benchmarks were added in a subdirectory build"; exit 1
fi

pc=$(find "$prefix" -name velkorLib.pc)
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs velkorLib)
case " $flags " in *" -ffp-contract=off "*) ;; *) echo "pkg-config flags lack -ffp-contract=off"; exit 1;; esac
# no standard forced on a program built to a later one
case " $flags $(pkg-config --cflags --libs tarvel) " in *" -std="*) echo "pkg-config flags force a standard"; exit 1;; esac
# the program names its standard, C++17 or later, as the headers need (a
# compiler's default may be older: clang 14's is C++14)
# shellcheck disable=SC2086
${CXX:-c++} -std=c++17 ${CXXFLAGS:-} "$source/consumer/consumer.cpp" $flags ${LDFLAGS:-} -o "$work/pkg-consumer"
"$work/pkg-consumer"
# shellcheck disable=SC2086
${CXX:-c++} -std=c++17 ${CXXFLAGS:-} "$source/consumer/engine/engine.cpp" $(pkg-config --cflags --libs tarvel) \
  ${LDFLAGS:-} -o "$work/pkg-engine"
"$work/pkg-engine"
# a program of a later standard keeps it, and one of an older is told what the headers need
printf '#include <sim/Run.hpp>\nstatic_assert(__cplusplus > 201703L);\nint main() {}\n' >"$work/later.cpp"
# shellcheck disable=SC2046
${CXX:-c++} -std=c++20 ${CXXFLAGS:-} -c "$work/later.cpp" $(pkg-config --cflags tarvel) -o "$work/later.o"
# shellcheck disable=SC2046
if ${CXX:-c++} -std=c++14 -c "$work/later.cpp" $(pkg-config --cflags tarvel) -o "$work/older.o" \
     2>"$work/older.txt" || ! grep -q "needs C++17" "$work/older.txt"; then
  echo "a C++14 program was not told that the headers need C++17"; cat "$work/older.txt"; exit 1
fi

lines=$( ("$prefix/bin/tarvel" || true) | head -n 5 | tr '\n' ' ')
[ "$lines" = "70.400002 70.400002 70.400002 70.350334 70.279053 " ] || { echo "installed tarvel printed: $lines"; exit 1; }
echo "installed package works"
