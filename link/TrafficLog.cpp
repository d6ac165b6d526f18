/*
 * Renders port traffic as text into a fixed ring of characters. Appends wrap over the oldest
 * characters, and GetLogText rebuilds the text oldest-first only after something changed. The mode
 * decides whether bytes appear as hex columns behind "<" and ">" prefixes or as raw terminal text.
 * Listeners are told after the lock is released.
 */
#include "link/TrafficLog.h"

#include <cstdio>

namespace kestrune {

namespace {
// In command mode each byte adds 3 to column_, so a line wraps after 16 bytes. In terminal mode
// each character adds 1.
constexpr int kLineWidth = 48;  // 16 bytes of three characters

bool IsLineEnd(uint8_t c) {
    return c == '\r' || c == '\n';
}
bool IsPrintable(uint8_t c) {
    return c >= 0x20 && c <= 0x7E;
}
}  // namespace

TrafficLog::TrafficLog() : ring_(new char[kCapacity]) {
    // ClearLog already opens one ">" line, so the text starts with two of them.
    ClearLog();
    OpenLine(">");
    mode_.store(kModeReceive);
}

void TrafficLog::Append(char c) {
    ++count_;
    // The index wraps before the store, so once 300000 characters are written the next one
    // overwrites the oldest. count_ keeps growing.
    if (writeIndex_ >= kCapacity)
        writeIndex_ = 0;
    ring_[writeIndex_++] = c;
    changed_.store(true);
}

void TrafficLog::Append(const char* text) {
    while (*text)
        Append(*text++);
}

void TrafficLog::OpenLine(const char* prefix) {
    Append("\r\n");
    Append(prefix);
    column_ = 0;
}

void TrafficLog::AppendRendered(uint8_t value) {
    char text[4];
    // Both forms take three characters plus the terminator, which fills text[4].
    if (showChars_.load() && IsPrintable(value))
        std::snprintf(text, sizeof text, "  %c", static_cast<char>(value));
    else
        std::snprintf(text, sizeof text, " %02X", value);
    Append(text);
}

void TrafficLog::LogTx(uint8_t value) {
    bool notify = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        int mode = mode_.load();
        if (!logTx_.load() ||
            (mode != kModeReceive && mode != kModeTransmit && mode != kModeTerminal))
            return;
        // The first transmitted byte after a reply opens a fresh "<" line.
        if (mode == kModeReceive) {
            OpenLine("<");
            mode_.store(kModeTransmit);
            mode = kModeTransmit;
        }
        if (mode == kModeTransmit) {
            if (column_ >= kLineWidth)
                OpenLine(" ");
            column_ += 3;
            AppendRendered(value);
        } else {
            if (column_ >= kLineWidth) {
                Append("\r\n");
                column_ = 0;
            }
            // A line end resets the column, and the byte itself then counts as 1.
            if (IsLineEnd(value))
                column_ = 0;
            column_ += 1;
            Append(static_cast<char>(value));
        }
        notify = true;
    }
    // Notify runs outside the lock, as the listener contract requires.
    if (notify)
        Notify(TrafficDirection::Transmit, value);
}

void TrafficLog::LogRx(const uint8_t* bytes, size_t count) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        int mode = mode_.load();
        // An empty batch returns here, before bytes[0] is read for the notification.
        if (count == 0 || mode == kModeOff)
            return;
        if (mode == kModeTransmit) {
            OpenLine(">");
            mode_.store(kModeReceive);
            mode = kModeReceive;
        }
        if (mode == kModeReceive) {
            for (size_t i = 0; i < count; ++i) {
                if (column_ >= kLineWidth)
                    OpenLine(" ");
                column_ += 3;
                AppendRendered(bytes[i]);
                if (breakOnEol_.load() && IsLineEnd(bytes[i]))
                    OpenLine(">");
            }
        } else if (mode == kModeTerminal) {
            const size_t before = count_;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t c = bytes[i];
                if (column_ >= kLineWidth) {
                    Append("\r\n");
                    column_ = 0;
                }
                // Control bytes other than CR and LF are dropped.
                if (IsLineEnd(c)) {
                    column_ = 1;
                    Append(static_cast<char>(c));
                } else if (IsPrintable(c)) {
                    column_ += 1;
                    Append(static_cast<char>(c));
                }
            }
            if (count_ == before)
                return;  // only dropped control bytes: the text did not grow
        } else {
            return;
        }
    }
    Notify(TrafficDirection::Receive, bytes[0]);
}

void TrafficLog::Notify(TrafficDirection direction, uint8_t value) {
    std::shared_ptr<LogListener> listener;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // The shared_ptr is copied under the lock, so a concurrent SetLogListener cannot destroy
        // the listener during the call.
        listener = listener_;
    }
    if (listener)
        listener->OnTraffic(direction, value);
}

std::string TrafficLog::GetLogText() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (changed_.load()) {
        // After wrapping, the oldest character sits at writeIndex_. With writeIndex_ 10, the text
        // is positions 10 to 299999 followed by 0 to 9.
        if (count_ > kCapacity) {
            snapshot_.assign(ring_.get() + writeIndex_, kCapacity - writeIndex_);
            snapshot_.append(ring_.get(), writeIndex_);
        } else {
            snapshot_.assign(ring_.get(), count_);
        }
        changed_.store(false);
    }
    return snapshot_;
}

void TrafficLog::ClearLog() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    count_ = 0;
    // The mode is kept, and OpenLine resets the column.
    writeIndex_ = 0;
    OpenLine(">");
}

void TrafficLog::SuspendLog() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    mode_.store(kModeOff);
}

void TrafficLog::SetLogListener(std::shared_ptr<LogListener> listener) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    listener_ = std::move(listener);
}

void TrafficLog::StartExchange() {
    int expected = kModeTransmit;
    // Only an open transmit line is closed. Off and terminal modes stay as they are, and the next
    // LogTx then opens a "<" line.
    mode_.compare_exchange_strong(expected, kModeReceive);
}

size_t TrafficLog::AppendedCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return count_;
}

}  // namespace kestrune
