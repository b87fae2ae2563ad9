// Finding where a stepped state repeats, on a toy state whose cycle is known
// and on the model's own run, and the run that writes the period from there
// on, in a child process as tarvel runs its model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "cli/RunLines.hpp"
#include "cli/Signals.hpp"
#include "model/PlannedStep.hpp"
#include "model/StateRepeat.hpp"
#include "model/Tarvel_topLevel.hpp"
#include "process.hpp"

namespace {

// A toy state with a known cycle: a counter runs up to `lead`, then round
// `period` values for ever. Beside it a single grows by one a step until it
// reaches 2^24, where adding one leaves it as it is, as the model's
// integrators come to rest. Its line is the counter.
struct Toy {
    std::int32_t count;
    std::int32_t lead;
    std::int32_t period;
    float rising;

    // rising comes to rest after `risingSteps` steps
    Toy(std::int32_t lead, std::int32_t period, std::int32_t risingSteps = 0)
        : count(0), lead(lead), period(period), rising(16777216.0f - risingSteps) {}

    template <typename Output>
    void step(Output& output) {
        count = count + 1 < lead + period ? count + 1 : lead;
        rising = rising + 1.0f;
        output.line(static_cast<float>(count));
    }
};

struct Enough {};

// Counts the steps; ends the run by an exception after `limit` of them.
struct StepCount {
    long steps = 0;
    long limit = -1;
    void line(float) {
        if (++steps == limit) throw Enough{};
    }
};

// The text of the steps from state, as LineWriter writes it: at least
// `size` bytes, up to the end of a line.
template <typename State>
std::string steppedText(State state, std::size_t size) {
    struct Capture {
        std::string text;
        void line(float value) {
            char room[cli::maxLineLength];
            text.append(room, cli::formatLine(value, room));
        }
    } capture;
    while (capture.text.size() < size) state.step(capture);
    return capture.text;
}

TEST(StateRepeat, EveryByteOfTheModelsRecordCounts) {
    Tarvel_topLevel model{};
    model.initialize();
    StepCount none;
    for (int i = 0; i < 400; ++i) model.step(none);
    const Tarvel_topLevel copy = model;
    EXPECT_TRUE(sameState(model, copy));
    for (std::size_t i = 0; i < sizeof model; ++i) {
        Tarvel_topLevel changed = model;
        reinterpret_cast<unsigned char*>(&changed)[i] ^= 1u;
        EXPECT_FALSE(sameState(model, changed)) << "byte " << i << " of " << sizeof model;
    }
}

TEST(StateRepeat, FindsTheCycleOfAToyState) {
    struct Case {
        const char* what;
        Toy start;
    };
    const Case cases[] = {
        {"the same state from the first step", Toy(0, 1)},
        {"period 2 early", Toy(5, 2)},
        {"period 3 after the first look", Toy(70000, 3)},
        {"entered just after a look", Toy(repeatCheckEvery + 1, 5)},
        {"the longest period looked for", Toy(100, longestPeriod)},
        {"the counter repeats from step 10, the single rises until step 200000",
         Toy(10, 2, 200000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Toy& start = c.start;
        // the first step n whose state is the state of step n - period
        const long first =
            std::max<long>(start.lead, 16777216 - static_cast<long>(start.rising)) + start.period;
        Toy toy = start;
        StepCount count;
        const int period = stepUntilRepeat(toy, count);
        EXPECT_EQ(period, start.period);
        EXPECT_GE(count.steps, first);
        EXPECT_LE(count.steps, first + repeatCheckEvery + 2 * longestPeriod);
        Toy back = start;
        StepCount none;
        for (long i = 0; i < count.steps - period; ++i) back.step(none);
        EXPECT_TRUE(sameState(toy, back));
    }
}

TEST(StateRepeat, StepsOnWhenThePeriodIsLongerThanItLooksFor) {
    Toy toy(100, longestPeriod + 1);
    StepCount count;
    count.limit = 10 * repeatCheckEvery;
    EXPECT_THROW(stepUntilRepeat(toy, count), Enough);
}

// The model's own run: its state repeats with period 2 from step 22,929,212
// on, which the copy kept after step 22,943,184 shows two steps later. A
// field that changed every step, a step count say, would keep it from ever
// repeating. So it does stepped as tarvel steps it, the first step on the
// model's own way and the rest on the planned one, counted from the first.
TEST(StateRepeat, TheModelsOwnRunRepeatsWithPeriodTwo) {
    Tarvel_topLevel model{};
    model.initialize();
    StepCount count;
    EXPECT_EQ(stepUntilRepeat(model, count), 2);
    EXPECT_EQ(count.steps, 22943186);

    Tarvel_topLevel planned{};
    planned.initialize();
    StepCount plannedCount;
    planned.step(plannedCount);
    StepPlan plan(planned);
    ASSERT_TRUE(ModelKernels::fits(plan));
    ModelKernels kernels;
    const auto step = [&](StepCount& out) {
        planned.step(out, PlannedWay<ModelKernels>(planned, kernels));
    };
    EXPECT_EQ(stepUntilRepeat(planned, plannedCount, step, 1), 2);
    EXPECT_EQ(plannedCount.steps, 22943186);
    EXPECT_TRUE(sameState(planned, model));
}

// The toy that the runs below write: period 3 from step 1000, lines of 12
// bytes from there on; the switch comes some 65000 lines (800 kB) in.
const Toy runToy(1000, 3);
constexpr long pastTheSwitch = 4 << 20;  // bytes written well after it

// Runs writeLinesForEver from state in a child, as tarvel runs its model:
// its lines into `out`, the stop signals caught, standard error on a pipe.
// The child closes `reader`, so that the parent alone holds it.
Child startRun(const Toy& state, int out, int reader, bool ignorePipeSignal = false) {
    int errorPipe[2];
    EXPECT_EQ(pipe(errorPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(reader);
        close(errorPipe[0]);
        signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
        dup2(errorPipe[1], STDERR_FILENO);
        cli::catchStopSignals();
        Toy toy = state;
        cli::LineWriter output(out, "toy");
        cli::writeLinesForEver(toy, output);
    }
    close(errorPipe[1]);
    close(out);
    return {pid, errorPipe[0]};
}

// Reads up to `size` bytes, fewer at the end of the output.
std::string readBytes(int fd, std::size_t size) {
    std::string text;
    char chunk[1 << 16];
    while (text.size() < size) {
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, size - text.size()));
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// A parent that sets O_NONBLOCK on the pipe: the writes wait for room and
// write in full, before and after the switch.
TEST(RunLines, WritesTheBytesOfTheSteppedRun) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    const Child child = startRun(runToy, out[1], out[0]);
    usleep(100000);  // the pipe is full: the writes fail with EAGAIN
    const std::string text = readBytes(out[0], pastTheSwitch);
    kill(child.pid, SIGKILL);
    close(out[0]);
    waitFor(child.pid);
    EXPECT_EQ(readAll(child.errorOutput), "");
    ASSERT_EQ(text.size(), static_cast<std::size_t>(pastTheSwitch));
    const std::string stepped = steppedText(runToy, text.size());
    EXPECT_TRUE(stepped.compare(0, text.size(), text) == 0)
        << "differs from byte "
        << std::mismatch(text.begin(), text.end(), stepped.begin()).first - text.begin();
}

// A pipe of one page, filled by a write of the period's block, which ends
// inside a line: the stop signal finishes that line and writes no more.
TEST(RunLines, AStopSignalAfterTheSwitchEndsItAfterAWholeLine) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
        const Child child = startRun(runToy, out[1], out[0]);
        std::string text = readBytes(out[0], pastTheSwitch);
        usleep(200000);   // the pipe fills up
        int waiting = 0;  // bytes in the pipe
        ASSERT_EQ(ioctl(out[0], FIONREAD, &waiting), 0);
        kill(child.pid, signal);
        text += readAll(out[0]);
        EXPECT_TRUE(endedBy(waitAtMost(child.pid, 10), signal));
        EXPECT_EQ(readAll(child.errorOutput), "");
        ASSERT_GT(text.size(), static_cast<std::size_t>(pastTheSwitch));
        EXPECT_EQ(text.back(), '\n') << "cut after " << text.size() << " bytes";
        // the pipe may have taken a page of the interrupted write beside
        // what it shows as waiting
        EXPECT_LE(text.size() - pastTheSwitch, waiting + 4096 + cli::maxLineLength)
            << "more than the write under way: " << waiting << " bytes were waiting";
        EXPECT_TRUE(text == steppedText(runToy, text.size()))
            << "the output differs from the stepped run's";
    }
}

TEST(RunLines, AWriteErrorAfterTheSwitchEndsItAsBefore) {
    struct Case {
        const char* what;
        bool ignorePipeSignal;
        int signal;  // that ends it, or 0
        std::string message;
    };
    const Case cases[] = {
        {"the reader leaves: SIGPIPE", false, SIGPIPE, ""},
        {"the reader leaves, SIGPIPE ignored", true, 0, "toy: write error: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const Child child = startRun(runToy, out[1], out[0], c.ignorePipeSignal);
        EXPECT_EQ(readBytes(out[0], pastTheSwitch).size(), static_cast<std::size_t>(pastTheSwitch));
        close(out[0]);
        const int status = waitAtMost(child.pid, 10);
        if (c.signal != 0) {
            EXPECT_TRUE(endedBy(status, c.signal)) << "status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        }
        EXPECT_EQ(readAll(child.errorOutput), c.message);
    }
}

}  // namespace
