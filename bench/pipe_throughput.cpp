// Lines per second of tarvel into a pipe against the printf baseline: both
// programs run in turns, each until it has written the first N lines; the
// reader checks that the two outputs are byte for byte the same and reports
// the best rate of each, their ratio and the peak resident memory, and that
// of one run of tarvel ten times as long.
//
//   tarvel_pipe_bench [lines [rounds]]     (default 10000000 lines, 5 rounds)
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
#include <vector>

namespace {

struct Run {
    double seconds;
    std::uint64_t hash;
    long peakKiB;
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
    std::uint64_t hash = 14695981039346656037ull;
    long seen = 0;
    while (seen < lines) {
        const ssize_t n = read(ends[0], buffer.data(), buffer.size());
        if (n <= 0)
            std::fprintf(stderr, "%s stopped after %ld lines\n", program, seen), std::exit(1);
        for (ssize_t i = 0; i < n && seen < lines; ++i) {
            hash = (hash ^ buffer[i]) * 1099511628211ull;
            seen += buffer[i] == '\n';
        }
    }
    const auto stop = std::chrono::steady_clock::now();
    kill(pid, SIGKILL);
    close(ends[0]);
    int status;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {std::chrono::duration<double>(stop - start).count(), hash, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 10000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (lines <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [lines [rounds]]\n", argv[0]);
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
    // the resident set stays where it was after ten times as many lines
    const Run longer = measure(programs[0], 10 * lines);
    std::printf("lines per run      %ld, best of %d rounds\n", lines, rounds);
    std::printf("tarvel             %.3e lines/s  peak RSS %ld KiB\n", lines / best[0], peak[0]);
    std::printf("printf baseline    %.3e lines/s  peak RSS %ld KiB\n", lines / best[1], peak[1]);
    std::printf("ratio              %.2f\n", best[1] / best[0]);
    std::printf("tarvel, %ld lines  peak RSS %ld KiB\n", 10 * lines, longer.peakKiB);
    std::printf("output             %s (hash %016llx)\n",
                hash[0] == hash[1] ? "byte-identical" : "DIFFERENT",
                static_cast<unsigned long long>(hash[0]));
    return hash[0] == hash[1] ? 0 : 1;
}
