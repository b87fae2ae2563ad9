#!/usr/bin/python3
"""Writes the seeds of the velkorLib fuzzer's corpus (format: velkorLib_fuzz.cpp).

One seed or more for each place where a fault hides: midpoints after
extended sums, subnormal results and the double path's underflow bound,
signed zeros at each index, table end points, equal breakpoints and
segments on a midpoint; and the model's own blocks. The corpus also keeps
every input that once showed a difference; this script leaves those alone."""
import pathlib
import random
import struct

HERE = pathlib.Path(__file__).resolve().parent


def value(x):
    """A raw value: a float, or a 32-bit pattern given as an int."""
    raw = x if isinstance(x, int) else struct.unpack('<I', struct.pack('<f', x))[0]
    return bytes([0x80]) + struct.pack('<I', raw)


def values(xs):
    return b''.join(value(x) for x in xs)


def transfer(oi, n, den, num, inputs, histories=None, first_order=False, midpoint=None,
             zeros=None):
    """midpoint: (c, shape, place), c the first input; zeros: a 32-bit mask."""
    calls = len(inputs) + (1 if midpoint else 0)
    flags = ((0 if histories else 1) | (2 if first_order else 0) | (calls - 1) << 2 |
             (0x20 if midpoint else 0) | (0x40 if zeros is not None else 0))
    data = bytes([1 if oi else 0, n, flags]) + values(den) + values(num)
    if histories:
        data += values(histories[0]) + values(histories[1])
    if midpoint:
        data += value(midpoint[0]) + bytes(midpoint[1:])
    if zeros is not None:
        data += struct.pack('<I', zeros)
    return data + values(inputs)


def table_input(how, index=0, raw=None):
    return bytes([how]) + (value(raw) if how % 8 == 0 else bytes([index]))


def lookup(x, y, inputs, sort=False, group=None, segment=None, zeros=None):
    """x holds the spare breakpoint too; inputs are raw values or bytes of
    table_input; group: (at, length); segment: (a, ratio, step)."""
    flags = ((1 if sort else 0) | (2 if group else 0) | (4 if segment else 0) |
             (8 if zeros is not None else 0))
    data = bytes([2, len(y), flags]) + values(x) + values(y)
    if group:
        data += bytes(group)
    if segment:
        data += bytes(segment[:2]) + struct.pack('<I', segment[2])[:3]
    if zeros is not None:
        data += struct.pack('<I', zeros)
    data += bytes([len(inputs) - 1])
    return data + b''.join(i if isinstance(i, bytes) else table_input(0, raw=i) for i in inputs)


def rule(which, a, b, c=0.0, out=0.0, code=0):
    return bytes([3, which, code]) + values([a, b, c, out])


LAG = ([1.0, 0xbbdcca71, 0, 0, 0], [0, 0x42c6a8f6, 0, 0, 0])
INTEGRATOR = ([1.0, -1.0, 0, 0, 0], [0, 0x3d4ccccd, 0, 0, 0])
NAN = 0x7fc00000
FRICTION_X = [i * 0.05 for i in range(21)] + [0.0]
FRICTION_Y = [0, 0.4, 0.8, 0.97, 1.0, 0.98, 0.96, 0.94, 0.92, 0.90, 0.88, 0.855, 0.83, 0.81, 0.79,
              0.77, 0.75, 0.73, 0.72, 0.71, 0.70]
ZEROS5 = [0, 0, 0, 0, 0]

