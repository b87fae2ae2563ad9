"""The anti-lock braking quarter-car model, bit-exact: runs as numpy arrays
with the columns of tarvel-trace's CSV, the model stepped from Python,
scenarios and sweeps.

The values are in the model's units, a coherent US customary set (feet,
seconds, slugs, pounds-force; angles in radians): ``column_units``,
``parameter_units`` and ``sweep_units`` give each name's unit and meaning.
With ``units="si"`` simulate, sweep, Model and load_scenario take their
numbers in SI units (m, m/s, kg, kg m^2, N, N m; seconds and radians as
they are) and give them in SI units, as the programs' ``--units si`` do.
"""
from __future__ import annotations

import os
import warnings
from typing import Any, Callable, Dict, Iterable, Mapping, Optional, Tuple, Union

from . import _core
from ._core import (Model, Scenario, __version__, column_units, columns, load_scenario,
                    parameter_units, parameters, surfaces, sweep_units)

__all__ = ["Model", "Scenario", "Table", "__version__", "column_units", "columns",
           "load_scenario", "parameter_units", "parameters", "quantiles", "simulate", "surfaces",
           "sweep", "sweep_units"]

# a scenario as the functions take it: None for the model's own, a file, or load_scenario's
ScenarioLike = Union[None, str, "os.PathLike[str]", Scenario]
# a grid's values: "FROM:TO:STEP", "V1,V2,..." or the values themselves
GridValues = Union[str, Iterable[Any]]


class Table(dict):
    """Columns as numpy arrays, in column order. A sweep's table also says how
    many of its scenarios take a step the model cannot integrate
    (step_warnings), and why for the first (step_warning, as the warning
    given then says it; None for none), as tarvel-sweep does on standard
    error."""

    step_warnings = 0
    step_warning = None

    def to_pandas(self) -> Any:
        """The columns as a pandas DataFrame, missing where tarvel-sweep's CSV
        is empty: a sweep's steps (stop_step, wheel_lock_step), 0 in their
        arrays where there was none, as pandas' nullable Int64 with <NA>
        there; the times and values are NaN there already."""
        try:
            import pandas
        except ImportError as missing:
            raise ImportError("to_pandas needs pandas (Debian package python3-pandas)") from missing
        columns = dict(self)
        for name in _core.sweep_step_columns:
            if name in columns:
                steps = columns[name]
                columns[name] = pandas.arrays.IntegerArray(steps.copy(), steps == 0)
        return pandas.DataFrame(columns)


def simulate(steps: int = 400, scenario: ScenarioLike = None, units: str = "model",
             every: int = 1, **settings: Any) -> Table:
    """Runs the model from the start of a scenario (None for the model's own, a
    file name or a tarvel.Scenario; settings NAME=VALUE after it) for steps
    steps (1 to 100000000) and returns the traced signals keyed by the CSV's
    column names: step (int64), time in seconds (float64) and the ports
    (float32), the same bits as tarvel-trace. units="si" takes the settings'
    numbers in SI units (m, m/s, kg, N, N m) and gives the ports in them, as
    tarvel-trace --units si does (a scenario file's numbers are in the units
    it names); every=k keeps the rows of steps 1, 1 + k, 1 + 2k, ... only."""
    return Table(_core.simulate(steps, scenario, units, every, **settings))


