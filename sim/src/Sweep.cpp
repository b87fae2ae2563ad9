#include "sim/Sweep.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "Threads.hpp"
#include "sim/Lanes.hpp"
#include "sim/NumberText.hpp"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// The rows under way: a ring of window slots, slot i % window for scenario
// i. A worker takes the next scenario once it lies within the window of the
// oldest row not yet handed on, and marks its slot ready; the calling thread
// hands the rows on in order and frees their slots.
struct Window {
    struct Slot {
        DesignPoint point;
        SweepRow row;
        bool ready = false;
    };
    std::vector<Slot> slots;
    std::mutex mutex;
    std::condition_variable rowReady, slotFree;
    std::size_t next = 0, handed = 0;  // the next scenario to take, the rows handed on
    std::size_t batch = 1;             // scenarios a worker takes at a time
    bool stop = false;                 // cancelled, failed or done with
    std::exception_ptr error;          // what a worker threw
    std::atomic<std::size_t> finished{0};

    explicit Window(std::size_t size) : slots(size) {}

    void halt() {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        rowReady.notify_all();
        slotFree.notify_all();
    }
};

unsigned lanesOf(const SweepOptions& options) {
    return options.lanes == 0 ? defaultLanes() : options.lanes;
}

// The scenarios of the window in lanes, each taken as a lane comes free and
// handed on as it ends.
void workInLanes(const Design& design, Shard shard, const SweepOptions& options, Window& w) {
    const std::size_t total = shard.last - shard.first, size = w.slots.size();
    LaneEngine engine(lanesOf(options), options.maxSteps, options.stopSpeed, options.figures,
                      options.cancel);
    for (;;) {
        while (!engine.full()) {
            std::size_t i;
            {
                std::unique_lock<std::mutex> lock(w.mutex);
                if (engine.idle())
                    w.slotFree.wait(lock, [&] {
                        return w.stop || w.next >= total || w.next < w.handed + size;
                    });
                if (w.stop) return;
                if (w.next >= total || w.next >= w.handed + size) break;
                i = w.next++;
            }
            try {
                Window::Slot& slot = w.slots[i % size];
                slot.point = designPoint(design, shard.first + i);
                engine.start(i, slot.point.parameters);
            } catch (...) {
                {
                    const std::lock_guard<std::mutex> lock(w.mutex);
                    if (!w.error) w.error = std::current_exception();
                }
                w.halt();
                return;
            }
            // a scenario that ran at once with no lane under way: its row is
            // handed on before the window, which it may be the last of, is waited on
            if (engine.idle()) break;
        }
        if (!engine.idle() && (!engine.step() || cancelled(options.cancel))) {
            w.halt();  // the rows under way are unfinished
            return;
        }
        const auto finished = engine.takeFinished();
        for (const auto& [i, row] : finished) w.slots[i % size].row = row;
        w.finished.fetch_add(finished.size(), std::memory_order_relaxed);
        {
            const std::lock_guard<std::mutex> lock(w.mutex);
            for (const auto& done : finished) w.slots[done.first % size].ready = true;
        }
        w.rowReady.notify_one();
        if (engine.idle() && w.next >= total) return;
    }
}

// The same on the calling thread: the rows wait in a ring of window slots
// until those before them are handed on.
bool sweepInLanes(const Design& design, Shard shard, const SweepOptions& options, const RowSink& sink) {
    struct Slot {
        DesignPoint point;
        SweepRow row;
        bool ready = false;
    };
    std::vector<Slot> ring(options.window != 0 ? options.window : 256);
    const std::size_t size = ring.size();
    LaneEngine engine(lanesOf(options), options.maxSteps, options.stopSpeed, options.figures,
                      options.cancel);
    for (std::size_t next = shard.first, handed = shard.first; handed < shard.last;) {
        for (; !engine.full() && next < shard.last && next < handed + size; ++next) {
            if (cancelled(options.cancel)) return false;
            ring[next % size].point = designPoint(design, next);
            engine.start(next, ring[next % size].point.parameters);
        }
        if (!engine.idle() && (!engine.step() || cancelled(options.cancel))) return false;
        for (auto& [i, row] : engine.takeFinished()) {
            ring[i % size].row = std::move(row);
            ring[i % size].ready = true;
        }
        for (; handed < shard.last && ring[handed % size].ready; ++handed) {
            Slot& slot = ring[handed % size];
            slot.ready = false;
            sink(handed, slot.point, slot.row);
        }
    }
    return true;
}

