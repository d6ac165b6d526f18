/*
 * Creates a uniquely named directory under the system temp path, using mkdtemp on POSIX and random
 * names on Windows, and removes it with its contents on destruction. Path stays empty on failure.
 */
#include "tests/support/TempDir.h"

#include <filesystem>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace kestrune::test {

TempDir::TempDir() {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
#ifdef _WIN32
    // No mkdtemp: a random name, made only when it is not there yet.
    if (ec)
        return;
    std::random_device random;
    // Tries up to 100 random names. create_directory returns false for a name that already exists,
    // so an existing directory is never taken over.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const auto candidate = base / ("kestrune-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate, ec) && !ec)
            path_ = candidate.generic_string();
    }
#else
    // Falls back to /tmp when the temp path cannot be found. mkdtemp replaces the XXXXXX in the
    // buffer in place.
    std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / "kestrune-test-XXXXXX");
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
#endif
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

}  // namespace kestrune::test
