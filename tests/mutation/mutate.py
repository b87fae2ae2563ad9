#!/usr/bin/python3
"""Mutation testing of velkorLib: puts one small fault at a time into a copy
of the source tree, builds the library tests once per fault and runs them;
a fault that no test catches survives and is reported. A survivor is a
test to write.

    tests/mutation/mutate.py [--cheap] [--only NAME...] [--jobs N]
                             [--fuzz SECONDS [--fuzz-runs N]] [--work DIR]

--cheap runs the subset that CI runs. --fuzz also measures, for each
mutant, how long the fuzzer (built with clang's libFuzzer) needs to find it
from an empty corpus, over --fuzz-runs seeds. Exit status 1 when a mutant
survives, does not build or its pattern is not found."""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXT = 'blocklib/include/velkorLib/detail/extended.hpp'
SHORT = 'blocklib/include/velkorLib/detail/shortcuts.hpp'
SOFT = 'blocklib/include/velkorLib/detail/soft_extended.hpp'
LIB = 'blocklib/include/velkorLib/velkorLib.hpp'
SRC = 'blocklib/src/velkorLib.cpp'

# name, file, the text as it is (found exactly once), the fault, cheap (run in CI)
MUTANTS = [
    # fast paths
    ('double-path-underflow-bound', EXT, '{1023 - 126} << 53', '{1023 - 127} << 53', True),
    ('double-path-underflow-test-removed', EXT, 'return !tiny && (u & 0x1fffffffu)',
     'return (u & 0x1fffffffu)', True),
    ('double-path-midpoint-bit', EXT, '!= 0x10000000u;', '!= 0x08000000u;', False),
    ('product-plus-zero-negative-zero', EXT, 'if (bitsOf(product) << 1 != 0) return product;',
     'if (bitsOf(product) != 0) return product;', False),
    ('unit-coefficient-test', EXT, 'return bitsOf(b) << 1 == 0x7f000000u;',
     'return bitsOf(b) << 1 <= 0x7f000000u;', False),
    ('short-sum-negative-zero-guard', SHORT, 'if (bitsOf(acc) != 0x80000000u) return acc;',
     'return acc;', False),
    ('first-order-infinite-history', SHORT, 'input >= 0x7f800000u || output >= 0x7f800000u',
     'input > 0x7f800000u || output > 0x7f800000u', False),
    ('first-order-lane-mask', SHORT, 'at == 1 ? 0xeu : 0xfu', 'at == 1 ? 0xcu : 0xfu', False),
    ('search-start-step-back', SHORT, 'i = std::max(i - 1, 0);', 'i = std::max(i, 0);', False),
    ('search-skip-comparison', SHORT, 'if (anyLane(v <= load4<Float4>(x + i), 0xfu)) break;',
     'if (anyLane(v < load4<Float4>(x + i), 0xfu)) break;', False),
    # the kernels chosen for a block
    ('kernel-sum-zero-test', SHORT, 'return (bitsOf(sum) << 1) + 0x01000000u > 0x01000000u;',
     'return (bitsOf(sum) << 1) + 0x01000000u >= 0x01000000u;', True),
    ('kernel-sum-infinity-test', SHORT, 'return (bitsOf(sum) << 1) + 0x01000000u > 0x01000000u;',
     'return bitsOf(sum) << 1 != 0;', False),
    ('kernel-double-underflow-bound', SHORT, 'normal = std::uint64_t{1023 - 126} << 53,',
     'normal = std::uint64_t{1023 - 127} << 53,', False),
    ('kernel-double-zero-test', SHORT, 'return magnitude - normal < infinite - normal &&',
     'return magnitude < infinite &&', False),
    ('kernel-double-infinity-test', SHORT, 'infinite = std::uint64_t{2047} << 53;',
     'infinite = ~std::uint64_t{0};', False),
    ('kernel-double-midpoint-test', SHORT, ' && (u & 0x1fffffffu) != 0x10000000u;\n}\n#endif',
     ';\n}\n#endif', False),
    ('kernel-choice-numerator-zeros', SRC,
     'const bool zeros = isZero(block.den[i]) && isZero(block.num[i]);',
     'const bool zeros = isZero(block.den[i]);', False),
    ('kernel-choice-finite-history', SRC, 'if (!zeros || !finite) return kernel;',
     'if (!zeros) return kernel;', False),
    ('kernel-choice-unit-sign', SRC, 'kernel.form = den1 == 0xbf800000u',
     'kernel.form = den1 == 0x3f800000u', False),
    ('kernel-choice-divisor', SRC, 'kernel.divides = detail::bitsOf(block.den[0]) != 0x3f800000u;',
     'kernel.divides = false;', False),
    ('kernel-shift-input-lane', LIB, 'inputs[1] = in;', 'inputs[2] = in;', False),
    ('kernel-shift-output-lane', LIB, 'outputs[0] = out;', 'outputs[1] = out;', False),
    ('table-kernel-bracket-end', LIB, 'in < block.x[a + 1] && a + 1 < block.count) {',
     'in < block.x[a + 1]) {', False),
    ('table-kernel-rising-test', SRC, 'if (!(block.x[i] < block.x[i + 1])) return kernel;',
     'if (!(block.x[i] <= block.x[i + 1])) return kernel;', False),
    ('table-kernel-last-point', SRC, 'while (i + 1 < count && x[i + 1] <= in) ++i;',
     'while (x[i + 1] <= in) ++i;', True),
    # shared rules
    ('top-of-table-comparison', LIB, 'if (in > x[n - 1])', 'if (in >= x[n - 1])', True),
    ('group-negative-tolerance', LIB, 'if (breakpoint < -nearZero) return y[j];',
     'if (breakpoint < nearZero) return y[j];', False),
    ('group-of-three-value', LIB, '? detail::pairMean(y[i], y[i + 1]) : y[i + 1];',
     '? detail::pairMean(y[i], y[i + 1]) : y[j];', False),
    ('history-shift-short', LIB, 'std::memmove(inputHistory + 1, inputHistory, (n - 1)',
     'std::memmove(inputHistory + 1, inputHistory, (n - 2)', False),
    ('order-one-input-store', LIB, 'if (first == 0 || n <= 1) inputHistory[first] = in;',
     'if (first == 0 || n <= 0) inputHistory[first] = in;', False),
    ('saturation-upper-comparison', LIB, 'if (block.in >= block.upperLimit)',
     'if (block.in > block.upperLimit)', False),
    ('zero-comparison-code-2', LIB, 'holds = in <= 0.0;', 'holds = in < 0.0;', False),
    ('sum-minus-plus-negated', LIB, 'block.out = detail::sub(block.in2, block.in1);',
     'block.out = -detail::sub(block.in1, block.in2);', False),
    # extended forms
    ('segment-product-first', SRC,
     '(static_cast<Extended>(v) - x[a]) / (static_cast<Extended>(x[a + 1]) - x[a]);\n'
     '    return round(y[a] + slope * (static_cast<Extended>(y[a + 1]) - y[a]));',
     '(static_cast<Extended>(v) - x[a]) * (static_cast<Extended>(y[a + 1]) - y[a]);\n'
     '    return round(y[a] + slope / (static_cast<Extended>(x[a + 1]) - x[a]));', True),
    ('pair-mean-single-sum', SRC, 'round((static_cast<Extended>(a) + b) / Extended(2.0f))',
     'round(static_cast<Extended>(a + b) / Extended(2.0f))', False),
    ('multiply-add-rounded-product', SRC, 'round(static_cast<Extended>(a) * b + c)',
     'round(static_cast<Extended>(a * b) + c)', False),
    ('soft-ties-away', SOFT, 'if (rest > half || (rest == half && (significand & 1u))) {',
     'if (rest >= half) {', False),
    ('soft-subnormal-bound', SOFT, '(top >= -126 ? 40 : 40 + (-126 - top))',
     '(top >= -125 ? 40 : 40 + (-125 - top))', False),
    ('soft-nan-payload-dropped', SOFT, 'significand_ = quietNaN | std::uint64_t{fraction} << 40;',
     'significand_ = quietNaN;', False),
    ('soft-difference-nan-sign', SOFT,
     'return nanOperand(a, b);\n        b.negative_ = b.negative_ != subtract;',
     'b.negative_ = b.negative_ != subtract;\n        if (a.kind_ == Kind::nan || b.kind_ == '
     'Kind::nan) return nanOperand(a, b);', False),
]

