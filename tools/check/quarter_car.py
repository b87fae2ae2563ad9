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
                 [--digits N] [--trace PROGRAM [--bound B] [--trace-step H]]
  quarter_car.py --plant PROGRAM [--bound B]
  quarter_car.py --rows CSV [--step H] [--limits ...] [--cutoff V] [--extension ...]
                 [--max-time T] [--outcomes]

prints the stopping distance (ft, to N decimals, default 2) at each slip
target (default 0.2) from each starting speed (default 88 ft/s) on each
surface, under the model's
choices or those given (the states clamped at the integrators' limits,
plain braking below a cut-off speed, the table held at its end points).
With --trace it runs `PROGRAM --set integrator_step=H --set surface=S ...
--summary=json` too (at --trace-step where given, else at H) and ends with
status 1 when a distance differs from the double-precision one by more
than the relative bound B (default 2e-4), or when either run does not come
to a standstill.

With --plant it checks the plant (drag, rolling resistance, a road's grade,
load transfer, the actuator's rates and dead time) on the passenger car of
tools/scenario/examples/passenger-car.toml, in SI units: PROGRAM's coast-down
with drag and rolling resistance and its coast up a grade against their closed
forms, its wheel load under braking against the quasi-static load of its own
deceleration, and its stops on dry asphalt and ice against the double model
with the plant below; a line a figure, status 1 when one differs by more than
B or an outcome differs.
With --rows it runs, side by side in numpy arrays, every scenario of a CSV
such as tarvel-sweep writes (a column named after a setting, desired_slip,
surface, initial_vehicle_speed, integrator_step, integrator_limits,
abs_cutoff_speed or friction_extension, gives that setting for its row;
the options give the rest), for at most --max-time seconds (default
5000), and writes the rows again with what the double model saw appended:
the step and distance of its standstill (empty where it did not stop), its
distance and speed at the end, its largest rise of the speed from one step
to the next, whether that rise exceeds the unit in the last place of the
speed as a single (a rise tarvel's single speed could show) and whether the
speed ever went above its start. With --outcomes it then counts the rows by
tarvel's outcome and the double model's, on standard error, and lists every
row where they disagree: a cycle or a cap where the double model stops, a
stop that it does not reach, a stop without speed_rose where its speed rose
by more than a single's rounding, or speed_rose where it did not.

  quarter_car.py --car FILE [--controller C]... [--teeth N] [--noise S --seed K]
                 [--period T] [--step H] [--surface S]... [--trace PROGRAM [--bound B]]

runs the car of a scenario file (its vehicle, brake, slip target, step and
choices; the model's values for what it leaves out; the plant too) under each controller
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
import csv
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


# The plant: the forces on the vehicle besides the friction, the road's
# grade, the wheel load under braking and the actuator, written from their
# physics on a vehicle of its own (the model's, or a scenario file's), in the
# model's units:
#
#   drag 1/2 rho CdA v^2 and rolling resistance f N against the motion, the
#   weight's component W sin(theta) along a road of grade tan(theta), the
#   load across it N = W cos(theta), W the static wheel load (the quarter
#   car's weight);
#   load transfer by pitch equilibrium: the axle's load moves by M a h / L,
#   M the car's mass (four quarter cars), a the deceleration the tyres' ground
#   forces give it, h the height of the centre of gravity and L the
#   wheelbase, shared between the axle's two wheels, quasi-statically (from
#   the deceleration of the step before), onto the front axle and off the
#   rear; the wheel takes its load, the car decelerates by the friction
#   coefficient at its static load (every wheel at the wheel's coefficient,
#   each at its own load); the magic formula's peak follows the load as D =
#   a1 Fz^2 + a2 Fz does (Bakker, Nyborg and Pacejka, SAE 870421, 1987: a1 =
#   -21.3, a2 = 1144, Fz in kN);
#   the pressure's rate of change within a build and a dump rate; the
#   command reaching the lag a whole number of the controller's samples late.

FOOT, POUND_FORCE = 0.3048, 4.4482216152605  # in m and N
SLUG = POUND_FORCE / FOOT                    # in kg
# a setting in SI units over the same in the model's
SI_FACTORS = {"initial_vehicle_speed": FOOT, "wheel_radius": FOOT, "wheel_load": POUND_FORCE,
              "drag_area": FOOT ** 2, "air_density": SLUG / FOOT ** 3, "cg_height": FOOT,
              "wheelbase": FOOT, "pressure_max": POUND_FORCE * FOOT,
              "pressure_build_rate": POUND_FORCE * FOOT, "pressure_dump_rate": POUND_FORCE * FOOT,
              "pressure_lag_steady_gain": POUND_FORCE * FOOT}
MAGIC_A1, MAGIC_A2 = -21.3, 1144.0
EXAMPLES = ROOT / "tools" / "scenario" / "examples"
G_FT = 9.80665 / FOOT  # standard gravity, ft/s^2


def vehicle(path=None, settings=(), si=False):
    """The model's values, a scenario file's over them (its numbers in the
    model's units) and settings (key, value) after it, in SI units with si,
    keyed by the scenario's names."""
    car = {"surface": "default", "initial_vehicle_speed": V0, "wheel_radius": RADIUS,
           "wheel_load": LOAD, "inverse_mass": INVERSE_MASS, "inverse_inertia": INVERSE_INERTIA,
           "desired_slip": DESIRED_SLIP, "pressure_max": PRESSURE_MAX,
           "pressure_lag_steady_gain": K, "pressure_lag_time_constant": TAU,
           "integrator_step": 0.05, "integrator_limits": "output", "abs_cutoff_speed": 0.0,
           "friction_extension": "linear", "controller_period": 0.0, "drag_area": 0.0,
           "air_density": 1.225 / (SLUG / FOOT ** 3), "rolling_resistance": 0.0,
           "road_grade": 0.0, "cg_height": 0.0, "wheelbase": 2.7 / FOOT, "axle": "front",
           "pressure_build_rate": 0.0, "pressure_dump_rate": 0.0, "valve_delay": 0.0,
           # the controller and the sensor, their defaults in ft/s^2, s and lbf ft
           "controller": "bang_bang", "rule_deceleration": 3 * G_FT, "rule_acceleration": G_FT,
           "rule_acceleration_high": 10 * G_FT, "rule_slip": 0.1,
           "rule_reference_slope": 1.3 * G_FT, "rule_hold_time": 0.02,
           "rule_pulse_build": 0.002, "rule_pulse_hold": 0.01, "pi_proportional": 2000.0,
           "pi_integral": 100000.0, "wheel_speed_teeth": 0, "wheel_speed_noise": 0.0,
           "noise_seed": 0}
    if path:
        with open(path, "rb") as f:
            car.update((k, v) for k, v in tomllib.load(f).items() if k in car)
    for key, value in settings:
        if key not in car:
            raise SystemExit(f"quarter_car.py: no setting {key}")
        car[key] = value / SI_FACTORS.get(key, 1.0) if si and not isinstance(value, str) else value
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


def plant_run(car, max_time=2000.0, figures=None):
    """car (vehicle()) braked from its start to standstill, for at most
    max_time seconds, or until its speed has risen over three windows of a
    second in a row to above its start (it runs away). Returns the outcome
    ("stopped", "runaway" or "cap"), the distance and the time then; into
    figures, where given, the stop's mean deceleration, the deceleration
    from 0.8 to 0.1 v0 and the pressure's cycles a second. The controller
    (bang_bang, rule_based or pi) sees the wheel through the sensor."""
    surface = surfaces()[car["surface"]]
    magic = surface.get("friction_curve") == "magic_formula"
    h = car["integrator_step"]
    v0, radius, weight = car["initial_vehicle_speed"], car["wheel_radius"], car["wheel_load"]
    inverse_mass, inverse_inertia = car["inverse_mass"], car["inverse_inertia"]
    mass = -1.0 / inverse_mass
    every = max(1, round(car["controller_period"] / h)) if car["controller_period"] > 0 else 1
    pole = math.exp(-h * every / car["pressure_lag_time_constant"])
    gain = car["pressure_lag_steady_gain"] * (1.0 - pole)
    delay = round(car["valve_delay"] / (h * every))
    theta = math.atan(car["road_grade"])
    normal, pull = weight * math.cos(theta), weight * math.sin(theta)
    drag = 0.5 * car["air_density"] * car["drag_area"]
    rolling = car["rolling_resistance"]
    # the share of M a h / L one wheel of the axle takes, M = 4 m
    lever = (1.0 if car["axle"] == "front" else -1.0) * 4.0 * mass * car["cg_height"] / \
        car["wheelbase"] / 2.0
    deceleration = 0.0  # by the tyres, of the step before
    build, dump = car["pressure_build_rate"] or math.inf, car["pressure_dump_rate"] or math.inf
    held, states = car["friction_extension"] == "held", car["integrator_limits"] == "state"
    cutoff, pmax = car["abs_cutoff_speed"], car["pressure_max"]
    w0 = v0 / radius
    wheel = pressure = vehicle_ = distance = rate = 0.0
    valve = [0.0] * delay  # the commands on their way, the oldest first
    window = max(20, round(1.0 / h))
    window_speed, rising = v0, 0
    sensed = car["wheel_speed_teeth"] or car["wheel_speed_noise"]
    sensor = Sensor(car["wheel_speed_teeth"], car["wheel_speed_noise"], car["noise_seed"], h)
    rule = {"rule_based": RuleBased, "pi": ProportionalIntegral}.get(car["controller"])
    rule = rule(car, h * every) if rule else None
    marks, cycles, last_p, peak, building = {}, 0, 0.0, 0.0, False
    for n in range(int(max_time / h)):
        p = clamp(pressure, 0.0, pmax)
        v = clamp(v0 + vehicle_, 0.0, SPEED_MAX)
        w = clamp(w0 + wheel, 0.0, SPEED_MAX)
        distance += h * v
        for share in (0.8, 0.1):
            if share not in marks and v <= share * v0:
                marks[share] = (v, distance)
        if p > last_p:
            building, peak = True, p
        elif building and p < 0.9 * peak:
            cycles, building = cycles + 1, False
        last_p = p
        if v == 0.0:
            if figures is not None and n > 0:
                (v1, s1), (v2, s2) = marks[0.8], marks[0.1]
                figures.update(mean_deceleration=v0 / (n * h), cycles=cycles / (n * h),
                               adhesion=(v1 * v1 - v2 * v2) / (2 * (s2 - s1)))
            return "stopped", distance, n * h
        if n % window == window - 1:
            rising = rising + 1 if v > window_speed else 0
            if rising >= 3 and v > v0:
                return "runaway", distance, n * h
            window_speed = v
        slip = 1.0 - w / (v / radius)
        load = max(normal + lever * deceleration, 0.0)
        mu = friction(surface, slip, v, held)
        if magic:
            kn = POUND_FORCE / 1000.0
            mu *= (MAGIC_A2 + MAGIC_A1 * load * kn) / (MAGIC_A2 + MAGIC_A1 * weight * kn)
        force = load * mu
        pressure += h * clamp(rate, -dump, build)  # the lag's rate of the step before
        ground = (mu + rolling) * normal  # the car's quarter share
        deceleration = ground / mass
        vehicle_ += h * inverse_mass * (ground + drag * v * v + pull)
        measured = sensor.measure(w, n + 1) if sensed else w
        if n % every == 0:
            handed_over = cutoff > 0.0 and v < cutoff
            desired = 1.0 if handed_over else car["desired_slip"]
            error = desired - (1.0 - measured / (v / radius) if sensed else slip)
            command = 1.0 if error > 1e-4 else -1.0 if error < -1e-4 else 0.0
            if rule and not handed_over:
                command = rule.command(measured, error, p)
            if delay:
                valve.append(command)
                command = valve.pop(0)
            rate = gain * command + pole * rate
        wheel += h * inverse_inertia * (radius * force - p)
        if states:
            pressure = clamp(pressure, 0.0, pmax)
            vehicle_ = clamp(vehicle_, -v0, SPEED_MAX - v0)
            wheel = clamp(wheel, -w0, SPEED_MAX - w0)
    return "cap", distance, max_time
def run_many(rows, max_time=5000.0):
    """The double model on many scenarios at once, in numpy arrays: each row
    a dict of surface (a table or a curve of surfaces()), h, target, v0,
    states (bool), cutoff, held (bool). The same operations as
    stopping_distance, lane by lane; the curves take numpy's exp, sin and
    atan. Returns one dict per row."""
    import numpy as np

    n = len(rows)
    col = lambda key, kind=float: np.array([r[key] for r in rows], dtype=kind)
    h, target, v0, cutoff = col("h"), col("target"), col("v0"), col("cutoff")
    states, held = col("states", bool), col("held", bool)
    kinds = {"table": 0, "burckhardt": 1, "magic_formula": 2}
    kind = np.array([kinds[r["surface"].get("friction_curve", "table")] for r in rows])
    width = max([len(r["surface"]["slip"]) for r in rows if "slip" in r["surface"]] + [2])
    xs = np.full((n, width), np.inf)
    ys = np.zeros((n, width))
    count = np.full(n, 2)
    k = np.zeros((n, 4))
    for i, r in enumerate(rows):
        surface = r["surface"]
        if kind[i] == 0:
            m = len(surface["slip"])
            xs[i, :m], ys[i, :m], count[i] = surface["slip"], surface["coefficient"], m
        elif kind[i] == 1:
            k[i] = [surface[f"burckhardt_c{j}"] for j in range(1, 5)]
        else:
            k[i] = [surface[f"magic_{c}"] for c in "bcde"]
    pole = np.exp(-h / TAU)
    gain = K * (1.0 - pole)
    w0 = v0 / RADIUS
    budget = (max_time / h).astype(np.int64)  # range(int(max_time / h)), lane by lane
    wheel, pressure, vehicle, distance, rate = (np.zeros(n) for _ in range(5))
    last = v0.copy()  # the speed of the step before (the first step's is v0)
    out = {key: np.full(n, np.nan) for key in
           ("stop_step", "stop_distance", "end_distance", "end_speed", "rise", "rise_step",
            "seen_rise", "seen_rise_step", "top")}
    out["rise"][:] = 0.0
    out["seen_rise"][:] = 0.0
    out["top"][:] = v0
    live = np.arange(n)
    lanes = [h, target, v0, cutoff, states, held, kind, xs, ys, count, k, pole, gain, w0,
             budget, wheel, pressure, vehicle, distance, rate, last, live]
    step = 0
    while len(lanes[-1]):
        (h, target, v0, cutoff, states, held, kind, xs, ys, count, k, pole, gain, w0, budget,
         wheel, pressure, vehicle, distance, rate, last, live) = lanes
        done = np.zeros(len(live), dtype=bool)
        # a block of steps between compactions of the lanes still running
        for _ in range(256):
            step += 1
            p = np.clip(pressure, 0.0, PRESSURE_MAX)
            v = np.clip(v0 + vehicle, 0.0, SPEED_MAX)
            w = np.clip(w0 + wheel, 0.0, SPEED_MAX)
            distance += h * v
            running = ~done
            rise = np.where(running & (step > 1), v - last, 0.0)
            ulp = np.spacing(v.astype(np.float32)).astype(np.float64)
            more = rise > out["rise"][live]
            out["rise"][live[more]] = rise[more]
            out["rise_step"][live[more]] = step
            seen = (rise > ulp) & (rise > out["seen_rise"][live])
            out["seen_rise"][live[seen]] = rise[seen]
            out["seen_rise_step"][live[seen]] = step
            top = running & (v > out["top"][live])
            out["top"][live[top]] = v[top]
            last = v
            stop = running & (v == 0.0)
            out["stop_step"][live[stop]] = step
            out["stop_distance"][live[stop]] = distance[stop]
            ended = running & (stop | (step >= budget))
            out["end_distance"][live[ended]] = distance[ended]
            out["end_speed"][live[ended]] = v[ended]
            done |= ended
            if done.all():
                break
            desired = np.where((cutoff > 0.0) & (v < cutoff), 1.0, target)
            with np.errstate(divide="ignore", invalid="ignore"):
                omega = v / RADIUS
                slip = 1.0 - w / omega
                force = LOAD * friction_many(kind, xs, ys, count, k, held, slip, v)
            pressure += h * rate
            vehicle += h * INVERSE_MASS * force
            error = desired - slip
            command = np.where(error > 1e-4, 1.0, np.where(error < -1e-4, -1.0, 0.0))
            rate = gain * command + pole * rate
            wheel += h * INVERSE_INERTIA * (RADIUS * force - p)
            pressure = np.where(states, np.clip(pressure, 0.0, PRESSURE_MAX), pressure)
            vehicle = np.where(states, np.clip(vehicle, -v0, SPEED_MAX - v0), vehicle)
            wheel = np.where(states, np.clip(wheel, -w0, SPEED_MAX - w0), wheel)
        keep = ~done
        lanes = [a[keep] for a in (h, target, v0, cutoff, states, held, kind, xs, ys, count, k,
                                   pole, gain, w0, budget, wheel, pressure, vehicle, distance,
                                   rate, last, live)]
    return [{key: value[i] for key, value in out.items()} for i in range(n)]


def friction_many(kind, xs, ys, count, k, held, s, v):
    """friction() lane by lane."""
    import numpy as np

    mu = np.zeros_like(s)
    table = kind == 0
    if table.any():
        x, y, m, st = xs[table], ys[table], count[table], s[table]
        last = m - 1
        st = np.where(held[table], np.clip(st, x[:, 0], np.take_along_axis(
            x, last[:, None], 1)[:, 0]), st)
        i = np.clip((x <= st[:, None]).sum(axis=1) - 1, 0, m - 2)[:, None]
        x0, x1 = np.take_along_axis(x, i, 1)[:, 0], np.take_along_axis(x, i + 1, 1)[:, 0]
        y0, y1 = np.take_along_axis(y, i, 1)[:, 0], np.take_along_axis(y, i + 1, 1)[:, 0]
        mu[table] = y0 + (y1 - y0) * (st - x0) / (x1 - x0)
    # a curve between slip 0 and 1, odd below 0 down to slip -1 and constant
    # beyond (or held at mu(0) = 0 below 0), as friction() takes it
    sign = np.where(s < 0, -1.0, 1.0)
    a = np.minimum(np.abs(s), 1.0)
    off = held & (s < 0)
    curve = kind == 1
    if curve.any():
        c, ac = k[curve], a[curve]
        mu[curve] = sign[curve] * (c[:, 0] * (1.0 - np.exp(-c[:, 1] * ac)) - c[:, 2] * ac) \
            * np.exp(-c[:, 3] * ac * v[curve])
    curve = kind == 2
    if curve.any():
        c = k[curve]
        x = c[:, 0] * a[curve]
        mu[curve] = sign[curve] * c[:, 2] * np.sin(c[:, 1] * np.arctan(x - c[:, 3] * (x - np.arctan(x))))
    mu[(kind != 0) & off] = 0.0
    return mu


ROW_SETTINGS = {"desired_slip": "target", "initial_vehicle_speed": "v0", "integrator_step": "h",
                "abs_cutoff_speed": "cutoff"}


def rows_main(args):
    """--rows: the double model on every row of a CSV, written out again with its figures."""
    surfaces_ = surfaces()
    with open(args.rows, newline="") as f:
        table = list(csv.DictReader(f))
    runs = []
    for row in table:
        run = {"h": args.step, "target": DESIRED_SLIP, "v0": V0, "cutoff": args.cutoff,
               "states": args.limits == "state", "held": args.extension == "held",
               "surface": surfaces_[row.get("surface") or "default"]}
        for key, name in ROW_SETTINGS.items():
            if row.get(key):
                run[name] = float(row[key])
        if row.get("integrator_limits"):
            run["states"] = row["integrator_limits"] == "state"
        if row.get("friction_extension"):
            run["held"] = row["friction_extension"] == "held"
        runs.append(run)
    results = run_many(runs, args.max_time)
    fields = ["double_stop_step", "double_stopping_distance", "double_end_distance",
              "double_end_speed", "double_rise", "double_rise_step", "double_seen_rise",
              "double_seen_rise_step", "double_top"]
    writer = csv.writer(sys.stdout, lineterminator="\n")
    writer.writerow(list(table[0].keys()) + fields if table else fields)
    for row, result in zip(table, results):
        figures = [result["stop_step"], result["stop_distance"], result["end_distance"],
                   result["end_speed"], result["rise"], result["rise_step"],
                   result["seen_rise"], result["seen_rise_step"], result["top"]]
        writer.writerow(list(row.values()) + ["" if math.isnan(x) else
                                              (str(int(x)) if x == int(x) and abs(x) < 1e15
                                               else repr(float(x))) for x in figures])
        row.update(zip(fields, figures))
    if args.outcomes:
        outcomes(table, sys.stderr)
    return 0


def outcomes(table, out):
    """Counts of tarvel's outcomes against the double model's, and the rows
    where they disagree."""
    def tarvel(row):
        name = row["outcome"]
        return name + (" speed_rose" if name == "stopped" and row["speed_rose"] else "")

    def double(row):
        stops = not math.isnan(row["double_stop_step"])
        rose = row["double_seen_rise"] > 0.0
        return ("stops" if stops else "no stop") + (" after a rise" if rose else "")

    def disagreement(row):
        t, stops = row["outcome"], not math.isnan(row["double_stop_step"])
        rose = row["double_seen_rise"] > 0.0
        if t == "cycle" and stops:
            return "cycle, the double model stops"
        if t == "cap" and stops:
            return "cap, the double model stops"
        if t == "out_of_range" and stops:
            return "out_of_range, the double model stops"
        if t == "stopped" and not stops:
            return "stopped, the double model does not"
        if t == "stopped" and rose and not row["speed_rose"]:
            return "stopped without speed_rose, the double model's speed rose"
        if t == "stopped" and row["speed_rose"] and not rose:
            return "stopped with speed_rose, the double model's speed did not rise"
        return None

    counts, lists = {}, {}
    for row in table:
        key = (tarvel(row), double(row))
        counts[key] = counts.get(key, 0) + 1
        why = disagreement(row)
        if why:
            lists.setdefault(why, []).append(row)
    print(f"{len(table)} scenarios; tarvel's outcome, the double model's: count", file=out)
    for key in sorted(counts):
        print(f"  {key[0]:20} {key[1]:22} {counts[key]}", file=out)
    stops = [row for row in table if row["outcome"] == "stopped" and row["stopping_distance"]
             and not math.isnan(row["double_stop_step"])]
    for label, group in (("plain stops", [r for r in stops if not r["speed_rose"]]),
                         ("stops with speed_rose", [r for r in stops if r["speed_rose"]])):
        if group:
            worst = max(group, key=lambda r: abs(float(r["stopping_distance"]) /
                                                 r["double_stopping_distance"] - 1.0))
            d = float(worst["stopping_distance"]) / worst["double_stopping_distance"] - 1.0
            print(f"{label}: {len(group)}, largest difference from the double model at the "
                  f"same step {d:+.4%} ({describe(worst)})", file=out)
    for why, rows in lists.items():
        print(f"{why}: {len(rows)}", file=out)
        for row in rows[:20]:
            print("  " + describe(row), file=out)
    return counts, lists


def describe(row):
    settings = [f"{key}={row[key]}" for key in ("surface", "desired_slip",
                                                "initial_vehicle_speed", "integrator_step",
                                                "integrator_limits", "abs_cutoff_speed",
                                                "friction_extension") if row.get(key)]
    tarvel = (f"tarvel {row['outcome']} end_distance {row['end_distance']} speed_rose "
              f"{row['speed_rose'] or '-'}")
    stop = row["double_stop_step"]
    double = ("double " + (f"stops at step {int(stop)}, {row['double_stopping_distance']:.3f} ft"
                           if not math.isnan(stop) else
                           f"no stop, {row['double_end_speed']:.4g} ft/s at the end")
              + f", seen rise {row['double_seen_rise']:.3g}, top {row['double_top']:.5g}")
    return " ".join(settings) + ": " + tarvel + "; " + double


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


def tarvel_summary(program, settings, path=EXAMPLES / "passenger-car.toml"):
    """tarvel-trace's --summary=json of the scenario file with the settings,
    in SI units."""
    command = [program, "--scenario", str(path), "--units", "si", "--summary=json"]
    for key, value in settings:
        command += ["--set", f"{key}={value}"]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def tarvel_rows(program, settings, path=EXAMPLES / "passenger-car.toml"):
    """tarvel-trace's CSV of the scenario to its outcome, in SI units, as
    columns of floats by name."""
    command = [program, "--scenario", str(path), "--units", "si"]
    for key, value in settings:
        command += ["--set", f"{key}={value}"]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    header, *rows = out.splitlines()
    columns = list(zip(*(map(float, row.split(",")) for row in rows)))
    return dict(zip(header.split(","), columns))


def transfer_error(rows, car, window):
    """The largest difference, relative to the static load, between the
    mean wheel load of a window of steps and the quasi-static load of the
    window's mean deceleration (each taken from the step before, the load's),
    W +- M a h / (2 L), in SI units; and the largest transfer seen."""
    speed, load = rows["vehicle_speed_m_s"], rows["wheel_load_N"]
    h = car["integrator_step"]
    weight = car["wheel_load"] * POUND_FORCE
    car_mass = 4.0 * -1.0 / car["inverse_mass"] * SLUG
    lever = (1.0 if car["axle"] == "front" else -1.0) * car_mass * car["cg_height"] * FOOT / \
        (2.0 * car["wheelbase"] * FOOT)
    worst = largest = 0.0
    stop = speed.index(0.0) if 0.0 in speed else len(speed)
    for start in range(1, stop - window - 1, window):
        # steps start + 1 to start + window take the decelerations of the steps before
        deceleration = (speed[start] - speed[start + window]) / (window * h)
        mean = sum(load[start + 1:start + 1 + window]) / window
        expected = max(weight + lever * deceleration, 0.0)
        worst = max(worst, abs(mean - expected) / weight)
        largest = max(largest, abs(mean - weight))
    return worst, largest


def plant_checks(program, bound):
    """The plant against its closed forms and the double model, each figure
    a line; whether every one is within bound (relative)."""
    ok = True

    def line(what, expected, seen, note=""):
        nonlocal ok
        difference = seen / expected - 1.0
        ok &= abs(difference) <= bound
        print(f"{what:58} {expected:10.3f} {seen:10.3f} {difference:+.5%} {note}", flush=True)

    def both(what, settings, expected=None):
        nonlocal ok
        car = vehicle(EXAMPLES / "passenger-car.toml", settings, si=True)
        outcome, distance, time = plant_run(car)
        summary = tarvel_summary(program, settings)
        ok &= summary["outcome"] == outcome
        if outcome != "stopped":
            print(f"{what:58} double: {outcome} at {time:g} s; tarvel: {summary['outcome']} at "
                  f"{summary['distance_time']} s", flush=True)
            return None
        line(what, distance * FOOT, summary["stopping_distance"], "(m: double, tarvel)")
        if expected is not None:
            line("  against the closed form", expected, distance * FOOT)
        return distance * FOOT

    print(f"{'passenger car, SI (tools/scenario/examples/passenger-car.toml)':58} "
          f"{'expected':>10} {'seen':>10}")
    # coast-down: no brake, the wheel taking no friction below slip 0 (held), so
    # that the vehicle's own equation m dv/dt = -(f W + 1/2 rho CdA v^2) holds:
    # s = m / (rho CdA) ln(1 + rho CdA v0^2 / (2 f W))
    coast = [("pressure_max", 0), ("friction_extension", "held"), ("integrator_step", 0.001)]
    car = vehicle(EXAMPLES / "passenger-car.toml", coast, si=True)
    m = -1.0 / car["inverse_mass"] * SLUG
    v0, weight = car["initial_vehicle_speed"] * FOOT, car["wheel_load"] * POUND_FORCE
    k = 0.5 * 1.225 * 0.165
    closed = m / (2 * k) * math.log(1 + k * v0 * v0 / (0.01 * weight))
    resist = [("drag_area", 0.165), ("air_density", 1.225), ("rolling_resistance", 0.01)]
    summary = tarvel_summary(program, coast + resist)
    line("coast-down, drag 0.165 m^2 and rolling 0.01: distance (m)", closed,
         summary["stopping_distance"])
    line("  its time (s)", m / math.sqrt(k * 0.01 * weight) *
         math.atan(v0 * math.sqrt(k / (0.01 * weight))), summary["vehicle_stop_time"])
    # coasting up a grade of 0.05: s = v0^2 m / (2 W sin(theta))
    summary = tarvel_summary(program, coast + [("road_grade", 0.05)])
    line("coasting up a grade of 0.05: distance (m)",
         v0 * v0 * m / (2 * weight * math.sin(math.atan(0.05))), summary["stopping_distance"])
    # load transfer on dry asphalt: the mean load of every 0.01 s against the
    # quasi-static load of that window's deceleration
    for axle in ("front", "rear"):
        settings = [("cg_height", 0.55), ("wheelbase", 2.7), ("axle", axle)]
        car = vehicle(EXAMPLES / "passenger-car.toml", settings, si=True)
        worst, largest = transfer_error(tarvel_rows(program, settings), car, 50)
        ok &= worst <= bound
        print(f"{'load transfer, ' + axle + ' axle, h 0.55 m, L 2.7 m:':58} largest transfer "
              f"{largest:.1f} N, the quasi-static formula within {worst:.2e} of the load",
              flush=True)
        both("  its stop on dry (m)", settings)
        both("  on magic-dry, whose peak follows the load (m)",
             settings + [("surface", "magic-dry")])
    # on ice: the resistive forces, and grades each way
    ice = [("surface", "ice")]
    plain = both("on ice (m)", ice)
    resisted = both("  with drag 0.165 m^2, air 1.225 kg/m^3, rolling 0.01 (m)", ice + resist)
    print(f"{'    shorter by':58} {1 - resisted / plain:.2%}")
    both("  down a grade of 0.06, steeper than the friction", ice + [("road_grade", -0.06)])
    uphill = both("  up a grade of 0.05 (m)", ice + [("road_grade", 0.05)])
    print(f"{'    shorter by':58} {1 - uphill / plain:.2%}")
    # the actuator on dry asphalt
    both("pressure rates up to 5000 N m/s, down to 8000 N m/s (m)",
         [("pressure_build_rate", 5000), ("pressure_dump_rate", 8000)])
    both("a valve delay of 4 ms, 20 steps (m)", [("valve_delay", 0.004)])
    return ok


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
    surfaces_ = surfaces()
    failed = False
    names = args.surface or ["dry", "wet", "snow", "ice"]
    controllers = args.controller or ["bang_bang", "rule_based", "pi"]
    print(f"{'controller':11} {'surface':8} {'distance m':>10} {'bound m':>8} {'ramp m':>7} "
          f"{'decel m/s2':>10} {'adhesion':>8} {'cycles/s':>8}"
          + ("  tarvel m  difference" if args.trace else ""), flush=True)
    for name in names:
        settings = [("surface", name), ("wheel_speed_teeth", args.teeth),
                    ("wheel_speed_noise", args.noise), ("noise_seed", args.seed),
                    ("controller_period", args.period)]
        if args.step:
            settings.append(("integrator_step", args.step))
        bound, ramped, peak = car_bounds(vehicle(args.car, settings), surfaces_[name])
        bang_bang = None
        for controller in controllers:
            f = {}
            outcome, distance, _ = plant_run(
                vehicle(args.car, settings + [("controller", controller)]), 200.0, f)
            if outcome != "stopped":
                print(f"{controller:11} {name:8} no standstill: {outcome}", flush=True)
                failed = True
                continue
            if controller == "bang_bang":
                bang_bang = distance
            beyond = name == "dry" and bang_bang and distance > 1.3 * bang_bang
            failed |= distance < ramped or bool(beyond)
            line = (f"{controller:11} {name:8} {distance * FOOT:10.2f} {bound * FOOT:8.2f} "
                    f"{ramped * FOOT:7.2f} {f['mean_deceleration'] * FOOT:10.3f} "
                    f"{f['adhesion'] / peak:8.1%} {f['cycles']:8.2f}")
            if args.trace:
                single = traced_car(args.trace, args.car, name, controller, args)
                if single is None:
                    failed = True
                    line += "  no standstill"
                else:
                    difference = single / distance - 1.0
                    failed |= abs(difference) > args.bound
                    line += f"  {single * FOOT:8.2f}  {difference:+.4%}"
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
    parser.add_argument("--plant", metavar="PROGRAM")
    parser.add_argument("--digits", type=int, default=2)
    parser.add_argument("--rows")
    parser.add_argument("--max-time", type=float, default=5000.0)
    parser.add_argument("--outcomes", action="store_true")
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
    args.bound = args.bound or 2e-4
    args.step = args.step or 0.001
    if args.plant:
        return 0 if plant_checks(args.plant, args.bound) else 1
    if args.rows:
        return rows_main(args)
    surfaces_ = surfaces()
    failed = False
    for name in args.surface or list(surfaces_):
        for v0 in args.speed or [V0]:
            for target in args.target or [DESIRED_SLIP]:
                double = stopping_distance(surfaces_[name], args.step, target, v0, args.limits,
                                           args.cutoff, args.extension == "held")
                line = (f"{name:15} v0={v0:g} target={target:g} h={args.step:g}  double "
                        f"{double if double is None else f'{double:.{args.digits}f}'}")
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
