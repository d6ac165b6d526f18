#pragma once

#include <cstddef>
#include <string>

namespace kestrune {

// Reads a whole input file, refusing anything that is not a regular file (a directory, a FIFO,
// a device such as /dev/zero) and any file larger than maxBytes, so that no input can block
// the tools or make them read without bound. False with a one-line reason in error.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& content,
                     std::string& error);

// Writes content to path whole or not at all: into a new temporary file in the same folder,
// which is then renamed onto path. path must be a new name or a regular file; a symbolic link,
// a folder, a FIFO or a device there is refused (and left alone). False with a one-line reason
// in error; path is then as it was.
bool WriteRegularFile(const std::string& path, const std::string& content, std::string& error);

}  // namespace kestrune
