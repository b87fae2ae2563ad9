// The sweep's engine: how many threads it takes, and where it runs them.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "process.hpp"
#include "sim/Sweep.hpp"

using namespace sim;

namespace {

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

}  // namespace
