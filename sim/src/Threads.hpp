// The threads of the design's check and of the sweep.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace sim {

// count threads running body, fewer when no more are to be had. They take
// no signal: one sent to the process reaches the calling thread, whose
// writes and waits it is meant to end.
std::vector<std::thread> startThreads(unsigned count, const std::function<void()>& body);

// The threads for jobs (0: defaultJobs()) and a number of things to do,
// at least one and not more than the things.
unsigned threadsFor(unsigned jobs, std::size_t things);

}  // namespace sim
