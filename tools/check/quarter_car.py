#!/usr/bin/python3
"""An independent check of tarvel's braking model: the same equations, the
same order of the step and the same one-step delays, written out anew in
double precision. It does not share code, tables of variables or rounding
with the C++ model: only the road surfaces, read from sim/surfaces.toml
(tables interpolated linearly, curves evaluated with the math module).

The pressure lag is taken from its continuous meaning at every step:
pole = exp(-h / tau), gain = K (1 - pole), with tau = -0.05 / ln 0.006738
and K = 99.33 / (1 - 0.006738), the values the model's own coefficients
stand for at its step of 0.05 s.

  quarter_car.py [--step H] [--surface S]... [--target T]... [--speed V]...
                 [--limits output|state] [--cutoff V] [--extension linear|held]
                 [--trace PROGRAM [--bound B] [--trace-step H]]

prints the stopping distance (ft) at each slip target (default 0.2) from
each starting speed (default 88 ft/s) on each surface, under the model's
choices or those given (the states clamped at the integrators' limits,
plain braking below a cut-off speed, the table held at its end points).
With --trace it runs `PROGRAM --set integrator_step=H --set surface=S ...
--summary=json` too (at --trace-step where given, else at H) and ends with
status 1 when a distance differs from the double-precision one by more
than the relative bound B (default 2e-4), or when either run does not come
to a standstill.
"""
import argparse
import bisect
import json
import math
import pathlib
import subprocess
import sys
import tomllib

ROOT = pathlib.Path(__file__).resolve().parents[2]

# the model's values (US customary: ft, s, slug, lbf)
V0 = 88.0             # ft/s
RADIUS = 1.25         # ft
LOAD = 402.25         # lbf
INVERSE_MASS = -0.02  # 1/slug
INVERSE_INERTIA = 0.2 # 1/(slug ft^2)
DESIRED_SLIP = 0.2
PRESSURE_MAX = 1500.0
SPEED_MAX = 1000.0
TAU = -0.05 / math.log(0.006738)  # s
K = 99.33 / (1.0 - 0.006738)       # pressure rate per unit of command


def surfaces():
    with open(ROOT / "sim" / "surfaces.toml", "rb") as f:
        return tomllib.load(f)


def friction(surface, s, v, held):
    """A table, interpolated linearly and extended linearly past both ends
    (or held at them); a curve between slip 0 and 1, odd below 0 down to
    slip -1 and constant beyond (or held at mu(0) = 0 below 0). Burckhardt's
    speed term takes the sliding speed s v."""
    curve = surface.get("friction_curve", "table")
    if curve != "table":
        if s < 0:
            return 0.0 if held else -friction(surface, min(-s, 1.0), v, held)
        s = min(s, 1.0)
    if curve == "burckhardt":
        c1, c2, c3, c4 = (surface[f"burckhardt_c{i}"] for i in range(1, 5))
        return (c1 * (1.0 - math.exp(-c2 * s)) - c3 * s) * math.exp(-c4 * s * v)
    if curve == "magic_formula":
        b, c, d, e = (surface[f"magic_{k}"] for k in "bcde")
        x = b * s
        return d * math.sin(c * math.atan(x - e * (x - math.atan(x))))
    x, y = surface["slip"], surface["coefficient"]
    if held:
        s = clamp(s, x[0], x[-1])
    i = min(max(bisect.bisect_right(x, s) - 1, 0), len(x) - 2)
    return y[i] + (y[i + 1] - y[i]) * (s - x[i]) / (x[i + 1] - x[i])


def clamp(value, low, high):
    return min(max(value, low), high)


def stopping_distance(surface, h, target=DESIRED_SLIP, v0=V0, limits="output", cutoff=0.0,
                      held=False, max_time=2000.0):
    """The distance when the vehicle speed first reaches 0, or None."""
    pole = math.exp(-h / TAU)
    gain = K * (1.0 - pole)
    w0 = v0 / RADIUS
    wheel = pressure = vehicle = distance = rate = 0.0  # integrator states, lag output
    states = limits == "state"
    for _ in range(int(max_time / h)):
        p = clamp(pressure, 0.0, PRESSURE_MAX)
        v = clamp(v0 + vehicle, 0.0, SPEED_MAX)
        w = clamp(w0 + wheel, 0.0, SPEED_MAX)
        distance += h * v
        if v == 0.0:
            return distance
        desired = 1.0 if cutoff > 0.0 and v < cutoff else target
        omega = v / RADIUS
        slip = 1.0 - w / omega
        force = LOAD * friction(surface, slip, v, held)
        pressure += h * rate          # last step's lag output
        vehicle += h * INVERSE_MASS * force
        error = desired - slip
        command = 1.0 if error > 1e-4 else -1.0 if error < -1e-4 else 0.0
        rate = gain * command + pole * rate
        wheel += h * INVERSE_INERTIA * (RADIUS * force - p)
        if states:  # each state held where it meets its output's limits
            pressure = clamp(pressure, 0.0, PRESSURE_MAX)
            vehicle = clamp(vehicle, -v0, SPEED_MAX - v0)
            wheel = clamp(wheel, -w0, SPEED_MAX - w0)
    return None


def traced(program, h, surface, target, v0, args):
    settings = {"integrator_step": h, "surface": surface, "desired_slip": target,
                "initial_vehicle_speed": v0, "integrator_limits": args.limits,
                "abs_cutoff_speed": args.cutoff,
                "friction_extension": "held" if args.extension == "held" else "linear"}
    command = [program, "--steps", str(min(int(2000 / h), 100000000)), "--summary=json"]
    for key, value in settings.items():
        command += ["--set", f"{key}={value}"]
    summary = json.loads(subprocess.run(command, check=True, capture_output=True,
                                        text=True).stdout)
    return summary["stopping_distance"] if summary["stopped"] else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--step", type=float, default=0.001)
    parser.add_argument("--surface", action="append")
    parser.add_argument("--target", type=float, action="append")
    parser.add_argument("--speed", type=float, action="append")
    parser.add_argument("--limits", choices=["output", "state"], default="output")
    parser.add_argument("--cutoff", type=float, default=0.0)
    parser.add_argument("--extension", choices=["linear", "held"], default="linear")
    parser.add_argument("--trace")
    parser.add_argument("--trace-step", type=float)
    parser.add_argument("--bound", type=float, default=2e-4)
    args = parser.parse_args()
    surfaces_ = surfaces()
    failed = False
    for name in args.surface or list(surfaces_):
        for v0 in args.speed or [V0]:
            for target in args.target or [DESIRED_SLIP]:
                double = stopping_distance(surfaces_[name], args.step, target, v0, args.limits,
                                           args.cutoff, args.extension == "held")
                line = (f"{name:15} v0={v0:g} target={target:g} h={args.step:g}  double "
                        f"{double if double is None else f'{double:.2f}'}")
                if args.trace:
                    step = args.trace_step or args.step
                    single = traced(args.trace, step, name, target, v0, args)
                    if single is None or double is None:
                        failed = True
                        line += f"  tarvel {single}  no standstill"
                    else:
                        difference = single / double - 1.0
                        failed |= abs(difference) > args.bound
                        line += f"  tarvel(h={step:g}) {single:.2f}  {difference:+.5%}"
                print(line, flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
