// The built program, run as a process: its output through a pipe, and how
// it ends when standard output fails.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "process.hpp"

namespace {

TEST(Program, PrintsTheTrajectoryThroughAPipeAndKeepsRunning) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const Child child = start(TARVEL_EXECUTABLE, {}, out[1]);
    close(out[1]);
    std::FILE* lines = fdopen(out[0], "r");
    std::ifstream golden("data/tarvel_first_400_lines.txt");
    char text[64];
    std::string expected;
    for (int line = 1; line <= 400; ++line) {
        ASSERT_NE(std::fgets(text, sizeof text, lines), nullptr) << line;
        std::getline(golden, expected);
        ASSERT_EQ(text, expected + "\n") << "line " << line;
    }
    int status = 0;
    EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "it ended by itself";
    kill(child.pid, SIGTERM);
    std::fclose(lines);
    status = waitFor(child.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(readAll(child.errorOutput), "");
}

// The first `lines` lines the program writes; it is ended after them.
std::string firstLines(const char* program, long lines) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const Child child = start(program, {}, out[1]);
    close(out[1]);
    std::string text;
    char chunk[1 << 16];
    long seen = 0;
    while (seen < lines) {
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && seen < lines; ++i) {
            text.push_back(chunk[i]);
            seen += chunk[i] == '\n';
        }
    }
    kill(child.pid, SIGKILL);
    close(out[0]);
    waitFor(child.pid);
    close(child.errorOutput);
    return text;
}

// The reference build evaluates every rule literally and prints with printf.
TEST(Program, FirstMillionLinesEqualTheLiteralPrintfBuild) {
    const std::string fast = firstLines(TARVEL_EXECUTABLE, 1000000);
    const std::string reference = firstLines(BASELINE_EXECUTABLE, 1000000);
    ASSERT_EQ(std::count(reference.begin(), reference.end(), '\n'), 1000000);
    EXPECT_TRUE(fast == reference)
        << "outputs differ from byte "
        << std::mismatch(fast.begin(), fast.end(), reference.begin()).first - fast.begin();
}

TEST(Program, EndsQuietlyBySigpipeWhenTheReaderLeaves) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    const Child child = start(TARVEL_EXECUTABLE, {}, out[1]);
    close(out[1]);
    const int status = waitFor(child.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
    EXPECT_EQ(readAll(child.errorOutput), "");
}

TEST(Program, ReportsWriteErrorsAndExitsWithOne) {
    struct Case {
        const char* name;
        std::string message;
    };
    const Case cases[] = {
        {"full disk", "tarvel: write error: No space left on device\n"},
        {"closed standard output", "tarvel: write error: Bad file descriptor\n"},
        {"reader gone, SIGPIPE ignored", "tarvel: write error: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        Child child{};
        const std::string name = c.name;
        if (name == "full disk") {
            const int full = open("/dev/full", O_WRONLY);
            ASSERT_GE(full, 0);
            child = start(TARVEL_EXECUTABLE, {}, full);
            close(full);
        } else if (name == "closed standard output") {
            child = start(TARVEL_EXECUTABLE, {}, -1);
        } else {
            int out[2];
            ASSERT_EQ(pipe(out), 0);
            close(out[0]);
            child = start(TARVEL_EXECUTABLE, {}, out[1], true);
            close(out[1]);
        }
        const int status = waitFor(child.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name;
        EXPECT_EQ(readAll(child.errorOutput), c.message) << c.name;
    }
}

}  // namespace
