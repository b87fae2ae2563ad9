import csv
import io
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

import tarvel
from conftest import bits, interrupted

GRID = {"desired_slip": "0.05:0.40:0.05", "surface": list(tarvel.surfaces),
        "initial_vehicle_speed": [40, 88, 120]}


def same(a, b):
    assert list(a) == list(b)
    if isinstance(a, tarvel.Table) and isinstance(b, tarvel.Table):
        assert (a.step_warnings, a.step_warning) == (b.step_warnings, b.step_warning)
    for name in a:
        x, y = np.asarray(a[name]), np.asarray(b[name])
        assert x.dtype == y.dtype, name
        assert np.array_equal(bits(x) if x.dtype.kind == "f" else x,
                              bits(y) if y.dtype.kind == "f" else y), name


def test_rows_do_not_depend_on_jobs_or_lanes():
    one = tarvel.sweep(GRID, jobs=1, lanes=1, max_steps=5000)
    assert len(one["stopped"]) == 8 * len(tarvel.surfaces) * 3
    for jobs, lanes in ((3, 1), (None, 1), (1, None), (3, 5), (None, 16)):
        same(tarvel.sweep(GRID, jobs=jobs, lanes=lanes, max_steps=5000), one)


def test_table_is_tarvel_sweeps_csv(sweep_program):
    table = tarvel.sweep(GRID, jobs=2, max_steps=3000)
    status, out, _ = sweep_program("--grid", "desired_slip=0.05:0.40:0.05",
                                   "--grid", "surface=" + ",".join(tarvel.surfaces),
                                   "--grid", "initial_vehicle_speed=40,88,120",
                                   "--max-steps", "3000", "--jobs", "2")
    assert status == 0
    rows = list(csv.DictReader(io.StringIO(out)))
    assert list(table) == list(rows[0])
    text = {name: [row[name] for row in rows] for name in rows[0]}
    assert not table["stopped"].all() and table["stopped"].any()  # both kinds of row
    for name in ("desired_slip", "initial_vehicle_speed", "stopping_distance", "end_distance",
                 "peak_slip", "speed_rose"):
        cells = [float(value) if value else np.nan for value in text[name]]
        assert np.array_equal(bits(table[name]), bits(np.array(cells, dtype=np.float32))), name
    assert list(table["surface"]) == text["surface"]
    assert list(table["stopped"]) == [value == "true" for value in text["stopped"]]
    for name in ("stop_step", "wheel_lock_step"):
        assert list(table[name]) == [int(value or 0) for value in text[name]], name
    times = np.array([float(value) if value else np.nan for value in text["stop_time"]])
    assert np.array_equal(bits(table["stop_time"]), bits(times))


def test_to_pandas_is_missing_where_the_csv_is_empty(sweep_program):
    pd = pytest.importorskip("pandas")
    # a stop, two step caps and a cycle: steps, times and figures missing
    frame = tarvel.sweep({"desired_slip": [0.05, 0.2], "surface": ["dry", "ice"]}, max_steps=3000,
                         figures=True).to_pandas()
    status, out, _ = sweep_program("--grid", "desired_slip=0.05,0.2", "--grid", "surface=dry,ice",
                                   "--max-steps", "3000", "--figures")
    assert status == 0
    read = pd.read_csv(io.StringIO(out))
    assert list(frame.columns) == list(read.columns)
    for name in read.columns:
        assert frame[name].isna().tolist() == read[name].isna().tolist(), name
    for name in ("stop_step", "wheel_lock_step"):
        assert read[name].isna().any() and frame[name].dtype == "Int64", name
        assert frame[name].dropna().tolist() == read[name].dropna().astype(int).tolist(), name
    assert frame["stop_step"].mean() == 322  # the one stop's, not a mean with zeros


def test_a_row_is_the_models_stop():
    table = tarvel.sweep({"surface": ["wet"]}, desired_slip=0.1)
    model = tarvel.Model(surface="wet", desired_slip=0.1)
    assert table["stopped"][0]
    model.step(table["stop_step"][0])
    summary = model.summary()
    assert summary["vehicle_stop_step"] == table["stop_step"][0]
    assert bits(summary["stopping_distance"]) == bits(table["stopping_distance"][0])
    assert bits(summary["peak_slip"]) == bits(table["peak_slip"][0])
    assert summary["wheel_lock_step"] == (table["wheel_lock_step"][0] or None)
    assert bits(np.float64(summary["vehicle_stop_time"])) == bits(table["stop_time"][0])


