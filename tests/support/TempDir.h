#pragma once

#include <string>

namespace kestrune::test {

// A fresh private directory under the system's temp folder, removed with what it holds.
// Path() is empty when it could not be made.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kestrune::test
