#pragma once

#include <cstddef>
#include <string>

namespace kestrune {

// Reads a whole input file, refusing anything that is not a regular file (a directory, a FIFO,
// a device such as /dev/zero) and any file larger than maxBytes, so that no input can block
// the tools or make them read without bound. False with a one-line reason in error.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& content,
                     std::string& error);

}  // namespace kestrune
