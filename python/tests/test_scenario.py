import pathlib
import subprocess
import sys

import numpy as np
import pytest

import tarvel
from conftest import bits

SCENARIO = """name = "wet road, low slip target"
surface = "wet"
desired_slip = 0.15
initial_vehicle_speed = 100
"""


@pytest.fixture
def scenario_file(tmp_path):
    path = tmp_path / "wet.toml"
    path.write_text(SCENARIO)
    return path


def columns_equal(a, b):
    assert list(a) == list(b)
    for name in a:
        assert np.array_equal(bits(a[name]) if a[name].dtype.kind == "f" else a[name],
                              bits(b[name]) if b[name].dtype.kind == "f" else b[name]), name


def test_default_scenario_is_the_model():
    columns_equal(tarvel.simulate(500, scenario=None), tarvel.simulate(500))
    defaults = tarvel.Model().scenario.parameters
    assert list(defaults) == list(tarvel.parameters)
    assert bits(defaults["desired_slip"]) == bits(np.float32(0.2))
    assert bits(defaults["initial_wheel_speed"]) == bits(np.float32(70.4))


def test_load_scenario(scenario_file):
    scenario = tarvel.load_scenario(scenario_file)
    assert (scenario.name, scenario.surface) == ("wet road, low slip target", "wet")
    p = scenario.parameters
    assert bits(p["desired_slip"]) == bits(np.float32(0.15))
    # the wheel starts rolling: 100 x 0.8 in single precision
    assert bits(p["initial_wheel_speed"]) == bits(np.float32(100) * np.float32(0.8))
    friction = scenario.friction
    assert friction["slip"].dtype == friction["coefficient"].dtype == np.float32
    assert len(friction["slip"]) == len(friction["coefficient"]) > 1
    assert tarvel.load_scenario(str(scenario_file), desired_slip=0.3).parameters["desired_slip"] == np.float32(0.3)


def test_a_file_the_same_as_its_settings(scenario_file):
    # a path, a loaded scenario and keyword settings give the same run
    by_settings = tarvel.simulate(800, surface="wet", desired_slip=0.15, initial_vehicle_speed=100)
    columns_equal(tarvel.simulate(800, scenario=scenario_file), by_settings)
    columns_equal(tarvel.simulate(800, scenario=tarvel.load_scenario(scenario_file)), by_settings)
    model = tarvel.Model(scenario=scenario_file)
    model.step(800)
    for name in tarvel.columns[2:]:
        assert bits(getattr(model, name)) == bits(by_settings[name][-1]), name


def test_settings_apply_after_the_file(scenario_file):
    run = tarvel.simulate(400, scenario=scenario_file, desired_slip=0.25)
    columns_equal(run, tarvel.simulate(400, surface="wet", desired_slip=0.25, initial_vehicle_speed=100))


@pytest.mark.parametrize("value", [0.15, np.float32(0.15), np.float64(0.15)])
def test_a_number_is_the_single_nearest_its_decimal(value):
    # as --set desired_slip=0.15 reads it
    assert bits(tarvel.Model(desired_slip=value).scenario.parameters["desired_slip"]) == bits(np.float32(0.15))


@pytest.mark.parametrize("step, decimal", [("0.01", lambda k: f"{k}e-2"),
                                           ("0.0123457", lambda k: f"{k * 123457}e-7"),
                                           ("1e-30", lambda k: f"{k}e-30")])
def test_time_is_the_exact_decimal_of_the_step(step, decimal):
    # (step - 1) x integrator_step exactly, then rounded once to a double
    run = tarvel.simulate(300, integrator_step=float(step))
    expected = np.array([float(decimal(k)) for k in range(300)])
    assert np.array_equal(bits(run["time"]), bits(expected))


def test_messages_are_the_programs(sweep_program, tmp_path):
    unknown = tmp_path / "unknown.toml"
    unknown.write_text('surface = "dry"\nspeed = 3\n')
    wrong_type = tmp_path / "wrong.toml"
    wrong_type.write_text('desired_slip = "high"\n')
    missing = tmp_path / "missing.toml"
    cases = [
        (lambda: tarvel.simulate(10, foo=1), ["--set", "foo=1"]),
        (lambda: tarvel.simulate(10, desred_slip=0.2), ["--set", "desred_slip=0.2"]),
        (lambda: tarvel.sweep(sample=2, vary={"desird_slip": "uniform(0.1,0.2)"}),
         ["--sample", "2", "--vary", "desird_slip=uniform(0.1,0.2)"]),
        (lambda: tarvel.simulate(10, desired_slip=float("nan")), ["--set", "desired_slip=nan"]),
        (lambda: tarvel.Model(surface="mud"), ["--set", "surface=mud"]),
        (lambda: tarvel.Model(wheel_radius=0), ["--set", "wheel_radius=0"]),
        (lambda: tarvel.simulate(10, vehicle_speed_max=50), ["--set", "vehicle_speed_max=50"]),
        (lambda: tarvel.load_scenario(unknown), ["--scenario", str(unknown)]),
        (lambda: tarvel.load_scenario(wrong_type), ["--scenario", str(wrong_type)]),
        (lambda: tarvel.load_scenario(missing), ["--scenario", str(missing)]),
        (lambda: tarvel.sweep({"foo": "1,2"}), ["--grid", "foo=1,2"]),
        (lambda: tarvel.sweep({"foo": [1, 2]}), ["--grid", "foo=1,2"]),
        (lambda: tarvel.sweep({"Surface": ["dry"]}), ["--grid", "Surface=dry"]),
        (lambda: tarvel.sweep({"name": ["a", "b"]}), ["--grid", "name=a,b"]),
        (lambda: tarvel.sweep({"foo": []}), ["--grid", "foo="]),
        (lambda: tarvel.sweep({"desired_slip": "0.1:0.3"}), ["--grid", "desired_slip=0.1:0.3"]),
        (lambda: tarvel.sweep({"desired_slip": "0.3:0.1:0.1"}), ["--grid", "desired_slip=0.3:0.1:0.1"]),
        (lambda: tarvel.sweep({"surface": ["dry", "mud"]}), ["--grid", "surface=dry,mud"]),
        (lambda: tarvel.sweep({"wheel_radius": [1, 0]}), ["--grid", "wheel_radius=1,0"]),
        (lambda: tarvel.sweep({"desired_slip": "0:1:0.000000001"}), ["--grid", "desired_slip=0:1:0.000000001"]),
    ]
    for call, arguments in cases:
        status, _, error = sweep_program(*arguments)
        assert status == 2, arguments
        with pytest.raises(ValueError) as raised:
            call()
        # a keyword is named as it was written in Python, not as --set
        assert f"tarvel-sweep: {raised.value}\n" == error.replace(": --set ", ": ", 1)
    with pytest.raises(ValueError, match=r"desred_slip: unknown parameter; did you mean desired_slip\?$"):
        tarvel.Model(desred_slip=0.2)


