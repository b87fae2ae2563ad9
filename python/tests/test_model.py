import threading
import time

import numpy as np
import pytest

import tarvel
from conftest import bits, interrupted

PORTS = tarvel.columns[2:]


def test_ports_after_each_step_are_the_runs_rows():
    run = tarvel.simulate(600)
    model = tarvel.Model()
    assert model.steps == 0 and model.time is None
    seen = {name: [] for name in PORTS}
    times = []
    for _ in range(600):
        model.step()
        times.append(model.time)
        for name in PORTS:
            value = getattr(model, name)
            assert type(value) is np.float32
            seen[name].append(value)
    assert model.steps == 600
    assert np.array_equal(bits(np.array(times)), bits(run["time"]))
    for name in PORTS:
        assert np.array_equal(bits(np.array(seen[name], dtype=np.float32)), bits(run[name])), name


def test_steps_in_chunks_reach_the_same_state():
    run = tarvel.simulate(1000)
    model = tarvel.Model()
    for n in (1, 248, 51, 700):
        model.step(n)
    assert model.steps == 1000
    for name in PORTS:
        assert bits(getattr(model, name)) == bits(run[name][-1]), name


def test_summary_against_the_run():
    run = tarvel.simulate(2000)
    stop = int(np.argmax(run["vehicle_speed"] == 0))  # index of the stop's row
    model = tarvel.Model()
    model.step(2000)
    summary = model.summary()
    assert summary == {
        "steps": 2000,
        "stopped": True,
        "vehicle_stop_step": stop + 1,
        "vehicle_stop_time": run["time"][stop],
        "stopping_distance": run["distance"][stop],
        "end_distance": run["distance"][stop],
        "wheel_lock_step": int(np.argmax(run["wheel_speed"] == 0)) + 1,
        "peak_slip": run["slip"][: stop + 1].max(),
        "out_of_range_step": None,
        "outcome": "stopped",
        "speed_rose": None,
        "speed_rose_step": None,
        "cycle_step": None,
        "cycle_speed": None,
    }
    assert (summary["wheel_lock_step"], summary["vehicle_stop_step"]) == (249, 301)
    assert type(summary["stopping_distance"]) is np.float32


def test_summary_before_the_stop():
    model = tarvel.Model()
    model.step(100)
    summary = model.summary()
    assert summary["steps"] == 100 and not summary["stopped"]
    assert summary["vehicle_stop_step"] is None and summary["vehicle_stop_time"] is None
    assert summary["wheel_lock_step"] is None
    assert np.isnan(summary["stopping_distance"])
    assert bits(summary["end_distance"]) == bits(model.distance)


def test_summary_of_a_run_that_leaves_the_models_range():
    # the wheel speed turns NaN at step 5: the figures are those before it
    model = tarvel.Model(inverse_inertia=3e38)
    model.step(10)
    summary = model.summary()
    assert summary["out_of_range_step"] == 5 and not summary["stopped"]
    assert np.isnan(summary["stopping_distance"])
    assert bits(summary["end_distance"]) == bits(np.float32(17.6))


@pytest.mark.parametrize("n, error", [
    (0, ValueError), (-1, ValueError), (100_000_001, ValueError),
    (1.0, TypeError), ("2", TypeError), (False, TypeError),
])
def test_bad_step_counts(n, error):
    model = tarvel.Model()
    with pytest.raises(error) as raised:
        model.step(n)
    assert str(raised.value) == f"n: expected a whole number from 1 to 100000000, got {n!r}"
    assert model.steps == 0


def test_ctrl_c_keeps_the_steps_made():
    out = interrupted("model = tarvel.Model()\n"
                      "try:\n"
                      "    model.step(100_000_000)\n"
                      "except KeyboardInterrupt:\n"
                      "    print(0 < model.steps < 100_000_000, model.steps == model.summary()['steps'])\n")
    assert out.splitlines() == ["True True"]


def test_one_thread_at_a_time():
    # while one thread steps the model, the others are refused, not let in
    model = tarvel.Model()
    worker = threading.Thread(target=model.step, args=(5_000_000,))
    worker.start()
    refused = []
    while worker.is_alive() and not refused:
        try:
            model.steps
        except RuntimeError as error:
            refused.append(str(error))
            with pytest.raises(RuntimeError):
                model.step()
            with pytest.raises(RuntimeError):
                model.wheel_speed
        time.sleep(0.001)
    worker.join()
    assert refused == ["the model is stepping in another thread"]
    assert model.steps == 5_000_000 and model.summary()["steps"] == 5_000_000


def test_a_model_in_si_units_is_the_runs_in_them():
    # settings, ports and summary in SI units, as simulate and tarvel-trace
    # --units si give them; each length and speed converted once from the
    # model's single (a stop, and a cycle with a rise of the speed)
    for settings in (dict(initial_vehicle_speed=26.8224),
                     dict(surface="dry", desired_slip=0.2, initial_vehicle_speed=26.8224)):
        run = tarvel.simulate(20000, units="si", **settings)
        model = tarvel.Model(units="si", **settings)
        model.step(20000)
        for name in PORTS:
            assert bits(getattr(model, name)) == bits(run[name][-1]), name
        inModel = tarvel.Model(**dict(settings, initial_vehicle_speed=88))
        inModel.step(20000)
        summary, expected = model.summary(), inModel.summary()
        for name in ("stopping_distance", "end_distance", "speed_rose", "cycle_speed"):
            if expected[name] is None or np.isnan(expected[name]):
                assert summary[name] is None or np.isnan(summary[name]), name
            else:
                assert bits(summary[name]) == bits(np.float32(np.float64(expected[name]) * 0.3048)), name
            expected.pop(name), summary.pop(name)
        assert summary == expected
    assert tarvel.Model(units="si", initial_vehicle_speed=26.8224).summary()["outcome"] == "cap"
    with pytest.raises(ValueError, match="units: expected 'model' or 'si', got 'SI'"):
        tarvel.Model(units="SI")
