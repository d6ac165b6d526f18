/*
 * Keeps a copy of the traffic log's text together with a deque of marks. Each mark pairs a running
 * count of characters ever appended with the time an update first saw that count. Update adds
 * marks and trims the ones that now only cover text no longer shown, and Lines uses SeenAt to give
 * each line the time of the first update that contained its first character.
 */
#include "console/LogTextModel.h"

#include <algorithm>
#include <mutex>

namespace kestrune {

void LogTextModel::Update(TrafficLog& log, TimePoint now) {
    std::string text;
    uint64_t appended;
    {
        // The text and the count are read under one lock so they describe the same moment.
        std::lock_guard<std::recursive_mutex> guard(log.Mutex());
        text = log.GetLogText();
        appended = log.AppendedCount();
    }
    // A count lower than before means the log was reset, so every old mark describes characters
    // that are gone.
    if (appended < appended_)
        marks_.clear();  // the log was cleared since
    // A mark is added only when something new arrived, so unchanged text keeps its earlier times.
    if (marks_.empty() || appended > marks_.back().appended)
        marks_.push_back({appended, now});
    if (text.size() > kCapacity)
        text.erase(0, text.size() - kCapacity);
    // Marks that end before the oldest character still shown are no longer needed.
    const uint64_t start = appended - std::min<uint64_t>(appended, text.size());
    while (marks_.size() > 1 && marks_.front().appended <= start)
        marks_.pop_front();
    text_ = std::move(text);
    appended_ = appended;
    ++version_;
    if (changed_)
        changed_();
}

LogTextModel::TimePoint LogTextModel::SeenAt(uint64_t offset) const {
    // Finds the first mark whose count exceeds the offset. With marks {100,t1} and {250,t2},
    // offset 120 gives t2. An offset past every mark gives the last mark's time, and no marks
    // gives the epoch.
    auto it = std::upper_bound(marks_.begin(), marks_.end(), offset,
                               [](uint64_t o, const Mark& m) { return o < m.appended; });
    if (it == marks_.end())
        return marks_.empty() ? TimePoint{} : marks_.back().at;
    return it->at;
}

std::vector<LogTextModel::Line> LogTextModel::Lines() const {
    std::vector<Line> lines;
    // start is the absolute offset of text_'s first character, which is what the marks are
    // measured against.
    const uint64_t start = appended_ - std::min<uint64_t>(appended_, text_.size());
    size_t begin = 0;
    while (begin <= text_.size()) {
        size_t end = text_.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = text_.size();
        lines.push_back({text_.substr(begin, end - begin), SeenAt(start + begin)});
        if (end == text_.size())
            break;
        size_t next = end + 1;
        // A CR LF pair counts as one break, while a lone CR or a lone LF each end a line.
        if (text_[end] == '\r' && next < text_.size() && text_[next] == '\n')
            ++next;
        begin = next;
    }
    return lines;
}

}  // namespace kestrune
