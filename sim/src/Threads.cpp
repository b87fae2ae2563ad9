#include "Threads.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <system_error>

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

unsigned threadsFor(unsigned jobs, std::size_t things) {
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(things, 1)));
}

}  // namespace sim
