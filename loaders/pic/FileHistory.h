#pragma once

#include <string>
#include <vector>

#include "link/Profile.h"

namespace kestrune {

// The file history of a loader tab as the profile keeps it (section "Settings"): the selected
// file under the key itself ("PicFile"), the list under the key with numbers from 1
// ("PicFile1", "PicFile2", ...), ended by an empty value. At most six entries; a file chosen
// again moves to the top.
class FileHistory {
public:
    static constexpr size_t kMaxEntries = 6;
    static constexpr size_t kMaxPathLength = 260;

    explicit FileHistory(std::string key) : key_(std::move(key)) {}

    void Load(Profile& profile);
    void Save(Profile& profile) const;

    // A file the technician chose: every entry equal to it (ignoring case) goes, it becomes the
    // top entry and the selection, the seventh entry drops off.
    void Choose(const std::string& path);
    // Selects the entry at index (out of range: none).
    void Select(int index);

    const std::vector<std::string>& Entries() const { return entries_; }
    const std::string& Selected() const { return selected_; }
    // The index of the selection in the list, -1 when it is not there.
    int SelectedIndex() const;

private:
    std::string key_;
    std::vector<std::string> entries_;
    std::string selected_;
};

}  // namespace kestrune