# The library's tests: each a program that fails on a difference.
TESTS = ['tests/velkorLib_test', 'tests/fast_forms_test', 'tests/soft_extended_test']
REPLAY = 'tests/fuzz/velkorLib_fuzz_replay'
TARGETS = [pathlib.PurePath(t).name for t in TESTS + [REPLAY]]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def copy_tree(dest):
    """The working tree's files, changes not yet committed included."""
    files = run(['git', '-C', str(ROOT), 'ls-files', '-co', '--exclude-standard']).stdout.split()
    for f in files:
        source = ROOT / f
        if source.is_file():
            (dest / f).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source, dest / f)  # fresh times: a kept build sees every change


def configure(src, build, compiler):
    result = run(['cmake', '-S', str(src), '-B', str(build), '-DCMAKE_BUILD_TYPE=Release',
                  f'-DCMAKE_CXX_COMPILER={compiler}', '-DTARVEL_BUILD_BENCHMARKS=OFF',
                  '-DTARVEL_BUILD_TRACE=OFF', '-DTARVEL_INSTALL=OFF'])
    if result.returncode != 0:
        sys.exit(f'configure failed:\n{result.stdout[-3000:]}')


def build(build_dir, targets, jobs):
    return run(['cmake', '--build', str(build_dir), '-j', str(jobs), '--target', *targets])