seeds = {
    # partial sums that round to -0.0, histories +0.0 before the call
    'transferIO-sign-of-zero': transfer(False, 5, [1.0, 1.0, 0, 0, 0], INTEGRATOR[1], [0x80000001]),
    'transferIO-sign-of-zero-negative-divisor':
        transfer(False, 5, [-1.0, 1.0, 0, 0, 0], INTEGRATOR[1], [0x80000001]),
    'transferOI-sign-of-zero':
        transfer(True, 5, [1.0, 1.0, 0, 0, 0], [0x3d4ccccd, 0x80000000, 0, 0, 0], [0x80000001]),
    'pressureLag-sign-of-zero': transfer(False, 5, *LAG, [0x80000004, 0, 0]),
    'pressureLag-inputs': transfer(False, 5, *LAG, [1.0, 1.0, 1.0, -1.0, 1.0, 0.0, 0.0, 0.0]),
    'integrator-held-input': transfer(False, 5, *INTEGRATOR, [1.0] * 8),
    'transferOI-integrator': transfer(True, 5, *INTEGRATOR, [1.0] * 4),
    'integrator-infinite-input': transfer(False, 5, *INTEGRATOR, [0x7f800000, 1.0, 1.0]),
    # NaNs: an invalid operation alone, and one NaN operand with a payload
    'transferIO-invalid-operation': transfer(False, 3, [1.0, 0x7f800000, 0], [0, 1.0, 0],
                                             [0x7f800000], histories=([0, 0x7f800000, 0], [0, 0, 0])),
    'transferOI-nan-payload': transfer(True, 3, [1.0, 0.5, 0], [1.0, 2.0, 0], [0x7f812345, 1.0]),
    'lookup-friction-table': lookup(
        FRICTION_X, FRICTION_Y, [0.125, 1.0, 1.2, -0.1, NAN, -0.0, 0.5, 0.975]),
    'lookup-repeated-breakpoints': lookup([-1.0, 0.0, -0.0, 0.0, 1.0, 2.0], [0, 1, 2, 3, 4],
                                          [0.0, -0.0, 0x00000001, 0x80000001, 0.5]),
    'lookup-subnormal-breakpoints': lookup([0x80000003, 0x80000001, 0, 0x00000002, 0x00000005, 0],
                                           [0x00000007, 0x80000009, 1.0, 0x00800000, -2.0],
                                           [0x80000002, 0x80000000, 0x00000001, 0x00000004]),
    'sum-equal-inputs': rule(3, 2.5, 2.5),
    'sum-infinities': rule(2, 0x7f800000, 0x7f800000),
    'product-zero-infinity': rule(4, 0.0, 0xff800000),
    'divide-by-zeros': rule(5, 1.0, -0.0),
    'divide-nan-payload': rule(5, 0xff812345, 3.0),
    'saturation-negative-zero': rule(6, 1500.0, 0.0, -0.0),
    'saturation-zero-limits': rule(6, -0.0, 0.0, 0.0),
    'sign-at-the-tolerance': rule(7, 0x38d1b718, 0.0),
    'zero-comparison-unknown-code': rule(8, 0.0, 0.0, out=0.75, code=7),
    'zero-comparison-negative-zero': rule(8, -0.0, 0.0, code=2),
    'product-underflow': rule(4, 0x00000003, 0x3e800000),
}

# A single midpoint after the second statement, with c in every kind of
# binade: normal, the least normal, the top subnormal one (where the double
# path's underflow bound lies), lower subnormal; below it by 2^-38 (which 64
# bits keep and 53 lose) and by 2^-46 of the product, on it and above it.
for name, c in [('normal', 0x3f800001), ('least-normal', 0x00800001), ('top-subnormal', 0x00600001),
                ('subnormal', 0x00000041), ('below-normal', 0x007fffff), ('negative', 0x80600003)]:
    for oi in (False, True):
        for shape, where in [(60, 'below'), (0, 'just-below'), (1, 'on'), (2, 'above')]:
            seeds[f'midpoint-{"OI" if oi else "IO"}-{name}-{where}'] = transfer(
                oi, 2, [1.0, 0.5], [0.5, 0.5], [], histories=([0, 0], [0, 0]),
                midpoint=(c, shape, 2))

# Signed zeros at each index of the model's sets and of an order-6 section.
for k in range(4):
    seeds[f'signed-zeros-{k}'] = transfer(
        k % 2 == 1, 6, [1.0, -0.5, -0.0, 0, -0.0, 0], [-0.0, 0x80000001, 0, -0.0, 0, 0],
        [0x80000001, -0.0, 0.0], histories=([-0.0, 0x80000002, 0, -0.0, 0, -0.0],
                                           [0.0, -0.0, 0x00000001, 0, -0.0, 0]),
        zeros=[0x55555555, 0xaaaaaaaa, 0x0f0f0f0f, 0xf0f0f0f0][k])