def test_reference_figures_follow_when_asked_for():
    table = tarvel.sweep({"surface": ["dry", "ice"]}, integrator_step=0.002, max_steps=1000000,
                         figures=True)
    assert list(table) == ["surface"] + list(tarvel.sweep_units)
    assert list(table["outcome"]) == ["stopped", "stopped"]
    # the ABS beats the locked wheel on dry asphalt, not on ice
    assert table["abs_gain"][0] > 0.05 and table["abs_gain"][1] < 0
    assert (table["stopping_distance"] > table["ramp_limited"]).all()


def test_an_empty_grid_runs_the_base_scenario():
    table = tarvel.sweep({})
    assert list(table) == ["stopped", "stop_step", "stop_time", "stopping_distance", "end_distance",
                           "wheel_lock_step", "peak_slip", "outcome", "speed_rose", "cycle_speed"]
    assert list(table["stop_step"]) == [301] and list(table["wheel_lock_step"]) == [249]


def test_progress_and_its_errors():
    seen = []
    tarvel.sweep({"desired_slip": "0.1:0.3:0.1"}, progress=lambda done, total: seen.append((done, total)))
    assert seen and seen[-1] == (3, 3)

    def stop(done, total):
        raise RuntimeError("enough")
    with pytest.raises(RuntimeError, match="enough"):
        tarvel.sweep({"desired_slip": "0.1:0.2:0.001"}, inverse_mass=0, max_steps=200_000, jobs=1, progress=stop)


BAD_OPTIONS = [
    (dict(jobs=0), ValueError, "jobs: expected a whole number from 1 to 1024, got 0"),
    (dict(jobs=1.5), TypeError, "jobs: expected a whole number from 1 to 1024, got 1.5"),
    (dict(lanes=0), ValueError, "lanes: expected a whole number from 1 to 256, got 0"),
    (dict(lanes=True), TypeError, "lanes: expected a whole number from 1 to 256, got True"),
    (dict(max_steps=0), ValueError, "max_steps: expected a whole number from 1 to 100000000, got 0"),
    (dict(stop_speed=-1), ValueError, "stop_speed: expected a number of 0 or more, got -1"),
    (dict(stop_speed=1e39), ValueError, "stop_speed: 1e+39: out of the range of a single"),
    (dict(stop_speed="1"), TypeError, "stop_speed: expected a number, got '1'"),
    (dict(progress=3), TypeError, "progress: expected a function of (done, total), got 3"),
    (dict(jobs=np.bool_(True)), TypeError, f"jobs: expected a whole number from 1 to 1024, got {np.bool_(True)!r}"),
    (dict(max_time=0), ValueError, "max_time: expected a time above 0 in seconds, got 0"),
    (dict(desired_slip=10**5000), ValueError, "desired_slip: an integer of 16610 bits, out of the range of a single"),
    (dict(units="SI"), ValueError, "units: expected 'model' or 'si', got 'SI'"),
]


@pytest.mark.parametrize("arguments, error, message", BAD_OPTIONS)
def test_bad_options(arguments, error, message):
    with pytest.raises(error) as raised:
        tarvel.sweep({"desired_slip": [0.2]}, **arguments)
    assert str(raised.value) == message


@pytest.mark.parametrize("values", [[], (), np.array([])])
def test_an_axis_without_values_is_refused(values):
    with pytest.raises(ValueError) as raised:
        tarvel.sweep({"desired_slip": values})
    assert str(raised.value) == "grid: desired_slip: no values"


@pytest.mark.parametrize("grid, message", [
    ([("desired_slip", "0.1")], "grid: expected a dict of parameter names and values, got [('desired_slip', '0.1')]"),
    ({1: "0.1"}, "grid: expected parameter names as keys, got 1"),
    ({"desired_slip": 0.1}, "grid: desired_slip: expected FROM:TO:STEP, V1,V2,... or a list, got 0.1"),
    # bytes are no text, and their items no values
    ({"desired_slip": b"0.1"}, "grid: desired_slip: expected FROM:TO:STEP, V1,V2,... or a list, got b'0.1'"),
])
def test_bad_grid_types(grid, message):
    with pytest.raises(TypeError) as raised:
        tarvel.sweep(grid)
    assert str(raised.value) == message