def sweep(grid: Optional[Mapping[str, GridValues]] = None, jobs: Optional[int] = None, *,
          lanes: Optional[int] = None, scenario: ScenarioLike = None,
          max_time: Optional[float] = None, max_steps: Optional[int] = None,
          stop_speed: float = 0, figures: bool = False,
          progress: Optional[Callable[[int, int], Any]] = None,
          shard: Optional[Tuple[int, int]] = None, sample: Optional[int] = None,
          seed: Optional[int] = None, vary: Optional[Mapping[str, str]] = None,
          redraw: bool = False, units: str = "model", client: Any = None,
          **settings: Any) -> Table:
    """Runs every scenario of a grid ({name: 'FROM:TO:STEP' or 'V1,V2,...' or
    values}, the first varying slowest), or of a sample of sample scenarios
    drawn from vary ({name: 'normal(MU,SIGMA)', 'uniform(A,B)',
    'lognormal(MU,SIGMA)' or 'choice(V1,V2,...)'}) with seed (redraw: draw
    again what the checks refuse), on jobs threads (None: one per processor),
    each stepping lanes scenarios side by side (None: the fastest for the
    processor; 1: one at a time; the table is the same for any number)
    until the vehicle stops or for its step cap, as tarvel-sweep does:
    max_time seconds of model time in the scenario's own steps,
    round(max_time / integrator_step) (by default 5000 s: 100000 steps at
    the model's step), or max_steps where that comes first (max_steps given
    alone is the cap). It returns its table: the design's values, then stopped, stop_step,
    stop_time, stopping_distance (at the stop), end_distance (at the
    outcome), wheel_lock_step, peak_slip, outcome ('stopped', 'cycle',
    'out_of_range' or 'cap'), speed_rose (the largest rise of the speed in
    one step: a stop after it is no plain braking stop) and cycle_speed (a
    step 0 and a time or value NaN for what did not happen: where the CSV
    is empty, and where to_pandas() gives missing values; peak_slip NaN
    where the model left its range before the stop). A run ends as a cycle
    once it keeps moving for good: its state repeats, or its speed has swung
    without falling over three seconds with the brake released and more
    momentum than rounding can take within its cap: a sustained cycle
    without standstill. With figures=True the columns to
    check each stop against follow, as tarvel-sweep --figures gives them
    (sweep_units describes them). shard=(k, n) runs the k-th of n parts, as
    --shard k/n. With client, a dask.distributed Client, the design runs as
    shards on the cluster's workers and the table is the same as here.
    units="si" takes the settings, the grid's and the draws' numbers and
    stop_speed in SI units and gives the table in them, as tarvel-sweep
    --units si (the columns keep their names; the swept values are the
    float32 of the values as given). progress(done, total) is called now
    and then."""
    grid = {} if grid is None else grid
    design: Dict[str, Any] = dict(scenario=scenario, sample=sample, seed=seed, vary=vary,
                                  redraw=redraw, units=units)
    if client is not None:
        _check_client(client)
        if shard is not None:
            raise ValueError("shard: the client splits the design itself; give one or the other")
        options: Dict[str, Any] = dict(jobs=jobs, lanes=lanes, max_time=max_time,
                                       max_steps=max_steps, stop_speed=stop_speed,
                                       figures=figures)
        total = _core.checked_count(grid, progress=progress, **options, **design, **settings)
        run = dict(grid=grid, **options, **design, **settings)
        return _sweep_on_cluster(client, run, total, progress)
    return _table(*_core.sweep(grid, jobs, lanes=lanes, max_time=max_time, max_steps=max_steps,
                               stop_speed=stop_speed, figures=figures, progress=progress,
                               shard=shard, **design, **settings))


def _table(columns, unfit, first, warning):
    """A sweep's table from its columns and its scenarios whose step the model
    cannot integrate (how many, the first one's index and its warning), which
    a RuntimeWarning says as tarvel-sweep says it on standard error."""
    table = Table(columns)
    if unfit:
        table.step_warnings = unfit
        table.step_warning = (f"{unfit} of {len(table['stopped'])} scenarios take a step the "
                              f"model cannot integrate, the first at index {first}: {warning}")
        warnings.warn(table.step_warning, RuntimeWarning, stacklevel=3)
    return table


def quantiles(table: Mapping[str, Any]) -> dict:
    """What tarvel-sweep --quantiles=json gives for a sweep's table, as
    json.loads reads it: the number of scenarios and of those that stopped,
    and over the latter the 5th, 50th, 95th and 99th percentile (nearest
    rank: the smallest value with at least that share of the values at or
    below it) and the mean of stopping_distance and stop_time (None when
    none stopped), as floats: a percentile is the float of the text the
    program writes (for a distance, a single, its shortest text), not the
    single widened."""
    return _core.quantiles(table["stopped"], table["stopping_distance"], table["stop_time"])


def _check_client(client):
    """A dask.distributed Client that is not closed, or a TypeError or
    ValueError as for any other argument."""
    try:
        from distributed import Client
    except ImportError:
        Client = None
    if Client is None or not isinstance(client, Client):
        raise TypeError(f"client: expected a dask.distributed Client, got {client!r}")
    if client.status in ("closing", "closed"):
        raise ValueError(f"client: the client is {client.status}")


def _sweep_part(run, shard):
    """One shard of a sweep, on a worker of a cluster: the design was checked
    whole before the shards were sent out."""
    run = dict(run)
    return _core.sweep(run.pop("grid"), run.pop("jobs"), shard=shard, check=False, **run)


def _sweep_on_cluster(client, run, total, progress):
    """The shards of a checked design on a dask.distributed cluster: a few per
    worker thread, so that the faster workers take more; the parts' rows in
    shard order are the whole table."""
    import numpy
    from distributed import as_completed

    threads = sum(client.nthreads().values()) or 1
    parts = max(1, min(total, 4 * threads))
    if run["jobs"] is None:
        run["jobs"] = 1  # each worker thread runs a shard at a time
    futures = [client.submit(_sweep_part, run, (k, parts), pure=False)
               for k in range(1, parts + 1)]
    place = {future.key: k for k, future in enumerate(futures)}
    tables = [None] * parts
    try:
        done = 0
        for future in as_completed(futures):
            table = tables[place[future.key]] = future.result()
            done += len(table[0]["stopped"])
            if progress is not None:
                progress(done, total)
    except BaseException:
        client.cancel(futures)
        raise
    # the first part's first scenario whose step the model cannot integrate
    unfit, first, warning, rows = 0, 0, "", 0
    for columns, part_unfit, part_first, part_warning in tables:
        if part_unfit and not unfit:
            first, warning = rows + part_first, part_warning
        unfit += part_unfit
        rows += len(columns["stopped"])
    return _table({name: numpy.concatenate([table[0][name] for table in tables])
                   for name in tables[0][0]}, unfit, first, warning)
