// The password table file: the input is the file; the first byte chooses which user logs in
// (the default administrator or a name taken from the input).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "users/PasswordTable.h"

namespace {

// Answers Ok to every message box without showing anything, so a run never waits for a user.
class NoBoxes final : public kestrune::MessageBoxes {
public:
    Answer Show(const std::string&, const std::string&, Buttons, Icon) override {
        return Answer::Ok;
    }
};

// One folder per process, made on first use by mkdtemp, which fills in the XXXXXX. Every run
// rewrites the same table file in it, and the process aborts when the folder cannot be made.
const std::filesystem::path& TableFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kfuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::filesystem::path& folder = TableFolder();
    NoBoxes boxes;
    kestrune::PasswordTable table(folder, "Fernshade Kestrune!!", "FIELDSERVICE", boxes);
    {
        std::FILE* file = std::fopen(table.Path().string().c_str(), "wb");
        if (!file)
            std::abort();
        std::fwrite(data + 1, 1, size - 1, file);
        std::fclose(file);
    }
    // A first byte of 128 or more takes the name from the start of the file itself, data[0] % 32
    // bytes long but no longer than the file. For example, 0x85 gives a five-byte name.
    const std::string user = data[0] < 128 ? std::string("admin")
                                           : std::string(reinterpret_cast<const char*>(data + 1),
                                                         std::min<size_t>(size - 1, data[0] % 32));
    table.CheckLogin(user, "FIELDSERVICE", true);
    return 0;
}
