// The sweep's engine: how many threads it takes, and where it runs them.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "sim/Sweep.hpp"

using namespace sim;

namespace {

// The threads of this process, or of process pid, now.
int threadsOf(const std::string& pid = "self") {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Narrows the processors this thread, and what it starts, may run on to the
// first count of those it may run on now, while it lives.
class Narrowed {
  public:
    explicit Narrowed(int count) {
        CPU_ZERO(&before_);
        EXPECT_EQ(sched_getaffinity(0, sizeof before_, &before_), 0);
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&narrow) < count; ++cpu)
            if (CPU_ISSET(cpu, &before_)) CPU_SET(cpu, &narrow);
        narrowed_ = CPU_COUNT(&narrow) == count;
        if (narrowed_) {
            EXPECT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
        }
    }
    ~Narrowed() { sched_setaffinity(0, sizeof before_, &before_); }
    Narrowed(const Narrowed&) = delete;
    Narrowed& operator=(const Narrowed&) = delete;
    bool narrowed() const { return narrowed_; }  // false: fewer processors than count

  private:
    cpu_set_t before_;
    bool narrowed_ = false;
};

// The default is the processors of the affinity mask, not of the machine.
TEST(SweepEngine, DefaultJobsAreTheProcessorsItMayRunOn) {
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_EQ(defaultJobs(), static_cast<unsigned>(CPU_COUNT(&mask)));
    for (const int count : {1, 2}) {
        const Narrowed narrowed(count);
        if (!narrowed.narrowed()) continue;
        EXPECT_EQ(defaultJobs(), static_cast<unsigned>(count));
    }
}

// One job runs on the calling thread, the check and the sweep, with a
// progress callback and without, one at a time and in lanes; so does a job
// count of 0 under an affinity mask of one processor.
TEST(SweepEngine, OneJobRunsOnTheCallingThread) {
    Design design;
    addAxis(design, parseAxis("desired_slip=0.05:0.4:0.05"));
    addAxis(design, parseAxis("surface=dry,wet"));
    addAxis(design, parseAxis("integrator_limits=output,state"));  // beside the lanes
    const std::size_t total = scenarioCount(design);
    // the process's own threads before any sweep: one, and under an
    // emulator its own beside it
    const int own = threadsOf();
    // the threads of the process at each row and each progress call
    auto threadsOnTheWay = [&](unsigned jobs, unsigned lanes, bool progress) {
        std::vector<int> seen;
        const std::function<void(std::size_t, std::size_t)> look = [&](std::size_t, std::size_t) {
            seen.push_back(threadsOf());
        };
        checkDesign(design, jobs, progress ? look : nullptr);
        SweepOptions options;
        options.jobs = jobs, options.lanes = lanes, options.maxSteps = 2000;
        if (progress) options.progress = look;
        std::size_t rows = 0;
        EXPECT_TRUE(streamSweep(design, {0, total}, options,
                                [&](std::size_t, const DesignPoint&, const SweepRow&) {
                                    seen.push_back(threadsOf());
                                    ++rows;
                                }));
        EXPECT_EQ(rows, total);
        EXPECT_GE(seen.size(), total + (progress ? 2 : 0));  // the last progress of each
        return seen;
    };
    for (const unsigned lanes : {1u, 8u}) {
        for (const bool progress : {true, false})
            for (const int threads : threadsOnTheWay(1, lanes, progress))
                EXPECT_EQ(threads, own) << lanes << " lanes, progress " << progress;
        const Narrowed one(1);
        for (const int threads : threadsOnTheWay(0, lanes, true))
            EXPECT_EQ(threads, own) << lanes << " lanes under one processor";
    }
}

// While the row it waits on runs, the calling thread sleeps: the rows that
// end after it, on the other worker, do not wake it. The first scenario
// takes 1.4 x 10^6 steps, the 1000 after it some hundreds each, all within
// the window.
TEST(SweepEngine, TheCallingThreadWakesForTheRowItWaitsOn) {
    Design design;
    std::string steps = "integrator_step=0.00001";
    for (int i = 0; i < 1000; ++i) steps += ",0.05";
    addAxis(design, parseAxis(steps));
    SweepOptions options;
    options.jobs = 2, options.window = 1001, options.maxSteps = 2000000;
    for (const unsigned lanes : {1u, 8u}) {
        options.lanes = lanes;
        // the calling thread's sleeps until the first row is handed on
        rusage start{}, first{};
        getrusage(RUSAGE_THREAD, &start);
        const auto began = std::chrono::steady_clock::now();
        double waited = 0;  // s
        std::size_t rows = 0;
        ASSERT_TRUE(streamSweep(design, {0, 1001}, options,
                                [&](std::size_t, const DesignPoint&, const SweepRow& row) {
                                    if (rows++ != 0) return;
                                    getrusage(RUSAGE_THREAD, &first);
                                    waited = std::chrono::duration<double>(
                                                 std::chrono::steady_clock::now() - began)
                                                 .count();
                                    EXPECT_GT(row.stopStep, 1000000);
                                }));
        EXPECT_EQ(rows, 1001u);
#ifndef TARVEL_EMULATOR
        // a wake-up every 100 ms of the wait (which a loaded machine makes
        // longer), and a few where the workers hold the lock; a wake-up for
        // every row that ends meanwhile is some hundreds. An emulator's own
        // threads wake an emulated thread on their own: no measure there.
        EXPECT_LT(first.ru_nvcsw - start.ru_nvcsw, 10 + 2 * waited / 0.1)
            << lanes << " lanes, " << waited << " s";
#else
        static_cast<void>(first), static_cast<void>(start), static_cast<void>(waited);
#endif
    }
}

#ifndef TARVEL_EMULATOR
// taskset -c 0 tarvel-sweep: one thread, all along the sweep (a second
// into a scenario of 10^8 steps).
TEST(SweepEngine, TheProgramUnderOneProcessorRunsOneThread) {
    const Narrowed one(1);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const Child child = start(SWEEP_EXECUTABLE,
                              {"--set", "integrator_step=1e-7", "--max-steps", "100000000",
                               "--grid", "desired_slip=0.1,0.2"},
                              out[1]);
    close(out[1]);
    usleep(1000000);
    EXPECT_EQ(threadsOf(std::to_string(child.pid)), 1);
    kill(child.pid, SIGTERM);
    EXPECT_TRUE(endedBy(waitAtMost(child.pid, 3), SIGTERM));
    readAll(out[0]);
    readAll(child.errorOutput);
}
#endif

}  // namespace
