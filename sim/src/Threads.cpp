#include "Threads.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "sim/Design.hpp"

namespace sim {

std::vector<std::thread> startThreads(unsigned count, const std::function<void()>& body) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < count; ++j) {
        try {
            threads.emplace_back(body);
        } catch (const std::system_error&) {
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return threads;
}

unsigned defaultJobs() {
#ifdef __linux__
    // the mask, in sets grown until the kernel's fits, as nproc reads it
    for (int processors = 1024; processors <= 1 << 22; processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int error = errno, count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) return static_cast<unsigned>(std::max(1, count));
        if (error != EINVAL) break;
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned threadsFor(unsigned jobs, std::size_t things) {
    if (jobs == 0) jobs = defaultJobs();
    return static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(things, 1)));
}

}  // namespace sim