void work(const Design& design, Shard shard, const SweepOptions& options, Window& w) {
    if (lanesOf(options) > 1) return workInLanes(design, shard, options, w);
    const std::size_t total = shard.last - shard.first, size = w.slots.size();
    for (;;) {
        // a run of consecutive scenarios, which are handed on together
        std::size_t first, count;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.slotFree.wait(lock, [&] {
                return w.stop || w.next >= total ||
                       w.next + std::min(w.batch, total - w.next) <= w.handed + size;
            });
            if (w.stop || w.next >= total) return;
            first = w.next;
            count = std::min(w.batch, total - w.next);
            w.next += count;
        }
        for (std::size_t i = first; i < first + count; ++i) {
            Window::Slot& slot = w.slots[i % size];
            try {
                slot.point = designPoint(design, shard.first + i);
                slot.row = runScenario(slot.point.parameters, options.maxSteps, options.stopSpeed,
                                       options.cancel, options.figures);
            } catch (...) {
                {
                    const std::lock_guard<std::mutex> lock(w.mutex);
                    if (!w.error) w.error = std::current_exception();
                }
                w.halt();
                return;
            }
            if (cancelled(options.cancel)) {  // the row may be unfinished
                w.halt();
                return;
            }
            w.finished.fetch_add(1, std::memory_order_relaxed);
        }
        {
            const std::lock_guard<std::mutex> lock(w.mutex);
            for (std::size_t i = first; i < first + count; ++i) w.slots[i % size].ready = true;
        }
        w.rowReady.notify_one();
    }
}

// Hands the rows on in order as they are ready, each run of ready rows
// together; false when the sweep stopped before the last.
bool handOn(Shard shard, const SweepOptions& options, Window& w, const RowSink& sink) {
    const std::size_t total = shard.last - shard.first, size = w.slots.size();
    Clock::time_point nextProgress = Clock::now() + std::chrono::milliseconds(100);
    auto showProgress = [&] {
        if (options.progress) options.progress(w.finished.load(std::memory_order_relaxed), total);
        nextProgress = Clock::now() + std::chrono::milliseconds(100);
    };
    for (std::size_t k = 0; k < total;) {
        std::size_t ready = 0;  // rows ready from k on
        while (ready == 0) {
            {
                std::unique_lock<std::mutex> lock(w.mutex);
                w.rowReady.wait_until(lock, nextProgress,
                                      [&] { return w.slots[k % size].ready || w.stop; });
                while (k + ready < total && ready < size && w.slots[(k + ready) % size].ready)
                    ++ready;
                if (w.stop && ready == 0) return false;
            }
            if (Clock::now() >= nextProgress) showProgress();
            if (cancelled(options.cancel)) return false;
        }
        for (std::size_t j = k; j < k + ready; ++j) {
            const Window::Slot& slot = w.slots[j % size];
            sink(shard.first + j, slot.point, slot.row);
        }
        {
            const std::lock_guard<std::mutex> lock(w.mutex);
            for (std::size_t j = k; j < k + ready; ++j) w.slots[j % size].ready = false;
            w.handed += ready;
        }
        w.slotFree.notify_all();
        k += ready;
    }
    showProgress();
    return true;
}

}  // namespace

bool streamSweep(const Design& design, Shard shard, const SweepOptions& options, const RowSink& sink) {
    const std::size_t total = shard.last - shard.first;
    const unsigned jobs = threadsFor(options.jobs, total);
    if (jobs == 1 && !options.progress && lanesOf(options) > 1)
        return sweepInLanes(design, shard, options, sink);
    if (jobs == 1 && !options.progress) {  // on this thread alone
        for (std::size_t i = shard.first; i < shard.last; ++i) {
            if (cancelled(options.cancel)) return false;
            const DesignPoint point = designPoint(design, i);
            const SweepRow row = runScenario(point.parameters, options.maxSteps, options.stopSpeed,
                                             options.cancel, options.figures);
            if (cancelled(options.cancel)) return false;
            sink(i, point, row);
        }
        return true;
    }
    Window w(options.window != 0 ? options.window : std::size_t{256} * jobs);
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
    workers = startThreads(jobs, [&] { work(design, shard, options, w); });
    if (workers.empty()) {
        SweepOptions alone = options;
        alone.progress = nullptr;
        return streamSweep(design, shard, alone, sink);
    }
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
    std::string header;
    for (const std::string& name : designColumns(design)) header += name + ",";
    for (const RowColumn& column : rowColumns)
        if (figures || !column.reference) header.append(column.name).push_back(',');
    header.back() = '\n';
    return header;
}

void appendCsvRow(std::string& out, const std::vector<std::string>& values, const SweepRow& row,
                  bool figures) {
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
                if (!std::isnan(figure.number)) out.append(shortestDecimal(figure.number));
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