def test_ctrl_c_stops_a_long_sweep():
    # 2001 scenarios that never stop, each to the step cap, on two threads:
    # no new one starts after Ctrl-C, and the running ones soon end; the
    # progress seen last shows the sweep was stopped part-way
    out = interrupted("seen = [0]\n"
                      "try:\n"
                      "    tarvel.sweep({'desired_slip': '0.1:0.2:0.00005'}, jobs=2, inverse_mass=0,\n"
                      "                 progress=lambda done, total: seen.append(done))\n"
                      "    print('ran to the end')\n"
                      "except KeyboardInterrupt:\n"
                      "    print('interrupted', seen[-1] < 2001)\n")
    assert out.splitlines() == ["interrupted True"]


def test_ctrl_c_stops_the_check_of_a_large_design():
    # 10^8 scenarios of two axes, each checked before the first runs: minutes on one thread
    out = interrupted("try:\n"
                      "    tarvel.sweep({'wheel_load': '1:9999:1', 'desired_slip': '0:1:0.0001'},\n"
                      "                 jobs=1, max_steps=1)\n"
                      "    print('ran to the end')\n"
                      "except KeyboardInterrupt:\n"
                      "    print('interrupted')\n")
    assert out.splitlines() == ["interrupted"]


@pytest.mark.skipif("LD_PRELOAD" in os.environ, reason="a sanitizer's runtime needs more address space")
def test_a_design_refused_takes_no_memory_for_its_table():
    # 10^8 scenarios, most of them refused: their table would be some 5 GB,
    # and only 512 MiB more address space are left to the interpreter
    code = ("import re, resource, tarvel\n"
            "size = int(re.search(r'VmSize:\\s+(\\d+)', open('/proc/self/status').read())[1]) * 1024\n"
            "limit = size + (512 << 20)\n"
            "resource.setrlimit(resource.RLIMIT_AS, (limit, limit))\n"
            "try:\n"
            "    tarvel.sweep({'initial_pressure': '0:99999999:1'}, jobs=1, max_steps=1)\n"
            "except ValueError as error:\n"
            "    print(error)\n")
    environment = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ("--grid initial_pressure=1501: initial_pressure: initial_pressure 1501 is "
                           "outside 0 to 1500 (pressure_min, pressure_max)\n")


SAMPLE = dict(sample=30, seed=2024, vary={"desired_slip": "uniform(0.05,0.4)",
                                          "surface": "choice(dry,wet,snow)",
                                          "wheel_load": "lognormal(6,0.1)"})


@pytest.mark.parametrize("design", [dict(grid=GRID), SAMPLE], ids=["grid", "sample"])
def test_shards_in_order_are_the_whole_table(design):
    whole = tarvel.sweep(**design, max_steps=2000, jobs=2)
    for parts in (1, 4, 200):  # 200: more parts than scenarios
        tables = [tarvel.sweep(**design, max_steps=2000, jobs=1 + k % 2, shard=(k, parts))
                  for k in range(1, parts + 1)]
        same({name: np.concatenate([t[name] for t in tables]) for name in whole}, whole)


def test_steps_the_model_cannot_integrate_are_said(sweep_program):
    # the model's step at slip targets where the wheel's explicit step is
    # unstable (dry asphalt), and 10 us, where its single states round the
    # increments away: as tarvel-sweep says it on standard error, as a
    # RuntimeWarning and on the table, the first by its index there
    grid = {"surface": ["default", "dry"], "integrator_step": [0.05, 0.00001]}
    with pytest.warns(RuntimeWarning) as said:
        table = tarvel.sweep(grid, max_steps=10)
    status, _, error = sweep_program("--grid", "surface=default,dry",
                                     "--grid", "integrator_step=0.05,0.00001", "--max-steps", "10")
    assert status == 0
    program = error.splitlines()[0].replace("tarvel-sweep: ", "").replace("in row 2", "at index 1")
    assert (table.step_warnings, table.step_warning) == (3, program)
    assert [str(warning.message) for warning in said] == [program]
    part = tarvel.sweep(grid, max_steps=10, shard=(2, 2))  # dry asphalt: both its rows
    assert part.step_warnings == 2
    assert part.step_warning.startswith("2 of 2 scenarios take a step the model cannot integrate, "
                                        "the first at index 0: integrator_step 0.05 s: below 58.0668")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        plain = tarvel.sweep({"surface": ["default"]}, max_steps=10)
        assert (plain.step_warnings, plain.step_warning) == (0, None)
        assert tarvel.Model().step_warning is None
    # the model stepped from Python, as tarvel-trace says it
    trace = os.environ.get("TARVEL_TRACE")
    if trace:
        said = subprocess.run([trace, "--set", "surface=dry", "--steps", "1"], check=True,
                              capture_output=True, text=True).stderr
        with pytest.warns(RuntimeWarning) as warned:
            model = tarvel.Model(surface="dry")
            tarvel.simulate(5, surface="dry")
        assert said == "tarvel-trace: " + model.step_warning + "\n"
        assert [str(warning.message) for warning in warned] == [model.step_warning] * 2


