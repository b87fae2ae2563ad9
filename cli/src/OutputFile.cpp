#include "cli/OutputFile.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Signals.hpp"
#include "sim/Text.hpp"

namespace cli {

using sim::quoted;

namespace {

enum class Kind { create, replace, writeInto, writeThrough };

struct Target {
    std::string name;    // the path with the symbolic links at its end followed
    std::string folder;  // the folder the name is in
    Kind kind;
    struct stat status;   // of the existing file
    int descriptor = -1;  // the process's own, for writeThrough
};

// The descriptor of the process that a name stands for (/dev/fd/N,
// /proc/self/fd/N, /proc/<this process>/fd/N), -2 where it is not open, or
// -1 for another name.
int ownDescriptor(const std::string& name) {
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/",
                                    "/proc/" + std::to_string(getpid()) + "/fd/"};
    for (const std::string& prefix : prefixes) {
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
        int fd = 0;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9' || fd > 100000) return -1;
            fd = fd * 10 + (name[i] - '0');
        }
        return fcntl(fd, F_GETFD) == -1 ? -2 : fd;
    }
    return -1;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writable(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Makes a file of a short name of its own (".tarvel-" and six hex digits) in
// the open folder: its descriptor, or -1 with errno set. Relative to the
// folder, so that it works where the folder's path is near the system's
// limit.
int makeTemporary(int folder, std::string& name) {
    static unsigned made = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^
                                    (static_cast<unsigned long>(getpid()) << 12) ^
                                    (++made * 2654435761u);
        char text[16];
        std::snprintf(text, sizeof text, ".tarvel-%06lx", mixed & 0xffffffu);
        name = text;
        const int fd = openat(folder, text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A new file can be made in folder: "" or the reason. The system may
// refuse what the permissions allow (/proc, /sys, a descriptor's folder
// where the descriptor is not open), so a file is made there, as a write
// would, and removed at once.
std::string takesNewFile(const std::string& folder) {
    const std::string cannot = "cannot make a file in its folder: ";
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) {
        return errno == ENOENT ? "there is no folder " + quoted(folder) : std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) return quoted(folder) + " is not a folder";
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return cannot + std::strerror(errno);
    const int opened = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return cannot + std::strerror(errno);
    int error = 0;
    {
        StopSignalsHeld held;  // made and removed whole
        std::string temporary;
        const int fd = makeTemporary(opened, temporary);
        if (fd < 0) {
            error = errno;
        } else {
            close(fd);
            unlinkat(opened, temporary.c_str(), 0);
        }
    }
    close(opened);
    return error == 0 ? "" : cannot + std::strerror(error);
}

// Finds what path names and how it is written (the rules of the header).
std::string classify(const std::string& path, Target& target) {
    if (path.empty()) return "the name is empty";
    if (path.back() == '/') return "the name ends in '/', so it names a folder";
    target.name = path;
    bool exists = false;
    for (int links = 0;; ++links) {
        // one of the process's own descriptors (as /dev/stdout leads to):
        // written through it, appended where it was opened to append,
        // never replaced
        const int fd = ownDescriptor(target.name);
        if (fd == -2) return "the descriptor it names is not open";
        if (fd >= 0) {
            if (fstat(fd, &target.status) != 0) return std::strerror(errno);
            const mode_t type = target.status.st_mode & S_IFMT;
            if (type == S_IFDIR) return "it is a folder";
            const int flags = fcntl(fd, F_GETFL);
            if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY)
                return "the descriptor it names is not open for writing";
            target.kind = Kind::writeThrough;
            target.descriptor = fd;
            return "";
        }
        if (lstat(target.name.c_str(), &target.status) == 0) {
            exists = true;
        } else if (errno != ENOENT && errno != ENOTDIR) {  // the folder is looked at below
            return std::strerror(errno);
        }
        if (!exists || !S_ISLNK(target.status.st_mode)) break;
        if (links == 40) return std::strerror(ELOOP);
        char link[PATH_MAX];
        const ssize_t length = readlink(target.name.c_str(), link, sizeof link);
        if (length < 0) return std::strerror(errno);
        if (length == sizeof link) return std::strerror(ENAMETOOLONG);
        const std::string to(link, static_cast<std::size_t>(length));
        target.name = to[0] == '/' ? to : folderOf(target.name) + "/" + to;
        exists = false;
    }
    // a link that only the system can follow, as /dev/fd/N to a pipe
    // names "pipe:[N]": what it leads to is written into, as `>` would
    const bool systemLink = !exists && stat(path.c_str(), &target.status) == 0;
    if (systemLink) {
        target.name = path;
        exists = true;
    }
    target.folder = folderOf(target.name);
    if (!exists) {
        target.kind = Kind::create;
        return takesNewFile(target.folder);
    }
    const mode_t type = target.status.st_mode & S_IFMT;
    if (type == S_IFDIR) return "it is a folder";
    if (type == S_IFSOCK) return "it is a socket";
    if (!writable(target.name)) return std::strerror(errno);
    if (type != S_IFREG || systemLink) {
        target.kind = Kind::writeInto;
        return "";
    }
    target.kind = Kind::replace;
    return takesNewFile(target.folder);
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes content to a temporary file in the target's folder and renames it
// over the target's name.
std::string replace(const Target& target, const std::string& content) {
    // O_PATH: a folder that may be written but not read takes a new file too
    const int folder = open(target.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return std::strerror(errno);
    std::string temporary;
    int fd;
    {
        StopSignalsHeld held;
        fd = makeTemporary(folder, temporary);
        if (fd < 0) {
            const int error = errno;
            close(folder);
            return std::strerror(error);
        }
        setTemporaryFile(folder, temporary.c_str());
    }
    mode_t mode = newFileMode();
    if (target.kind == Kind::replace) {
        // the owner first: a change of owner clears the set-ID bits
        // refused unless privileged: the file is then the writer's, as an editor leaves it
        if (fchown(fd, target.status.st_uid, target.status.st_gid) != 0) errno = 0;
        mode = target.status.st_mode & 07777;
    }
    int error = fchmod(fd, mode) == 0 ? 0 : errno;
    if (error == 0) error = writeAll(fd, content.data(), content.size());
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    StopSignalsHeld held;
    if (error == 0 && renameat(folder, temporary.c_str(), AT_FDCWD, target.name.c_str()) != 0)
        error = errno;
    if (error != 0) unlinkat(folder, temporary.c_str(), 0);
    setTemporaryFile(-1, nullptr);
    close(folder);
    if (error != 0) return std::strerror(error);
    // the rename itself on disk, where the folder can be synced
    const int synced = open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (synced >= 0) {
        fsync(synced);
        close(synced);
    }
    return "";
}

// Writes content into the existing file, as `>` would.
std::string writeInto(const Target& target, const std::string& content) {
    int fd;
    while ((fd = open(target.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0) {
        if (errno != EINTR) return std::strerror(errno);
        endIfStopped();  // a FIFO without a reader waits in open()
    }
    int error = writeAll(fd, content.data(), content.size());
    if (close(fd) != 0 && error == 0) error = errno;
    return error == 0 ? "" : std::strerror(error);
}

}  // namespace

std::string checkOutputFile(const std::string& path) {
    Target target;
    return classify(path, target);
}

std::string writeOutputFile(const std::string& path, const std::string& content) {
    Target target;
    const std::string reason = classify(path, target);
    if (!reason.empty()) return reason;
    switch (target.kind) {
        case Kind::writeThrough:
            if (const int error = writeAll(target.descriptor, content.data(), content.size()))
                return std::strerror(error);
            return "";
        case Kind::writeInto:
            return writeInto(target, content);
        default:
            return replace(target, content);
    }
}

}  // namespace cli
