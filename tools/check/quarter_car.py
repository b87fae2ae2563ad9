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

  quarter_car.py --car FILE [--controller C]... [--teeth N] [--noise S --seed K]
                 [--period T] [--step H] [--surface S]... [--trace PROGRAM [--bound B]]

runs the car of a scenario file (its vehicle, brake, slip target, step and
choices; the model's values for what it leaves out) under each controller
(bang_bang, rule_based, pi; default all three) on each surface, through
the wheel-speed sensor given (a toothed wheel of N teeth, Gaussian noise
of S rad/s from seed K) at the controller period T (default every step),
and prints the stopping distance, the mean deceleration, the adhesion
used and the brake's pressure cycles a second beside the friction's bound
and the ramp-limited ideal, all in SI units. It ends with status 1 when a
stop is shorter than the ramp-limited ideal, or does not come, when a
controller's stop on dry asphalt is longer than 1.3 times the bang-bang's,
or with --trace when tarvel's stop differs from the double one by more
than the relative bound B (default 2e-3).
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


# --- The controllers and the wheel-speed sensor, on a car of a scenario
# file: the controllers' logic written out from its description (the
# README's Controllers section), stepped in the model's order. ---

G_FT = 9.80665 / 0.3048  # standard gravity, ft/s^2
FT = 0.3048              # m


def car_of(path):
    """The vehicle of a scenario file in the model's units, the model's
    values for what it leaves out."""
    with open(path, "rb") as f:
        given = tomllib.load(f)
    car = {"initial_vehicle_speed": V0, "wheel_radius": RADIUS, "wheel_load": LOAD,
           "inverse_mass": INVERSE_MASS, "inverse_inertia": INVERSE_INERTIA,
           "desired_slip": DESIRED_SLIP, "pressure_max": PRESSURE_MAX,
           "pressure_lag_steady_gain": K, "integrator_step": 0.05,
           "integrator_limits": "output", "abs_cutoff_speed": 0.0,
           "friction_extension": "linear",
           # the controllers' defaults, in ft/s^2, s and lbf ft
           "rule_deceleration": 3 * G_FT, "rule_acceleration": G_FT,
           "rule_acceleration_high": 10 * G_FT, "rule_slip": 0.1,
           "rule_reference_slope": 1.3 * G_FT, "rule_hold_time": 0.02,
           "rule_pulse_build": 0.002, "rule_pulse_hold": 0.01,
           "pi_proportional": 2000.0, "pi_integral": 100000.0}
    car.update({k: v for k, v in given.items() if k in car})
    return car


class Sensor:
    """A toothed wheel: the tooth angle over the last tooth interval, or over
    the time since the last tooth where that is longer, from the teeth up to
    the step's start; the wheel then turns at its speed over the step. And
    Gaussian noise of the seed and the step (SplitMix64, the polar method)."""

    def __init__(self, teeth, noise, seed, h):
        self.tooth = 2 * math.pi / teeth if teeth else 0.0
        self.noise, self.seed, self.h = noise, seed, h
        self.started = False
        self.turned = self.since = self.interval = 0.0

    @staticmethod
    def mix(z):
        m = (1 << 64) - 1
        z = (z + 0x9e3779b97f4a7c15) & m
        z = ((z ^ (z >> 30)) * 0xbf58476d1ce4e5b9) & m
        z = ((z ^ (z >> 27)) * 0x94d049bb133111eb) & m
        return z ^ (z >> 31)

    def normal(self, step):
        for draw in range(0, 128, 2):
            u, v = (2.0 * (self.mix(self.mix(self.mix(self.seed) ^ step) ^ d) >> 11)
                    * 2.0 ** -53 - 1.0 for d in (draw, draw + 1))
            s = u * u + v * v
            if 0.0 < s < 1.0:
                return u * math.sqrt(-2.0 * math.log(s) / s)
        return 0.0

    def measure(self, w, step):
        measured = w
        if self.tooth:
            if not self.started:
                self.interval = self.tooth / w if w > 0 else math.inf
                self.started = True
            measured = self.tooth / max(self.interval, self.since)
            start = self.turned
            self.turned += w * self.h
            passed = math.floor(self.turned / self.tooth)
            if passed >= 1:
                last = (passed * self.tooth - start) / w  # after the step's start
                self.interval = self.tooth / w if passed >= 2 else self.since + last
                self.since = self.h - last
                self.turned -= passed * self.tooth
            else:
                self.since += self.h
        if self.noise:
            measured = max(measured + self.noise * self.normal(step), 0.0)
        return measured


class RuleBased:
    """Build, hold and dump by thresholds on the wheel's circumferential
    acceleration (-a, +a, +A) and on the slip from a reference speed that
    follows the wheel where it is faster and else falls at a bounded slope;
    after a dump a hold, then pulses of build."""

    def __init__(self, car, period):
        self.c, self.T = car, period
        self.started = False

    def command(self, w, slip_error, p):
        c, T = self.c, self.T
        speed = w * c["wheel_radius"]
        if not self.started:
            self.started, self.reference, self.last = True, speed, speed
            self.phase, self.timer, self.dumped, self.passed, self.pulse = "build", 0.0, False, False, 0
        a = (speed - self.last) / T
        self.last = speed
        self.reference = max(speed, self.reference - c["rule_reference_slope"] * T, 0.0)
        lam = 1.0 - speed / self.reference if self.reference > 0 else 0.0
        self.timer += T
        slowing, phase = a < -c["rule_deceleration"], self.phase
        if phase == "build":
            phase = "hold" if slowing else phase
        elif phase == "hold":
            if lam > c["rule_slip"]:
                phase = "dump"
            elif not slowing:
                phase = "pulses" if self.dumped else "build"
        elif phase == "dump":
            self.dumped = True
            if not slowing and (lam <= c["rule_slip"] or a >= 0):
                phase, self.passed, self.timer = "recover", False, 0.0
        elif phase == "recover":
            if a > c["rule_acceleration_high"]:
                phase = "fast"
            elif a > c["rule_acceleration"]:
                self.passed = True
            elif self.passed:
                phase = "pulses"
            elif self.timer >= c["rule_hold_time"]:
                phase = "dump" if lam > c["rule_slip"] else "pulses"
        elif phase == "fast":
            if a <= c["rule_acceleration_high"]:
                phase, self.passed = "recover", True
        elif phase == "pulses" and slowing:
            phase = "dump"
        if phase == "pulses" and self.phase != "pulses":
            self.pulse = 0
        self.phase = phase
        if phase in ("build", "fast"):
            return 1.0
        if phase == "dump":
            return -1.0
        if phase == "pulses":
            on = max(1, math.floor(c["rule_pulse_build"] / T + 0.5))
            off = math.floor(c["rule_pulse_hold"] / T + 0.5)
            self.pulse += 1
            return 1.0 if (self.pulse - 1) % (on + off) < on else 0.0
        return 0.0


class ProportionalIntegral:
    """The pressure kp e + ki (integral of e) in increments: each period the
    command is its change over the period at the valve's full rate, within
    -1 to 1, and 0 where the pressure stands at a limit it would pass."""

    def __init__(self, car, period):
        self.c, self.T, self.last = car, period, None

    def command(self, w, e, p):
        c, T = self.c, self.T
        if self.last is None:
            self.last = e
        u = (c["pi_proportional"] * (e - self.last) + c["pi_integral"] * T * e) / (
            c["pressure_lag_steady_gain"] * T)
        self.last = e
        u = clamp(u, -1.0, 1.0)
        if (u > 0 and p >= c["pressure_max"]) or (u < 0 and p <= 0.0):
            u = 0.0
        return u


def car_stop(car, surface, h, controller, teeth=0, noise=0.0, seed=0, period=0.0,
             max_time=200.0):
    """The car's stop: (distance, stop time, figures) in the model's units,
    or None where it does not stop."""
    v0, R, N = car["initial_vehicle_speed"], car["wheel_radius"], car["wheel_load"]
    im, ii, pmax = car["inverse_mass"], car["inverse_inertia"], car["pressure_max"]
    every = max(1, round(period / h)) if period > 0 else 1
    T = every * h
    tau, k = TAU, car["pressure_lag_steady_gain"]
    pole = math.exp(-T / tau)
    gain = k * (1.0 - pole)
    held = car["friction_extension"] == "held"
    states, cutoff = car["integrator_limits"] == "state", car["abs_cutoff_speed"]
    sensor = Sensor(teeth, noise, seed, h)
    rule = {"rule_based": RuleBased, "pi": ProportionalIntegral}.get(controller)
    rule = rule(car, T) if rule else None
    w0 = v0 / R
    wheel = pressure = vehicle = distance = rate = command = 0.0
    marks, cycles, last_p, peak, rising = {}, 0, 0.0, 0.0, False
    for step in range(1, int(max_time / h) + 1):
        p = clamp(pressure, 0.0, pmax)
        v = clamp(v0 + vehicle, 0.0, SPEED_MAX)
        w = clamp(w0 + wheel, 0.0, SPEED_MAX)
        distance += h * v
        for share in (0.8, 0.1):
            if share not in marks and v <= share * v0:
                marks[share] = (v, distance)
        if p > last_p:
            rising, peak = True, p
        elif rising and p < 0.9 * peak:
            cycles, rising = cycles + 1, False
        last_p = p
        if v == 0.0:
            t = (step - 1) * h
            (v1, s1), (v2, s2) = marks[0.8], marks[0.1]
            return distance, t, {"mean_deceleration": v0 / t, "cycles": cycles / t,
                                 "adhesion": (v1 * v1 - v2 * v2) / (2 * (s2 - s1))}
        omega = v / R
        slip = 1.0 - w / omega
        force = N * friction(surface, slip, v, held)
        pressure += h * rate
        vehicle += h * im * force
        measured = sensor.measure(w, step) if (teeth or noise) else w
        if (step - 1) % every == 0:
            seen = 1.0 - measured / omega
            handed_over = cutoff > 0.0 and v < cutoff
            error = (1.0 if handed_over else car["desired_slip"]) - seen
            command = 1.0 if error > 1e-4 else -1.0 if error < -1e-4 else 0.0
            if rule and not handed_over:
                command = rule.command(measured, error, p)
            rate = gain * command + pole * rate
        wheel += h * ii * (R * force - p)
        if states:
            pressure = clamp(pressure, 0.0, pmax)
            vehicle = clamp(vehicle, -v0, SPEED_MAX - v0)
            wheel = clamp(wheel, -w0, SPEED_MAX - w0)
    return None


def car_bounds(car, surface):
    """The friction's bound v0^2 / (2 mu_peak g_eff) and the ramp-limited
    ideal: the braking force rising at the brake's full rate, capped at the
    peak friction (closed forms), in the model's units."""
    v0, R = car["initial_vehicle_speed"], car["wheel_radius"]
    g_eff = -car["inverse_mass"] * car["wheel_load"]
    mu = max(surface["coefficient"]) if "coefficient" in surface else max(
        friction(surface, i / 100000, 0.0, False) for i in range(100001))
    cap = min(mu * g_eff, -car["inverse_mass"] * car["pressure_max"] / R)
    jerk = -car["inverse_mass"] * car["pressure_lag_steady_gain"] / R
    ramp = cap / jerk
    if v0 <= jerk * ramp * ramp / 2:
        t = math.sqrt(2 * v0 / jerk)
        ramped = v0 * t - jerk * t ** 3 / 6
    else:
        v = v0 - jerk * ramp * ramp / 2
        ramped = v0 * ramp - jerk * ramp ** 3 / 6 + v * v / (2 * cap)
    return v0 * v0 / (2 * mu * g_eff), ramped, mu * g_eff


def traced_car(program, path, surface, controller, args):
    command = [program, "--scenario", path, "--set", f"surface={surface}", "--set",
               f"controller={controller}", "--max-time", "200", "--summary=json"]
    for key, value in (("wheel_speed_teeth", args.teeth), ("wheel_speed_noise", args.noise),
                       ("noise_seed", args.seed), ("controller_period", args.period)):
        if value:
            command += ["--set", f"{key}={value}"]
    if args.step:
        command += ["--set", f"integrator_step={args.step}"]
    summary = json.loads(subprocess.run(command, check=True, capture_output=True,
                                        text=True).stdout)
    return summary["stopping_distance"] if summary["stopped"] else None


def main_car(args):
    car = car_of(args.car)
    h = args.step or car["integrator_step"]
    surfaces_ = surfaces()
    failed = False
    names = args.surface or ["dry", "wet", "snow", "ice"]
    controllers = args.controller or ["bang_bang", "rule_based", "pi"]
    print(f"{'controller':11} {'surface':8} {'distance m':>10} {'bound m':>8} {'ramp m':>7} "
          f"{'decel m/s2':>10} {'adhesion':>8} {'cycles/s':>8}"
          + ("  tarvel m  difference" if args.trace else ""), flush=True)
    for name in names:
        bound, ramped, peak = car_bounds(car, surfaces_[name])
        bang_bang = None
        for controller in controllers:
            stop = car_stop(car, surfaces_[name], h, controller, args.teeth, args.noise,
                            args.seed, args.period)
            if stop is None:
                print(f"{controller:11} {name:8} no standstill", flush=True)
                failed = True
                continue
            distance, _, f = stop
            if controller == "bang_bang":
                bang_bang = distance
            beyond = name == "dry" and bang_bang and distance > 1.3 * bang_bang
            failed |= distance < ramped or bool(beyond)
            line = (f"{controller:11} {name:8} {distance * FT:10.2f} {bound * FT:8.2f} "
                    f"{ramped * FT:7.2f} {f['mean_deceleration'] * FT:10.3f} "
                    f"{f['adhesion'] / peak:8.1%} {f['cycles']:8.2f}")
            if args.trace:
                single = traced_car(args.trace, args.car, name, controller, args)
                if single is None:
                    failed = True
                    line += "  no standstill"
                else:
                    difference = single / distance - 1.0
                    failed |= abs(difference) > args.bound
                    line += f"  {single * FT:8.2f}  {difference:+.4%}"
            print(line, flush=True)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--step", type=float)
    parser.add_argument("--surface", action="append")
    parser.add_argument("--target", type=float, action="append")
    parser.add_argument("--speed", type=float, action="append")
    parser.add_argument("--limits", choices=["output", "state"], default="output")
    parser.add_argument("--cutoff", type=float, default=0.0)
    parser.add_argument("--extension", choices=["linear", "held"], default="linear")
    parser.add_argument("--trace")
    parser.add_argument("--trace-step", type=float)
    parser.add_argument("--bound", type=float)
    parser.add_argument("--car")
    parser.add_argument("--controller", choices=["bang_bang", "rule_based", "pi"],
                        action="append")
    parser.add_argument("--teeth", type=int, default=0)
    parser.add_argument("--noise", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--period", type=float, default=0.0)
    args = parser.parse_args()
    if args.car:
        args.bound = args.bound or 2e-3
        return main_car(args)
    args.step = args.step or 0.001
    args.bound = args.bound or 2e-4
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