def test_a_sample_is_the_programs_and_reads_back(sweep_program):
    table = tarvel.sweep(**SAMPLE, max_steps=2000)
    status, out, _ = sweep_program("--sample", "30", "--seed", "2024",
                                   "--vary", "desired_slip=uniform(0.05,0.4)",
                                   "--vary", "surface=choice(dry,wet,snow)",
                                   "--vary", "wheel_load=lognormal(6,0.1)", "--max-steps", "2000")
    assert status == 0
    rows = list(csv.DictReader(io.StringIO(out)))
    assert list(table)[:3] == ["desired_slip", "surface", "wheel_load"]
    for name in ("desired_slip", "wheel_load"):
        assert np.array_equal(bits(table[name]),
                              bits(np.array([row[name] for row in rows], dtype=np.float32)))
        # each value printed is the single run, in its shortest form
        assert all(str(np.float32(row[name])) == row[name] for row in rows)
    assert list(table["surface"]) == [row["surface"] for row in rows]
    assert set(table["surface"]) == {"dry", "wet", "snow"}
    assert ((table["desired_slip"] >= 0.05) & (table["desired_slip"] <= 0.4)).all()
    # another seed, another sample
    other = tarvel.sweep(**dict(SAMPLE, seed=2025), max_steps=2000)
    assert not np.array_equal(bits(other["desired_slip"]), bits(table["desired_slip"]))


def test_quantiles_are_the_programs(sweep_program):
    import json
    table = tarvel.sweep(**SAMPLE, max_steps=3000, stop_speed=15)
    status, _, error = sweep_program("--sample", "30", "--seed", "2024",
                                     "--vary", "desired_slip=uniform(0.05,0.4)",
                                     "--vary", "surface=choice(dry,wet,snow)",
                                     "--vary", "wheel_load=lognormal(6,0.1)", "--max-steps", "3000",
                                     "--stop-speed", "15", "--quantiles=json")
    assert status == 0
    # on a line of its own, after the remarks (on the steps the model cannot integrate)
    program = json.loads(error.splitlines()[-1])
    figures = tarvel.quantiles(table)
    assert figures == program and figures["stopped"] > 20
    for name in ("stopping_distance", "stop_time"):
        assert figures[name].keys() == program[name].keys()
        for key, value in program[name].items():
            # the float the program's text reads as: a distance's shortest
            # text, not the single widened
            assert type(figures[name][key]) is float
            assert bits(np.float64(figures[name][key])) == bits(np.float64(value)), (name, key)
        # and each percentile is a row's value
        for key in ("p5", "p50", "p95", "p99"):
            assert (table[name] == figures[name][key]).any(), (name, key)
    # a table of one's own, of lists, gives the same
    assert tarvel.quantiles({name: list(column) for name, column in table.items()}) == figures
    none = tarvel.quantiles(tarvel.sweep({}, max_steps=10))
    assert none == {"scenarios": 1, "stopped": 0, "stopping_distance": None, "stop_time": None}


def test_a_sample_out_of_range_is_refused_or_drawn_again():
    design = dict(sample=200, vary={"desired_slip": "normal(0.2,0.2)"}, max_steps=1)
    with pytest.raises(ValueError, match="must be within 0 to 1"):
        tarvel.sweep(**design)
    slip = tarvel.sweep(**design, redraw=True)["desired_slip"]
    assert len(slip) == 200 and ((slip >= 0) & (slip <= 1)).all()


