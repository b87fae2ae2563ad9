// The rules of cli/OutputFile.hpp, called as functions: what each kind of
// name is, what is written where, what is kept, and that no temporary file
// is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/OutputFile.hpp"

namespace fs = std::filesystem;

namespace {

std::string content(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
}

struct Folder {
    fs::path path;
    Folder() {
        char name[] = "/tmp/tarvel-output-file-test.XXXXXX";
        EXPECT_NE(mkdtemp(name), nullptr);
        path = name;
    }
    ~Folder() { fs::remove_all(path); }
};

TEST(OutputFile, ReplacesAFileWholeAndKeepsItsModeAndLinks) {
    const Folder folder;
    const fs::path file = folder.path / "chart.svg", link = folder.path / "link.svg";
    std::ofstream(file) << "old";
    chmod(file.c_str(), 0640);
    struct stat before {};
    stat(file.c_str(), &before);
    fs::create_symlink("chart.svg", link);

    EXPECT_EQ(cli::writeOutputFile(link.string(), "new"), "");
    EXPECT_EQ(content(file), "new");
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat after {};
    stat(file.c_str(), &after);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over it

    const mode_t mask = umask(022);
    EXPECT_EQ(cli::writeOutputFile((folder.path / "new.svg").string(), "made"), "");
    umask(mask);
    struct stat made {};
    stat((folder.path / "new.svg").c_str(), &made);
    EXPECT_EQ(made.st_mode & 07777, 0644u);
    EXPECT_EQ(names(folder.path), (std::vector<std::string>{"chart.svg", "link.svg", "new.svg"}));
}

TEST(OutputFile, RefusesWhatItMustNotReplace) {
    const Folder folder;
    const fs::path socketPath = folder.path / "socket";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const int readOnly = open("/dev/null", O_RDONLY), closed = open("/dev/null", O_RDONLY);
    close(closed);
    const std::pair<std::string, std::string> cases[] = {
        {"", "the name is empty"},
        {folder.path.string() + "/", "the name ends in '/', so it names a folder"},
        {folder.path.string(), "it is a folder"},
        {socketPath.string(), "it is a socket"},
        {folder.path.string() + "/missing/chart.svg",
         "there is no folder '" + folder.path.string() + "/missing'"},
        {"/dev/fd/" + std::to_string(readOnly), "the descriptor it names is not open for writing"},
        {"/dev/fd/" + std::to_string(closed), "the descriptor it names is not open"},
        {"/proc/self/fd/" + std::to_string(closed), "the descriptor it names is not open"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(cli::checkOutputFile(path), reason) << path;
        EXPECT_EQ(cli::writeOutputFile(path, "x"), reason) << path;
    }
    close(readOnly);
    close(listener);
    EXPECT_EQ(names(folder.path), std::vector<std::string>{"socket"});
}

// A device and the process's own descriptors are written into, never
// replaced: a descriptor opened to append gets the text after what it holds.
TEST(OutputFile, WritesIntoDevicesAndThroughItsOwnDescriptors) {
    const Folder folder;
    EXPECT_EQ(cli::writeOutputFile("/dev/null", "x"), "");
    const fs::path log = folder.path / "log";
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        std::ofstream(log) << "keep\n";
        struct stat before {};
        stat(log.c_str(), &before);
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(cli::writeOutputFile(prefix + std::to_string(fd), "chart\n"), "") << prefix;
        close(fd);
        EXPECT_EQ(content(log), "keep\nchart\n") << prefix;
        struct stat after {};
        stat(log.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << prefix;
    }
    EXPECT_EQ(names(folder.path), std::vector<std::string>{"log"});
}

}  // namespace
