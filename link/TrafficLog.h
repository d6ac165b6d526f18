#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune {

enum class TrafficDirection { Receive = 1, Transmit = 2 };

// Told when the traffic log grew. Calls come from whichever thread wrote or read the port and
// never with the log's lock held, so the listener may call GetLogText.
//  - Transmit: the writer waits until OnTraffic returns (a window forwards it as a blocking call).
//  - Receive: the reader must not be held up; the listener only posts (a queued call) and returns.
class LogListener {
public:
    virtual ~LogListener() = default;
    virtual void OnTraffic(TrafficDirection direction, uint8_t firstByte) = 0;
};

// Text transcript of the bytes a port writes and reads, kept in a fixed ring of the newest
// `kCapacity` characters so that a long session never grows memory.
//
// Modes: 0 off, 1 command mode with a receive line open, 2 command mode with a transmit line
// open, 3 terminal. In command mode each byte is three characters (" 5A", or "  A" with
// showChars), 16 to a line; requests start on a line beginning "<", replies on one beginning
// ">", continuation lines with a space. In terminal mode printable text and line ends appear as
// they are, wrapped at 48 columns.
//
// Thread safety: the lock is re-entrant and guards the ring and the rendering state; mode and
// option setters are single atomic words.
class TrafficLog {
public:
    static constexpr size_t kCapacity = 300000;
    static constexpr int kModeOff = 0;
    static constexpr int kModeReceive = 1;
    static constexpr int kModeTransmit = 2;
    static constexpr int kModeTerminal = 3;

    // Starts cleared, with a receive line open: the text reads CR LF ">" CR LF ">".
    TrafficLog();

    // Renders one transmitted byte; takes the lock, notifies after releasing it.
    void LogTx(uint8_t value);
    // Renders received bytes; takes the lock, notifies after releasing it.
    void LogRx(const uint8_t* bytes, size_t count);

    // The text, oldest first. Rebuilt only when something was appended since the last call.
    std::string GetLogText();
    bool IsLogChanged() const { return changed_.load(); }
    // Empties the ring and opens a fresh line (CR LF ">"); the mode stays as it is.
    void ClearLog();
    void SuspendLog();
    void SetLogCommandMode() { mode_.store(kModeReceive); }
    void SetLogTerminalMode() { mode_.store(kModeTerminal); }
    void SetLogShowChars(bool on) { showChars_.store(on); }
    void SetLogBreakOnEol(bool on) { breakOnEol_.store(on); }
    void SetLogTx(bool on) { logTx_.store(on); }
    void SetLogListener(std::shared_ptr<LogListener> listener);

    int GetLogMode() const { return mode_.load(); }
    // The start of every ping and command exchange: a transmit line in progress is closed
    // so that the exchange's first byte opens a new one.
    void StartExchange();

    // Characters appended since the last clear (keeps counting past the capacity).
    size_t AppendedCount();
    // The log's re-entrant lock, for callers that need several calls to see one state.
    std::recursive_mutex& Mutex() { return lock_; }

private:
    void Append(char c);
    void Append(const char* text);
    void AppendRendered(uint8_t value);
    void OpenLine(const char* prefix);
    void Notify(TrafficDirection direction, uint8_t value);

    std::recursive_mutex lock_;
    std::unique_ptr<char[]> ring_;
    size_t count_ = 0;
    size_t writeIndex_ = 0;
    std::string snapshot_;
    int column_ = 0;
    std::shared_ptr<LogListener> listener_;

    std::atomic<bool> changed_{true};
    std::atomic<int> mode_{kModeReceive};
    std::atomic<bool> showChars_{false};
    std::atomic<bool> breakOnEol_{false};
    std::atomic<bool> logTx_{false};
};

}  // namespace kestrune