@pytest.mark.parametrize("arguments, error, message", [
    (dict(shard=(0, 3)), ValueError, "shard: expected a whole number from 1 to 3, got 0"),
    (dict(shard=[1, 3]), TypeError, "shard: expected (k, n), whole numbers with 1 <= k <= n <= 1000000, got [1, 3]"),
    (dict(vary={"wheel_load": "normal(1,2)"}), ValueError, "vary, seed and redraw need sample"),
    (dict(sample=3), TypeError, "vary: expected a dict of parameter names and distributions, got None"),
    (dict(sample=3, seed=-1, vary={"wheel_load": "normal(1,2)"}), ValueError,
     "seed: expected a whole number from 0 to 2**64 - 1, got -1"),
    (dict(sample=3, seed=np.bool_(True), vary={"wheel_load": "normal(1,2)"}), TypeError,
     f"seed: expected a whole number from 0 to 2**64 - 1, got {np.bool_(True)!r}"),
])
def test_bad_shards_and_samples(arguments, error, message):
    with pytest.raises(error) as raised:
        tarvel.sweep({}, **arguments)
    assert str(raised.value) == message


def test_a_dask_cluster_gives_the_local_table():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        for design in (dict(grid=GRID), SAMPLE):
            seen = []
            table = tarvel.sweep(**design, max_steps=2000, client=client,
                                 progress=lambda done, total: seen.append((done, total)))
            same(table, tarvel.sweep(**design, max_steps=2000))
            assert seen[-1][0] == seen[-1][1] == len(table["stopped"])
        with pytest.raises(ValueError, match="must be above 0"):  # checked here, before any shard
            tarvel.sweep({"wheel_radius": [1, -1]}, client=client)


def test_a_cluster_sweep_refuses_what_a_local_one_does_before_anything_runs(monkeypatch):
    distributed = pytest.importorskip("distributed")
    with pytest.raises(TypeError) as raised:
        tarvel.sweep(GRID, client=object())
    assert str(raised.value).startswith("client: expected a dask.distributed Client, got <object object")

    def sent(*arguments):
        raise AssertionError("a shard was sent out")
    monkeypatch.setattr(tarvel, "_sweep_part", sent)
    # the workers in this process, which would take the shard function patched here
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        for arguments, error, message in BAD_OPTIONS:
            with pytest.raises(error) as raised:
                tarvel.sweep({"desired_slip": [0.2]}, client=client, **arguments)
            assert str(raised.value) == message
    with pytest.raises(ValueError) as raised:
        tarvel.sweep(GRID, client=client)
    assert str(raised.value) == "client: the client is closed"


def test_a_long_list_of_names_is_read_in_one_pass():
    # each name was checked with a copy of the whole list: 10^5 of them took 16 s
    names = ["dry", "wet"] * 50_000
    table = tarvel.sweep({"surface": names}, max_steps=1)
    assert table["surface"].tolist() == names
    drawn = tarvel.sweep(sample=10, vary={"integrator_limits": "choice(" + ",".join(["state"] * 100_000) + ")"},
                         max_steps=1)
    assert drawn["integrator_limits"].tolist() == ["state"] * 10
    with pytest.raises(ValueError) as raised:
        tarvel.sweep({"surface": names + ["dyr"]}, max_steps=1)
    assert str(raised.value).endswith(",dyr: surface: unknown surface 'dyr'; known: " + " ".join(sorted(tarvel.surfaces)))


