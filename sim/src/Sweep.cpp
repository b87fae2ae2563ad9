#include "sim/Sweep.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "Threads.hpp"
#include "sim/Engine.hpp"
#include "sim/NumberText.hpp"
#include "sim/Trace.hpp"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds progressEvery{100};

// The rows held at once on jobs threads.
std::size_t windowOf(const SweepOptions& options, unsigned jobs) {
    return options.window != 0 ? options.window : std::size_t{256} * jobs;
}

RunOptions runOptions(const SweepOptions& options, std::function<bool()> goOn) {
    return {options.maxSteps, options.stopSpeed, options.figures, std::move(goOn), options.maxTime};
}

// The sweep on the calling thread alone, one engine: the rows wait in a
// ring of window slots until those before them are handed on. Progress is
// shown, and the cancel looked at, between the engine's steps and within a
// long run each time it asks whether to go on.
bool sweepHere(const DesignPoints& points, Shard shard, const SweepOptions& options,
               const RowSink& sink) {
    struct Slot {
        DesignPoint point;
        SweepRow row;
        bool ready = false;
    };
    std::vector<Slot> ring(windowOf(options, 1));
    const std::size_t size = ring.size(), total = shard.last - shard.first;
    std::size_t finished = 0;
    Clock::time_point nextProgress = Clock::now() + progressEvery;
    auto goOn = [&] {
        if (options.progress && Clock::now() >= nextProgress) {
            options.progress(finished, total);
            nextProgress = Clock::now() + progressEvery;
        }
        return !cancelled(options.cancel);
    };
    const std::unique_ptr<Engine> engine = makeEngine(options.lanes, runOptions(options, goOn));
    for (std::size_t next = shard.first, handed = shard.first; handed < shard.last;) {
        for (; !engine->full() && next < shard.last && next < handed + size; ++next) {
            if (cancelled(options.cancel)) return false;
            Slot& slot = ring[next % size];
            points.make(next, slot.point);
            engine->start(next, slot.point.parameters);
        }
        if (!engine->idle() && !engine->step()) return false;
        if (cancelled(options.cancel)) return false;  // a row may be unfinished
        for (auto& [i, row] : engine->takeFinished()) {
            ring[i % size].row = std::move(row);
            ring[i % size].ready = true;
            ++finished;
        }
        for (; handed < shard.last && ring[handed % size].ready; ++handed) {
            Slot& slot = ring[handed % size];
            slot.ready = false;
            sink(handed, slot.point, slot.row);
        }
        if (!goOn()) return false;
    }
    if (options.progress) options.progress(finished, total);
    return true;
}

constexpr std::size_t noRow = std::numeric_limits<std::size_t>::max();

// The rows under way on several threads: a ring of window slots, slot
// i % window for scenario i. A worker takes runs of scenarios within the
// window of the oldest row not yet handed on and marks each slot ready as
// its row ends, waking the calling thread only for the row it waits on;
// the calling thread hands the rows on in order and frees their slots.
struct Window {
    struct Slot {
        DesignPoint point;
        SweepRow row;
        std::atomic<bool> ready{false};
    };
    std::vector<Slot> slots;
    std::mutex mutex;
    std::condition_variable rowReady, slotFree;
    // under the mutex: the next scenario to take, the rows handed on, the
    // workers waiting for a free slot
    std::size_t next = 0, handed = 0;
    unsigned waiting = 0;
    std::size_t batch = 1;                    // scenarios a worker takes at a time
    std::atomic<std::size_t> awaited{noRow};  // the row the calling thread waits on
    std::atomic<bool> stop{false};            // cancelled, failed or done with
    std::exception_ptr error;                 // what a worker threw
    std::atomic<std::size_t> finished{0};

    explicit Window(std::size_t size) : slots(size) {}

    void halt() {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        rowReady.notify_all();
        slotFree.notify_all();
    }
};

// A worker: its own engine, filled from the scenarios it took.
void work(const DesignPoints& points, Shard shard, const SweepOptions& options, Window& w) {
    const std::size_t total = shard.last - shard.first, size = w.slots.size();
    const std::unique_ptr<Engine> engine =
        makeEngine(options.lanes, runOptions(options, [&] {
                       return !w.stop.load(std::memory_order_relaxed) && !cancelled(options.cancel);
                   }));
    std::size_t first = 0, last = 0;  // taken, not started
    for (;;) {
        while (!engine->full()) {
            if (first == last) {
                std::unique_lock<std::mutex> lock(w.mutex);
                if (engine->idle()) {
                    ++w.waiting;
                    w.slotFree.wait(lock, [&] {
                        return w.stop || w.next >= total || w.next < w.handed + size;
                    });
                    --w.waiting;
                }
                if (w.stop || (w.next >= total && engine->idle())) return;
                if (w.next >= total || w.next >= w.handed + size) break;
                first = w.next;
                last = first + std::min({w.batch, total - first, w.handed + size - first});
                w.next = last;
            }
            const std::size_t i = first++;
            Window::Slot& slot = w.slots[i % size];
            points.make(shard.first + i, slot.point);
            engine->start(i, slot.point.parameters);
            // a scenario that ran at once with none under way: its row is
            // handed on before the window, which it may be the last of, is
            // waited on
            if (engine->idle()) break;
        }
        if (!engine->idle() && !engine->step()) return w.halt();
        if (w.stop || cancelled(options.cancel)) return w.halt();  // a row may be unfinished
        bool awaited = false;
        const auto finished = engine->takeFinished();
        for (const auto& [i, row] : finished) {
            Window::Slot& slot = w.slots[i % size];
            slot.row = row;
            slot.ready = true;
            awaited = awaited || w.awaited == i;
        }
        w.finished.fetch_add(finished.size(), std::memory_order_relaxed);
        if (awaited) {
            const std::lock_guard<std::mutex> lock(w.mutex);
            w.rowReady.notify_one();
        }
    }
}

