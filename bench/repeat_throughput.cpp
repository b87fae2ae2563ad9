// tarvel past the step from which its state repeats, against the pipe's
// speed: `tarvel | head -n N` and `yes 0.000000 | head -n N` (the lines
// tarvel writes from there on) run in turns, and the best and median time of
// each and their ratio are printed.
//
//   tarvel_repeat_bench [lines [rounds]]     (default 500000000 lines, 5 rounds)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timing.hpp"

using bench::median;
using bench::seconds;

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 500000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (lines <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [lines [rounds]]\n", argv[0]);
        return 2;
    }
    const std::string head = " | head -n " + std::to_string(lines) + " > /dev/null";
    const std::string commands[2] = {"'" TARVEL_EXECUTABLE "'" + head, "yes 0.000000" + head};
    std::vector<double> times[2];
    for (int round = 0; round < rounds; ++round) {
        for (int c = 0; c < 2; ++c) times[c].push_back(seconds(commands[c]));
    }
    std::printf("lines per run      %ld, %d rounds in turns\n", lines, rounds);
    const char* names[2] = {"tarvel | head", "yes | head"};
    for (int c = 0; c < 2; ++c) {
        std::printf("%-18s best %.3f s  median %.3f s\n", names[c],
                    *std::min_element(times[c].begin(), times[c].end()), median(times[c]));
    }
    std::printf("ratio              %.2f best, %.2f median (target: at most 2)\n",
                *std::min_element(times[0].begin(), times[0].end()) /
                    *std::min_element(times[1].begin(), times[1].end()),
                median(times[0]) / median(times[1]));
}