def run_tests(build_dir, src, fail_fast):
    """The names of the tests that fail: GoogleTest's, or the corpus replay."""
    flags = ['--gtest_brief=1'] + (['--gtest_fail_fast'] if fail_fast else [])
    procs = [(t, subprocess.Popen([str(build_dir / t), *flags], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)) for t in TESTS]
    procs.append((REPLAY, subprocess.Popen([str(build_dir / REPLAY), str(src / 'tests/fuzz/corpus')],
                                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                           text=True)))
    failed = []
    for name, p in procs:
        out, _ = p.communicate()
        if p.returncode == 0:
            continue
        names = re.findall(r'^\[  FAILED  \] (\S+\.\S+)', out, re.M)
        failed += sorted(set(names)) or ['fuzz corpus replay' if name == REPLAY else name]
    return failed


def time_to_find(fuzz_build, seconds, runs, scratch):
    """Seconds to the first difference from an empty corpus, one per seed;
    None where the fuzzer found nothing in time."""
    times = []
    for seed in range(1, runs + 1):
        corpus = scratch / f'empty-{seed}'
        shutil.rmtree(corpus, ignore_errors=True)
        corpus.mkdir()
        start = time.monotonic()
        result = run([str(fuzz_build / 'tests/fuzz/velkorLib_fuzz'), f'-seed={seed}',
                      f'-max_total_time={seconds}', f'-artifact_prefix={scratch}/', str(corpus)])
        elapsed = time.monotonic() - start
        times.append(round(elapsed, 1) if result.returncode != 0 else None)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--cheap', action='store_true', help='the subset CI runs')
    parser.add_argument('--only', nargs='+', metavar='NAME', help='these mutants alone')
    parser.add_argument('--jobs', type=int, default=min(6, os.cpu_count() or 2))
    parser.add_argument('--fuzz', type=int, metavar='SECONDS', help='also time the fuzzer')
    parser.add_argument('--fuzz-runs', type=int, default=3)
    parser.add_argument('--work', type=pathlib.Path, help='work folder, kept (default: temporary)')
    args = parser.parse_args()

    mutants = [m for m in MUTANTS if (not args.cheap or m[4]) and (not args.only or m[0] in args.only)]
    work = args.work or pathlib.Path(tempfile.mkdtemp(prefix='velkorLib-mutation-'))
    src, gxx, clang = work / 'src', work / 'build', work / 'build-fuzz'
    shutil.rmtree(src, ignore_errors=True)
    copy_tree(src)
    configure(src, gxx, 'g++')
    if args.fuzz:
        configure(src, clang, 'clang++')
    result = build(gxx, TARGETS, args.jobs)
    if result.returncode != 0 or run_tests(gxx, src, True):
        sys.exit(f'the unmutated library does not build or pass its tests:\n{result.stdout[-3000:]}')

    rows, bad = [], 0
    for name, file, text, fault, _ in mutants:
        path = src / file
        original = path.read_text()
        if original.count(text) != 1:
            rows.append((name, 'PATTERN NOT FOUND ONCE', ''))
            print(f'{name}: pattern not found once in {file}', flush=True)
            bad += 1
            continue
        path.write_text(original.replace(text, fault))
        start = time.monotonic()
        try:
            built = build(gxx, TARGETS, args.jobs)
            if built.returncode != 0:
                caught, bad = 'DOES NOT BUILD', bad + 1
            else:
                failed = run_tests(gxx, src, args.cheap)
                caught = ', '.join(failed) if failed else 'SURVIVED'
                bad += not failed
            found = ''
            if args.fuzz:
                if build(clang, ['velkorLib_fuzz'], args.jobs).returncode != 0:
                    found = 'fuzzer does not build'
                else:
                    times = time_to_find(clang, args.fuzz, args.fuzz_runs, work)
                    found = ' '.join(f'{t} s' if t is not None else f'>{args.fuzz} s' for t in times)
        finally:
            path.write_text(original)
        rows.append((name, caught, found))
        print(f'{name}: {caught}' + (f'; fuzzer: {found}' if found else '') +
              f' ({time.monotonic() - start:.0f} s)', flush=True)

    print('\n| mutant | caught by |' + (' fuzzer from an empty corpus |' if args.fuzz else ''))
    print('|---|---|' + ('---|' if args.fuzz else ''))
    for name, caught, found in rows:
        print(f'| {name} | {caught} |' + (f' {found} |' if args.fuzz else ''))
    print(f'\n{len(rows) - bad} of {len(rows)} mutants caught')
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
