// Running a built program as a child process, through the emulator in a
// cross build.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct Child {
    pid_t pid;
    int errorOutput;  // read end of its standard error
};

// Starts program with args, standard output on fd (closed when fd < 0) and
// SIGPIPE as given.
inline Child start(const char* program, const std::vector<std::string>& args, int fd,
                   bool ignorePipeSignal = false) {
    int errorPipe[2];
    EXPECT_EQ(pipe(errorPipe), 0);
    std::vector<const char*> argv;
#ifdef TARVEL_EMULATOR
    argv.push_back(TARVEL_EMULATOR);
#endif
    argv.push_back(program);
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
        dup2(errorPipe[1], STDERR_FILENO);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
        } else {
            close(STDOUT_FILENO);
        }
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(errorPipe[1]);
    return {pid, errorPipe[0]};
}

inline std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    close(fd);
    return text;
}

inline int waitFor(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

struct Finished {
    int exitStatus;  // -1 when ended by a signal
    std::string out, err;
};

// Runs program with args to its end and collects what it wrote.
inline Finished runToEnd(const char* program, const std::vector<std::string>& args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const Child child = start(program, args, out[1]);
    close(out[1]);
    Finished finished;
    finished.out = readAll(out[0]);
    finished.err = readAll(child.errorOutput);
    const int status = waitFor(child.pid);
    finished.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}
