#pragma once

#include <cstddef>
#include <string>

namespace kestrune {

// Reads a whole input file, refusing anything that is not a regular file (a directory, a FIFO,
// a device such as /dev/zero) and any file larger than maxBytes, so that no input can block
// the tools or make them read without bound. False with a one-line reason in error.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& content,
                     std::string& error);

// Writes content to path whole or not at all. The bytes go to a new temporary file in the same
// folder, flushed to the disk, which is then renamed onto path: a reader sees the old file or
// the new one, never a part. Only a regular file or a name that is free is replaced; a symbolic
// link, folder, device or FIFO at path is refused and left as it is. A replaced file keeps its
// permission bits. False with a one-line reason in error; path is then as it was and no
// temporary file is left behind.
bool WriteRegularFile(const std::string& path, const std::string& content, std::string& error);

// Whether a file of the user's may be written at path: it names nothing yet or a regular file
// (looked at without following a link). False, with the reason WriteRegularFile would give in
// error, for a symbolic link, folder, device or FIFO. For files written as they grow (a
// transcript) and files another library writes (a profile), which cannot go through
// WriteRegularFile.
bool IsRegularFileTarget(const std::string& path, std::string& error);

}  // namespace kestrune
