// Files named on a command line (a chart, a report), written whole or not
// at all, and only where a shell's `>` could write. The rules, in order:
//
// 1. A name that ends in '/' names a folder and is refused.
// 2. A name that leads to one of the process's own open descriptors
//    (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written through that
//    descriptor, appended where it was opened to append, never replaced;
//    one that is not open is refused.
// 3. A symbolic link is followed: the file it names is written, the link stays.
// 4. A folder is refused; so is a socket, which cannot be opened as a file.
// 5. An existing regular file must be writable and its folder must take a new
//    file: it is replaced atomically, by a temporary file in the same folder
//    renamed over it, with its mode (and, where allowed, its owner) kept.
// 6. An existing file of another kind (a device, a FIFO) must be writable and
//    is written into, never replaced.
//    So is what a link names that only the system can follow (/dev/fd/N or
//    /dev/stdout to a pipe, as a shell's process substitution gives).
// 7. A new file is made like a replaced one, with the mode 0666 less the
//    umask; its folder must exist and take a new file.
//
// The check tries what the write will need of a folder (rules 5 and 7): it
// makes a file there and removes it, as the system may refuse one where the
// permissions allow it (/sys, /dev/fd/N of a descriptor not open). What is
// written into (rule 6) is not opened before the write: a FIFO's reader
// would take its close as the end of its input.
//
// The temporary file has a short name of its own and is made relative to its
// folder, so a name and a path work up to the system's limits, and it is
// removed on every way out, the stop signals and write errors of Signals.hpp
// included.
#pragma once

#include <string>

namespace cli {

// Whether path could be written now: "" or the reason why not.
std::string checkOutputFile(const std::string& path);

// Writes content to path by the rules above: "" or the reason of the failure.
std::string writeOutputFile(const std::string& path, const std::string& content);

}  // namespace cli