@pytest.mark.parametrize("call, message", [
    (lambda: tarvel.simulate(10, desired_slip="0.1"), "desired_slip: expected a number, got '0.1'"),
    (lambda: tarvel.simulate(10, desired_slip=True), "desired_slip: expected a number, got True"),
    (lambda: tarvel.simulate(10, desired_slip=[0.1]), "desired_slip: expected a number, got [0.1]"),
    (lambda: tarvel.simulate(10, surface=3), "surface: expected a string, got 3"),
    (lambda: tarvel.simulate(10, scenario=3), "scenario: expected a file name or a tarvel.Scenario, got 3"),
    (lambda: tarvel.load_scenario(None), "path: expected a file name, got None"),
])
def test_wrong_types(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize("value", [np.bool_(True), np.array(True), np.array("0.1"), np.array(b"0.1"),
                                   np.complex64(0.1 + 1j), np.array(0.1 + 1j), np.array([0.1]),
                                   np.array(0.1, dtype=object)])
def test_numpy_values_that_are_not_one_number(value):
    # each offers __float__: True would be read as 1, '0.1' as 0.1, 0.1+1j as 0.1
    with pytest.raises(TypeError) as raised:
        tarvel.Model(desired_slip=value)
    assert str(raised.value) == f"desired_slip: expected a number, got {value!r}"


@pytest.mark.parametrize("value", [np.array(0.15), np.float64(0.15), np.float32(0.15)])
def test_a_number_is_read_by_its_value(value):
    # a 0-d array offers __index__ and refuses it; its value is still a number
    assert bits(tarvel.Model(desired_slip=value).scenario.parameters["desired_slip"]) == bits(np.float32(0.15))


def test_a_float_is_read_by_value_not_by_its_repr():
    class Lying(float):
        def __repr__(self):
            return "0.3"
    assert bits(tarvel.Model(desired_slip=Lying(0.15)).scenario.parameters["desired_slip"]) == \
        bits(np.float32(0.15))


@pytest.mark.parametrize("call, error, message", [
    (lambda: tarvel.Model(name="\udcff"), ValueError, "name: not text UTF-8 can hold"),
    (lambda: tarvel.Model(surface="\udcff"), ValueError, "surface: not text UTF-8 can hold"),
    (lambda: tarvel.simulate(3, **{"\udcff": 1}), ValueError, "keyword: not text UTF-8 can hold"),
    (lambda: tarvel.Model(desired_slip=np.array([0.1, 0.2])), TypeError,
     "desired_slip: expected a number, got array([0.1, 0.2])"),
    (lambda: tarvel.sweep({"surface": ["dry,wet"]}), ValueError,
     "surface: expected one surface's name, got 'dry,wet'"),
])
def test_text_and_numbers_that_are_not_what_they_seem(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(message)


def test_hostile_files_are_refused_as_the_programs_refuse_them(tmp_path):
    # in a fresh interpreter, on a thread of 1 MiB: a crash there fails the test
    deep = tmp_path / "deep.toml"
    deep.write_text("a" + ".a" * 300000 + "=1\n")
    odd = tmp_path / "odd.toml"
    odd.write_bytes(b"desired_slip\xc2\xa1= 0.1\n")
    code = ("import sys, threading, tarvel\n"
            "threading.stack_size(1 << 20)\n"
            "def load(path):\n"
            "    try:\n"
            "        tarvel.load_scenario(path)\n"
            "    except ValueError as error:\n"
            "        print(error)\n"
            "for path in sys.argv[1:]:\n"
            "    thread = threading.Thread(target=load, args=(path,))\n"
            "    thread.start()\n"
            "    thread.join()\n")
    done = subprocess.run([sys.executable, "-c", code, str(deep), str(odd)], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        f"{deep}:1:65: keys, tables and arrays nested more than 32 deep",
        f"{odd}:1:13: a key takes letters, digits, '_' and '-', or quotes"]