def test_grid_values_are_counted_as_they_are_read():
    # an endless iterable is refused at the programs' limit, soon and in
    # little memory; a fresh interpreter, as the old reader grew for ever
    code = ("import itertools, tarvel\n"
            "for values in (itertools.count(1), range(1, 10**7)):\n"
            "    try:\n"
            "        tarvel.sweep({'wheel_load': values})\n"
            "    except ValueError as error:\n"
            "        print(error)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["grid: wheel_load: more than 1000000 values"] * 2


def test_ctrl_c_stops_reading_a_grid():
    # values from an iterator of C code, which never looks at Ctrl-C itself,
    # each taking some microseconds: a million would take half a minute
    out = interrupted("import itertools\n"
                      "try:\n"
                      "    tarvel.sweep({'wheel_load': map(len, map(str, itertools.repeat(10**1000)))})\n"
                      "    print('ran to the end')\n"
                      "except KeyboardInterrupt:\n"
                      "    print('interrupted')\n"
                      "except ValueError as error:\n"
                      "    print(error)\n")
    assert out.splitlines() == ["interrupted"]


def test_a_run_that_leaves_the_models_range_has_no_figures():
    # the vehicle speed turns NaN at step 6, kept above 0 by its lower limit
    table = tarvel.sweep({"inverse_mass": [-0.02, -3e38]}, vehicle_speed_min=1, max_steps=50)
    assert list(table["stopped"]) == [False, False]
    # no stop, no stopping distance; the distance at the cap, or before the
    # model left its range
    assert np.isnan(table["stopping_distance"]).all()
    assert list(table["end_distance"]) == [np.float32(216.87083), np.float32(17.65)]
    assert np.isnan(table["peak_slip"][1])


@pytest.mark.parametrize("design, arguments", [
    # in SI units: the grid, the stop speed and the reference figures
    (dict(grid={"initial_vehicle_speed": "12.192:36.576:12.192", "surface": ["dry", "ice"]},
          stop_speed=4.572, figures=True, units="si", max_steps=20000),
     ["--grid", "initial_vehicle_speed=12.192:36.576:12.192", "--grid", "surface=dry,ice",
      "--stop-speed", "4.572", "--figures", "--units", "si", "--max-steps", "20000"]),
    # drawn in SI units
    (dict(sample=20, seed=3, vary={"wheel_radius": "uniform(0.25,0.4)",
                                   "initial_vehicle_speed": "choice(12.192,26.8224)"},
          units="si", max_steps=5000),
     ["--sample", "20", "--seed", "3", "--vary", "wheel_radius=uniform(0.25,0.4)",
      "--vary", "initial_vehicle_speed=choice(12.192,26.8224)", "--units", "si",
      "--max-steps", "5000"]),
    # each scenario's step cap its own share of max_time, and max_steps
    (dict(grid={"integrator_step": [0.04, 0.05, 0.1]}, max_time=10, max_steps=150),
     ["--grid", "integrator_step=0.04,0.05,0.1", "--max-time", "10", "--max-steps", "150"]),
], ids=["si-grid", "si-sample", "max-time"])
def test_table_is_the_programs_in_its_units(sweep_program, design, arguments):
    table = tarvel.sweep(**design)
    status, out, _ = sweep_program(*arguments)
    assert status == 0
    header, *rows = out.splitlines()
    cells = list(zip(*(row.split(",") for row in rows)))
    # the CSV names each column's unit in SI units; the table keeps the names
    assert len(header.split(",")) == len(table)
    for name, written, column in zip(table, header.split(","), cells):
        assert written.startswith(name)
        values = table[name]
        if values.dtype.kind == "f":
            read = np.array([float(c) if c else np.nan for c in column], dtype=values.dtype)
            assert np.array_equal(bits(values), bits(read)), name
        elif values.dtype.kind == "b":
            assert list(values) == [c == "true" for c in column], name
        elif values.dtype.kind == "i":
            assert list(values) == [int(c or 0) for c in column], name
        else:
            assert list(values) == list(column), name
    if design.get("units") == "si":
        assert "initial_vehicle_speed_m_s," in header and ",stopping_distance_m," in header
    if "max_time" in design:
        assert list(table["outcome"]) == ["cap"] * 3


@pytest.mark.parametrize("arguments, error, message", [
    (dict(units="SI"), ValueError, "units: expected 'model' or 'si', got 'SI'"),
    (dict(max_time=0), ValueError, "max_time: expected a time above 0 in seconds, got 0"),
    (dict(max_time="1"), TypeError, "max_time: expected a number, got '1'"),
    (dict(units="si", stop_speed=3e38), ValueError,
     "stop_speed: 3e+38 m/s: inf ft/s in the model's units, out of the range of a single"),
    (dict(units="si", initial_vehicle_speed=-5), ValueError,
     "initial_vehicle_speed=-5: initial_vehicle_speed: -5: must not be negative"),
])
def test_bad_units_and_caps(arguments, error, message):
    with pytest.raises(error) as raised:
        tarvel.sweep({"desired_slip": [0.2]}, **arguments)
    assert str(raised.value) == message


def test_si_values_run_as_the_model_units_values():
    # a design given in SI units runs the scenarios of the same design given in
    # the model's: the values that convert to the same singles
    si = tarvel.sweep({"initial_vehicle_speed": [12.192, 26.8224], "wheel_radius": "0.3048:0.6096:0.3048"},
                      units="si", max_steps=3000)
    model = tarvel.sweep({"initial_vehicle_speed": [40, 88], "wheel_radius": "1:2:1"}, max_steps=3000)
    assert list(si["initial_vehicle_speed"]) == [np.float32(12.192)] * 2 + [np.float32(26.8224)] * 2
    assert list(si["stop_step"]) == list(model["stop_step"]) and si["stopped"].any()
    assert np.array_equal(bits(si["end_distance"]),
                          bits((model["end_distance"].astype(np.float64) * 0.3048).astype(np.float32)))