// Hands the rows on in order as they are ready, each run of ready rows
// together; false when the sweep stopped before the last.
bool handOn(Shard shard, const SweepOptions& options, Window& w, const RowSink& sink) {
    const std::size_t total = shard.last - shard.first, size = w.slots.size();
    Clock::time_point nextProgress = Clock::now() + progressEvery;
    auto showProgress = [&] {
        if (options.progress) options.progress(w.finished.load(std::memory_order_relaxed), total);
        nextProgress = Clock::now() + progressEvery;
    };
    for (std::size_t k = 0; k < total;) {
        if (!w.slots[k % size].ready) {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.awaited = k;
            w.rowReady.wait_until(lock, nextProgress,
                                  [&] { return w.slots[k % size].ready || w.stop; });
            w.awaited = noRow;
        }
        std::size_t ready = 0;  // rows ready from k on
        while (k + ready < total && ready < size && w.slots[(k + ready) % size].ready) ++ready;
        if (w.stop && ready == 0) return false;
        if (Clock::now() >= nextProgress) showProgress();
        if (cancelled(options.cancel)) return false;
        for (std::size_t j = k; j < k + ready; ++j) {
            Window::Slot& slot = w.slots[j % size];
            sink(shard.first + j, slot.point, slot.row);
            slot.ready = false;
        }
        if (ready == 0) continue;
        const std::lock_guard<std::mutex> lock(w.mutex);
        w.handed += ready;
        if (w.waiting != 0) w.slotFree.notify_all();
        k += ready;
    }
    showProgress();
    return true;
}

}  // namespace

bool streamSweep(const Design& design, Shard shard, const SweepOptions& options,
                 const RowSink& sink) {
    const DesignPoints points(design);
    const unsigned jobs = threadsFor(options.jobs, shard.last - shard.first);
    if (jobs == 1) return sweepHere(points, shard, options, sink);
    Window w(windowOf(options, jobs));
    // runs short enough that every worker has some within the window
    w.batch = std::max<std::size_t>(1, std::min<std::size_t>(64, w.slots.size() / (4 * jobs)));
    std::vector<std::thread> workers;
    struct Joined {  // on every way out, a sink's exception included
        Window& w;
        std::vector<std::thread>& workers;
        ~Joined() {
            w.halt();
            for (std::thread& worker : workers) worker.join();
        }
    } joined{w, workers};
    workers = startThreads(jobs, [&] {
        try {
            work(points, shard, options, w);
        } catch (...) {
            {
                const std::lock_guard<std::mutex> lock(w.mutex);
                if (!w.error) w.error = std::current_exception();
            }
            w.halt();
        }
    });
    if (workers.empty()) return sweepHere(points, shard, options, sink);
    const bool whole = handOn(shard, options, w, sink);
    w.halt();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
    if (w.error) std::rethrow_exception(w.error);
    return whole;
}

SweepResult runSweep(const Design& design, Shard shard, const SweepOptions& options) {
    SweepResult result;
    result.cancelled = !streamSweep(
        design, shard, options, [&](std::size_t, const DesignPoint& point, const SweepRow& row) {
            result.rows.push_back(row);
            result.values.push_back(point.values);
        });
    return result;
}

SweepResult runSweep(const Design& design, const SweepOptions& options) {
    return runSweep(design, {0, scenarioCount(design)}, options);
}

std::string csvHeader(const Design& design, bool figures) {
    const Units units = design.base.units;
    std::string header;
    for (const std::string& name : designColumns(design)) {
        const int index = parameterIndex(name);
        const char* unit = index < 0 ? "" : parameters[static_cast<std::size_t>(index)].unit;
        header += columnName(name.c_str(), unit, units) + ",";
    }
    for (const RowColumn& column : rowColumns)
        if (figures || !column.reference)
            header.append(columnName(column.name, column.unit, units)).push_back(',');
    header.back() = '\n';
    return header;
}

void appendCsvRow(std::string& out, const std::vector<std::string>& values, const SweepRow& row,
                  bool figures, Units units) {
    for (const std::string& value : values) out.append(value).push_back(',');
    for (const RowColumn& column : rowColumns) {
        if (column.reference && !figures) continue;
        const RowFigure figure = column.figure(row);
        switch (figure.kind) {
            case RowFigure::flag:
                out.append(figure.count != 0 ? "true" : "false");
                break;
            case RowFigure::step:
                if (figure.count != 0) out.append(std::to_string(figure.count));
                break;
            case RowFigure::time:
                if (figure.count != 0) out.append(row.summary.clock.text(figure.count));
                break;
            case RowFigure::value:
                if (!std::isnan(figure.number))
                    out.append(shortestDecimal(figureValue(figure, column, units)));
                break;
            case RowFigure::word:
                out.append(figure.text);
                break;
        }
        out.push_back(',');
    }
    out.back() = '\n';
}

}  // namespace sim
