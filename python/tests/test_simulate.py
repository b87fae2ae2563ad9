import sys
import threading
import time

import numpy as np
import pytest

import tarvel
from conftest import DATA, bits, interrupted


def test_wheel_speed_is_tarvel_output():
    lines = (DATA / "tarvel_first_400_lines.txt").read_text().splitlines()
    run = tarvel.simulate()
    assert ["%f" % value for value in run["wheel_speed"]] == lines


def test_every_column_has_tarvel_trace_bits(trace_csv):
    # through the stop and beyond it, where the model leaves its range
    header, text = trace_csv(2000)
    run = tarvel.simulate(2000)
    assert list(run) == list(tarvel.columns)
    # the CSV leaves out the wheel load where it does not move
    assert header == [name for name in run if name != "wheel_load"]
    assert np.array_equal(run["step"], np.array(text[0], dtype=np.int64))
    assert np.array_equal(bits(run["time"]), bits(np.array(text[1], dtype=np.float64)))
    for name, column in zip(header[2:], text[2:]):
        assert run[name].dtype == np.float32
        assert np.array_equal(bits(run[name]), bits(np.array(column, dtype=np.float32))), name


def test_to_pandas_keeps_columns_and_bits():
    pd = pytest.importorskip("pandas")
    run = tarvel.simulate(500)
    frame = run.to_pandas()
    assert isinstance(frame, pd.DataFrame)
    assert list(frame.columns) == list(tarvel.columns) and len(frame) == 500
    for name in tarvel.columns:
        assert frame[name].dtype == run[name].dtype
        assert np.array_equal(bits(frame[name].to_numpy()), bits(run[name])), name


@pytest.mark.parametrize("steps, error", [
    (0, ValueError), (-3, ValueError), (100_000_001, ValueError), (10**30, ValueError),
    (2.5, TypeError), ("400", TypeError), (True, TypeError), (None, TypeError),
    # numpy's bool and an array of one number offer __index__ too
    (np.bool_(True), TypeError), (np.array([3]), TypeError),
])
def test_bad_steps(steps, error):
    with pytest.raises(error) as raised:
        tarvel.simulate(steps)
    assert str(raised.value) == f"steps: expected a whole number from 1 to 100000000, got {steps!r}"


def test_any_integer_is_a_step_count():
    assert len(tarvel.simulate(np.int16(7))["step"]) == 7
    assert len(tarvel.simulate(steps=1)["step"]) == 1


def test_runs_with_the_interpreter_released():
    # Python never hands the interpreter over on its own within this test
    # (a long switch interval): a tick counted during the run means the run
    # let it go
    ticks, during = [0], []
    def work():
        before = ticks[0]
        tarvel.simulate(5_000_000)
        during.append(ticks[0] - before)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        while worker.is_alive():
            time.sleep(0.001)
            ticks[0] += 1
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert during[0] > 0


def test_ctrl_c_stops_a_long_run():
    # the run in full takes longer than the wait for its end, even optimised
    out = interrupted("try:\n"
                      "    tarvel.simulate(100_000_000)\n"
                      "    print('ran to the end')\n"
                      "except KeyboardInterrupt:\n"
                      "    print('interrupted')\n")
    assert out.splitlines() == ["interrupted"]


def test_si_units_convert_each_port_once():
    model, si = tarvel.simulate(300), tarvel.simulate(300, units="si")
    assert (si["wheel_speed"] == model["wheel_speed"]).all() and (si["slip"] == model["slip"]).all()
    assert (si["distance"] == (model["distance"].astype(np.float64) * 0.3048).astype(np.float32)).all()
    with pytest.raises(ValueError):
        tarvel.simulate(3, units="imperial")


def test_every_kth_row_as_the_full_run():
    full, every = tarvel.simulate(400), tarvel.simulate(400, every=7)
    for name in tarvel.columns:
        assert (bits(every[name]) == bits(full[name][::7])).all(), name


def test_si_in_as_well_as_out(tmp_path):
    # the model's own run given in SI units: the same bits as tarvel-trace --units si
    si = tarvel.simulate(400, units="si", initial_vehicle_speed=26.8224)
    own = tarvel.simulate(400, units="si")
    for name in tarvel.columns:
        assert np.array_equal(bits(si[name]), bits(own[name])), name
    # a file in SI units, then settings in the model's: the model's own car
    path = tmp_path / "car.toml"
    path.write_text('units = "si"\ninitial_vehicle_speed = 26.8224\nmass = 729.6951468603\n')
    scenario = tarvel.load_scenario(path, desired_slip=0.2)
    model = tarvel.Model(scenario)
    model.step(400)
    assert bits(model.summary()["stopping_distance"]) == bits(np.float32(743.4875))