# Table end points, with values far apart and zeros of both signs at the end.
for name, y_end in [('far-apart', [0x7e000000, 1.0]), ('signed-zero', [0.0, -0.0]),
                    ('negative-zero-first', [-0.0, 0.0]), ('infinite', [1.0, 0x7f800000])]:
    seeds[f'lookup-end-points-{name}'] = lookup(
        [0.0, 0.5, 1.0, 0.0], [0.25] + y_end,
        [table_input(3), table_input(11), table_input(7), table_input(15), table_input(31)])

# Equal breakpoints at the start, the end, zero and either sign.
for name, x, group in [('start', [0.0, 0.0, 1.0, 2.0, 5.0], (0, 2)),
                       ('end', [0.0, 1.0, 2.0, 2.0, 0.0], (2, 2)),
                       ('zero', [-1.0, 0.0, 0.0, 1.0, 2.0], (1, 2)),
                       ('zero-three', [-1.0, -0.0, 0.0, 0.0, 1.0, 2.0], (1, 3)),
                       ('negative', [-2.0, -0.5, -0.5, 1.0, 2.0], (1, 2))]:
    count = len(x) - 1
    seeds[f'lookup-equal-breakpoints-{name}'] = lookup(
        x, [float(i + 1) for i in range(count)],
        [table_input(1, i) for i in range(count)] + [table_input(3), table_input(11)], group=group)

# Segments on a midpoint: the quotient first lands beside it.
seeds['lookup-segment-midpoint'] = lookup([0.0, 3.0, 0.0], [0.0, 3 * 4410857.0], [7.0, -7.0, 2.0])
for k, (ratio, step) in enumerate([(0x20, 0x4ca9a7), (0x51, 0x123457), (0x93, 0x654321)]):
    seeds[f'lookup-segment-recipe-{k}'] = lookup(
        [0.0, 1.0, 2.0, 3.0], [0.0, 1.0, 2.0], [table_input(6), table_input(6)],
        segment=(k % 2, ratio, step))

# The blocks' kernels, which transferIO at the model's order and every
# table input also take: the double path's midpoints and sums below the
# normal range, a history entry that is not finite when the kernel is
# chosen, a set that is not first-order, a divisor other than 1; a walk on
# the friction table that comes back to a point, and a spare breakpoint
# above the last one.
for name, c in [('normal', 0x3f800001), ('least-normal', 0x00800001), ('top-subnormal', 0x00600001),
                ('subnormal', 0x00000041)]:
    for shape, where in [(60, 'below'), (1, 'on')]:
        seeds[f'kernel-midpoint-{name}-{where}'] = transfer(
            False, 5, [1.0, 0.5, 0, 0, 0], [0, 0.5, 0, 0, 0], [1.0], midpoint=(c, shape, 2))
seeds['kernel-infinite-history'] = transfer(
    False, 5, *INTEGRATOR, [1.0, 2.0], histories=([0, 3.0, 2.0, 0x7f800000, 1.0], ZEROS5))
seeds['kernel-not-first-order'] = transfer(False, 5, LAG[0], [0, 0x42c6a8f6, 0.5, 0, 0],
                                           [1.0, 1.0, -1.0])
seeds['kernel-divisor'] = transfer(False, 5, [2.0, 0xbbdcca71, 0, -0.0, 0], LAG[1],
                                   [1.0, 0x80000001, 0.0, 3.0])
seeds['lookup-kernel-walk'] = lookup(
    FRICTION_X, FRICTION_Y, [0.125, 0.13, 0.2, 1.0, 1.0, 0.975, 1.2, 0.0])
seeds['lookup-kernel-spare-above'] = lookup([0.0, 0.5, 1.0, 2.0], [1.0, 2.0, 4.0],
                                            [1.0, 1.5, 0.75, 1.5])

rng = random.Random(11)
tiny = [rng.choice([0x80000000, 0, 0x80000001, 0x00000001]) | rng.randrange(8) for _ in range(96)]
seeds['order-24-first-order-tiny-histories'] = transfer(
    False, 24, [1.0, 0.5] + tiny[:22], [0x3f000000, 0x3d4ccccd] + tiny[22:44],
    [0x80000003, 0x00000001, 0x80000002], histories=(tiny[44:68], tiny[68:92]), first_order=True)

corpus = HERE.joinpath('corpus')
for name, data in seeds.items():
    corpus.joinpath(name).write_bytes(data)
