// Lines per second of tarvel into a pipe against the printf baseline: both
// programs run in turns, each until it has written the first N lines; the
// reader checks that the two outputs are byte for byte the same and reports
// the best rate of each, their ratio and the peak resident memory, and that
// of one run of tarvel ten times as long. Then pairs of runs of `program |
// head -n N`, tarvel's and the baseline's in turns, both processes on one
// processor, so that head's reading and the pipe are part of the time: the
// median of the pairs' ratios, which a shared machine moves less than the
// best rates.
//
//   tarvel_pipe_bench [lines [rounds [pairs]]]   (default 10000000 lines, 5 rounds, 11 pairs)
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "timing.hpp"

namespace {

using bench::median;
using bench::seconds;

struct Run {
    double seconds;
    std::uint64_t hash;
    long peakKiB;
};

// A hash of a byte stream, taken a word at a time, that does not depend on
// how the reads cut the stream. The reader has to keep well ahead of the
// programs it measures.
class StreamHash {
  public:
    void add(const unsigned char* p, std::size_t n) {
        for (; n > 0 && fill_ != 0; --n) push(*p++);
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            mix(word);
        }
        for (; n > 0; --n) push(*p++);
    }
    std::uint64_t value() const { return (hash_ ^ word_ ^ fill_) * 1099511628211ull; }

  private:
    void push(unsigned char byte) {
        word_ |= std::uint64_t{byte} << (8 * fill_);
        if (++fill_ == 8) mix(word_), word_ = 0, fill_ = 0;
    }
    void mix(std::uint64_t word) { hash_ = (hash_ ^ word) * 1099511628211ull; }

    std::uint64_t hash_ = 14695981039346656037ull, word_ = 0;
    unsigned fill_ = 0;
};

// Reads the first `lines` lines of the program's standard output, hashing
// every byte of them, then ends the program.
Run measure(const char* program, long lines) {
    int ends[2];
    if (pipe(ends) != 0) std::perror("pipe"), std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execl(program, program, static_cast<char*>(nullptr));
        std::perror(program);
        _exit(127);
    }
    close(ends[1]);
    static std::vector<unsigned char> buffer(1 << 20);
    StreamHash hash;
    long seen = 0;
    while (seen < lines) {
        const ssize_t got = read(ends[0], buffer.data(), buffer.size());
        if (got <= 0)
            std::fprintf(stderr, "%s stopped after %ld lines\n", program, seen), std::exit(1);
        const unsigned char* const data = buffer.data();
        auto n = static_cast<std::size_t>(got);
        const long newlines = std::count(data, data + n, '\n');
        if (seen + newlines >= lines) {  // the last read: up to the last line asked for
            const unsigned char* end = data;
            for (long k = seen; k < lines; ++k)
                end = static_cast<const unsigned char*>(std::memchr(end, '\n', data + n - end)) + 1;
            n = static_cast<std::size_t>(end - data);
        }
        hash.add(data, n);
        seen = std::min(lines, seen + newlines);
    }
    const auto stop = std::chrono::steady_clock::now();
    kill(pid, SIGKILL);
    close(ends[0]);
    int status;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {std::chrono::duration<double>(stop - start).count(), hash.value(), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 10000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 11;
    if (lines <= 0 || rounds <= 0 || pairs <= 0) {
        std::fprintf(stderr, "usage: %s [lines [rounds [pairs]]]\n", argv[0]);
        return 2;
    }
    const char* programs[2] = {TARVEL_EXECUTABLE, BASELINE_EXECUTABLE};
    double best[2] = {1e300, 1e300};
    long peak[2] = {0, 0};
    std::uint64_t hash[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        for (int p = 0; p < 2; ++p) {
            const Run run = measure(programs[p], lines);
            best[p] = std::min(best[p], run.seconds);
            peak[p] = std::max(peak[p], run.peakKiB);
            if (round > 0 && run.hash != hash[p]) {
                std::fprintf(stderr, "%s wrote different output in round %d\n", programs[p], round);
                return 1;
            }
            hash[p] = run.hash;
        }
    }
    // the pairs on the last processor this process may run on; the
    // programs inherit it
    cpu_set_t allowed, one;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        std::perror("sched_getaffinity"), std::exit(1);
    int processor = CPU_SETSIZE - 1;
    while (processor > 0 && !CPU_ISSET(processor, &allowed)) --processor;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity"), std::exit(1);
    std::vector<double> ratios, pinned[2];
    const std::string head = " | head -n " + std::to_string(lines) + " > /dev/null";
    for (int pair = 0; pair < pairs; ++pair) {
        double time[2];
        for (int k = 0; k < 2; ++k) {
            const int p = (pair + k) % 2;  // tarvel first in every other pair
            time[p] = seconds("'" + std::string(programs[p]) + "'" + head);
            pinned[p].push_back(lines / time[p]);
        }
        ratios.push_back(time[1] / time[0]);
    }
    sched_setaffinity(0, sizeof allowed, &allowed);
    // the resident set stays where it was after ten times as many lines
    const Run longer = measure(programs[0], 10 * lines);
    std::printf("lines per run      %ld, best of %d rounds\n", lines, rounds);
    std::printf("tarvel             %.3e lines/s  peak RSS %ld KiB\n", lines / best[0], peak[0]);
    std::printf("printf baseline    %.3e lines/s  peak RSS %ld KiB\n", lines / best[1], peak[1]);
    std::printf("ratio              %.2f\n", best[1] / best[0]);
    std::printf("| head, processor %d, %d pairs in turns: ratio median %.2f (%.2f to %.2f)\n",
                processor, pairs, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("                   median tarvel %.3e lines/s, printf baseline %.3e lines/s\n",
                median(pinned[0]), median(pinned[1]));
    std::printf("tarvel, %ld lines  peak RSS %ld KiB\n", 10 * lines, longer.peakKiB);
    std::printf("output             %s (hash %016llx)\n",
                hash[0] == hash[1] ? "byte-identical" : "DIFFERENT",
                static_cast<unsigned long long>(hash[0]));
    return hash[0] == hash[1] ? 0 : 1;
}
