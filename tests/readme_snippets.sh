#!/usr/bin/env bash
# Runs the README's section on installing and using the library, and its
# Python example, as a user would after the set-up command, in a home of
# its own: the install from this build, the programs of another project on
# the library and on the engine, by CMake and by pkg-config, and the Python
# line.
# Usage: readme_snippets.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
unset PYTHONPATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH

# block N of kind K (sh, cpp, cmake) of the section headed H
block() {
  awk -v heading="$1" -v kind="$2" -v n="$3" '
    /^## / { inside = ($0 == heading) }
    inside && $0 == "```" kind { count++; if (count == n) { take = 1; next } }
    take && /^```$/ { exit }
    take { print }' "$source/README.md"
}
# a command block as the user runs it here: the build is this test's own
as_here() {
  sed -e '/^cmake --preset default && cmake --build --preset default$/d' \
      -e "s|cmake --install build |cmake --install \"$build\" |"
}

library="## Installing and using the library"
setup=$(block "$library" sh 1 | as_here)
mkdir -p "$work/app"
block "$library" cpp 1 >"$work/app/app.cpp"
block "$library" cmake 1 >"$work/app/CMakeLists.txt"
[ -s "$work/app/app.cpp" ] && [ -s "$work/app/CMakeLists.txt" ] || { echo "README: snippets not found"; exit 1; }
for n in 2 3; do
  printf '%s\n' "$setup" "$(block "$library" sh $n)" >"$work/step$n.sh"
  out=$(cd "$work/app" && bash -e "$work/step$n.sh" 2>&1) || { echo "$out"; echo "README library block $n failed"; exit 1; }
  [ "$(tail -n 1 <<<"$out")" = "0.885000" ] || { echo "$out"; echo "README library block $n printed no 0.885000"; exit 1; }
done
# the engine's program, in a folder of its own
mkdir -p "$work/engine"
block "$library" cpp 2 >"$work/engine/engine.cpp"
block "$library" cmake 2 >"$work/engine/CMakeLists.txt"
[ -s "$work/engine/engine.cpp" ] && [ -s "$work/engine/CMakeLists.txt" ] || { echo "README: engine snippets not found"; exit 1; }
for n in 4 5; do
  printf '%s\n' "$setup" "$(block "$library" sh $n)" >"$work/step$n.sh"
  out=$(cd "$work/engine" && bash -e "$work/step$n.sh" 2>&1) || { echo "$out"; echo "README library block $n failed"; exit 1; }
  [ "$(tail -n 2 <<<"$out" | tr '\n' ' ')" = "wheel locks at step 249 wheel locks at step 248 " ] ||
    { echo "$out"; echo "README library block $n printed not the two lock steps"; exit 1; }
done
(cd "$work" && bash -e -c "$setup; command -v tarvel-trace" >/dev/null) || { echo "tarvel-trace not on PATH after the steps"; exit 1; }

# the Python example, with the interpreter the module was built for, where
# this build has the module
[ -n "${PYTHON:-}" ] || { echo "the README's snippets work as written (no Python module here)"; exit 0; }
python=$(block "## Python" sh 1 | as_here | sed "s|^python3 |$PYTHON |")
out=$(cd "$work" && bash -e -c "$python" 2>&1) || { echo "$out"; echo "README Python block failed"; exit 1; }
case "$out" in *"[70.4      70.4      70.4      70.350334 70.27905 ]"*) ;; *) echo "$out"; echo "README Python block printed no first speeds"; exit 1;; esac
echo "the README's snippets work as written"
