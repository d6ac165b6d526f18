/*
 * Keeps a tab's list of recent files and its current selection, stored in the profile's Settings
 * section under one key. Load reads the numbered entries up to the first empty one and falls back
 * to the first entry when the stored selection is not listed; Save writes them back with an empty
 * terminator. Choose moves a path to the top. Every path is cut to kMaxPathLength characters.
 */
#include "loaders/pic/FileHistory.h"

#include <algorithm>
#include <cctype>

namespace kestrune {

namespace {

constexpr const char* kSection = "Settings";

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    // Compares the strings character by character through tolower on unsigned char values, so
    // characters with the high bit set do not reach tolower as negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

void FileHistory::Load(Profile& profile) {
    entries_.clear();
    selected_ = profile.GetProfileString(kSection, key_, "").substr(0, kMaxPathLength);
    // Reading stops at the first missing or empty numbered value; the count read here is not
    // capped at kMaxEntries.
    for (int i = 1;; ++i) {
        std::string entry = profile.GetProfileString(kSection, key_ + std::to_string(i), "");
        if (entry.empty())
            break;
        entries_.push_back(entry.substr(0, kMaxPathLength));
    }
    // The stored selection when it is listed, else the first entry.
    if (SelectedIndex() < 0)
        selected_ = entries_.empty() ? selected_ : entries_.front();
}

void FileHistory::Save(Profile& profile) const {
    // An empty selection is not written, so the value stored earlier stays in the profile.
    if (!selected_.empty())
        profile.WriteProfileString(kSection, key_, selected_);
    size_t i = 0;
    for (; i < entries_.size(); ++i)
        profile.WriteProfileString(kSection, key_ + std::to_string(i + 1), entries_[i]);
    // The empty value after the last entry ends the list, so higher numbers left over from a
    // longer earlier save are not read back; with 3 entries, key 4 is written empty.
    profile.WriteProfileString(kSection, key_ + std::to_string(i + 1), "");
}

void FileHistory::Choose(const std::string& path) {
    const std::string chosen = path.substr(0, kMaxPathLength);
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(),
                       [&](const std::string& e) { return SameIgnoringCase(e, chosen); }),
        entries_.end());
    // The cap is applied after the insert, so at most one old entry drops off.
    entries_.insert(entries_.begin(), chosen);
    if (entries_.size() > kMaxEntries)
        entries_.pop_back();
    selected_ = chosen;
}

void FileHistory::Select(int index) {
    if (index >= 0 && static_cast<size_t>(index) < entries_.size())
        selected_ = entries_[static_cast<size_t>(index)];
}

int FileHistory::SelectedIndex() const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        // This match is exact and case-sensitive, unlike the case-blind removal in Choose.
        if (entries_[i] == selected_)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace kestrune
