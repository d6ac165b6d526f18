/*
 * Checks how the traffic log turns serial bytes into text. A table of cases drives a new log
 * through its setters and LogTx/LogRx, then compares GetLogText with the whole expected string.
 * The hex cases show sent bytes on '<' lines and received bytes on '>' lines, 16 bytes to a line,
 * plus the options for characters and line ends. The terminal cases show raw text wrapped at 48
 * columns. Separate tests check that clearing keeps terminal mode, that the text is a ring holding
 * the newest kCapacity characters, and that a listener hears of each logged batch while the log's
 * mutex is free.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "link/TrafficLog.h"

namespace kestrune {
namespace {

using Bytes = std::vector<uint8_t>;
// Text of a log that has just been made; every case except the cleared one expects its output
// after this prefix.
const std::string kFresh = "\r\n>\r\n>";

// Sends bytes in one LogTx call each, while Rx hands received bytes over as one buffer; the
// listener test counts calls per batch, so the difference matters there.
void Tx(TrafficLog& log, const Bytes& bytes) {
    for (uint8_t b : bytes)
        log.LogTx(b);
}
void Rx(TrafficLog& log, const Bytes& bytes) {
    log.LogRx(bytes.data(), bytes.size());
}

// One table row: name becomes the test's suffix and its PrintTo output, act drives the log, and
// expected is compared with the full text, prefix included.
struct RenderCase {
    const char* name;
    std::function<void(TrafficLog&)> act;
    std::string expected;  // the whole text
};
// Lets gtest print a failing case by its name rather than dumping the struct, which holds a
// std::function.
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

class TrafficLogRender : public ::testing::TestWithParam<RenderCase> {};

// Each case gets its own log, so no case sees another's text or settings.
TEST_P(TrafficLogRender, ProducesText) {
    TrafficLog log;
    GetParam().act(log);
    EXPECT_EQ(log.GetLogText(), GetParam().expected);
}

Bytes Repeat(uint8_t value, size_t n) {
    return Bytes(n, value);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrafficLogRender,
                         ::testing::Values(RenderCase{"fresh", [](TrafficLog&) {}, kFresh},
                                           RenderCase{"request_and_reply",
                                                      [](TrafficLog& l) {
                                                          // With sent bytes logged, a transmit opens a '<'
                                                          // line and the switch to receive opens a '>' line;
                                                          // each byte is a space and two upper-case hex
                                                          // digits.
                                                          l.SetLogTx(true);
                                                          Tx(l, {0x5A, 0x0B, 0x00, 0x00, 0x9B});
                                                          Rx(l, {0x90});
                                                      },
                                                      kFresh + "\r\n< 5A 0B 00 00 9B\r\n> 90"},
                                           RenderCase{"tx_not_logged",
                                                      [](TrafficLog& l) {
                                                          // Sent bytes are dropped by default, and the
                                                          // received byte continues the '>' line the fresh
                                                          // text already ends with, so no new marker appears.
                                                          Tx(l, {0x80});
                                                          Rx(l, {0x90});
                                                      },
                                                      kFresh + " 90"},
                                           RenderCase{
                                               "seventeenth_byte_wraps",
                                               [](TrafficLog& l) { Rx(l, Repeat(0x11, 17)); },
                                               [] {
                                                   // Sixteen bytes fill a line; the seventeenth goes on
                                                   // a continuation line that starts with two spaces
                                                   // instead of a marker.
                                                   std::string s = kFresh;
                                                   for (int i = 0; i < 16; ++i)
                                                       s += " 11";
                                                   return s + "\r\n  11";
                                               }()},
                                           RenderCase{"tx_wrap_and_new_exchange",
                                                      [](TrafficLog& l) {
                                                          l.SetLogTx(true);
                                                          Tx(l, Repeat(0x22, 17));
                                                          // StartExchange opens a new '<' line even though the
                                                          // direction did not change.
                                                          l.StartExchange();
                                                          Tx(l, {0x80});
                                                      },
                                                      [] {
                                                          std::string s = kFresh + "\r\n<";
                                                          for (int i = 0; i < 16; ++i)
                                                              s += " 22";
                                                          return s + "\r\n  22\r\n< 80";
                                                      }()},
                                           RenderCase{"show_chars",
                                                      [](TrafficLog& l) {
                                                          // A printable byte shows as two spaces and the
                                                          // character, keeping the three-column width of hex,
                                                          // while 0x0D and 0x7F stay in hex.
                                                          l.SetLogShowChars(true);
                                                          Rx(l, {0x41, 0x0D, 0x7F});
                                                      },
                                                      kFresh + "  A 0D 7F"},
                                           RenderCase{"break_on_eol",
                                                      [](TrafficLog& l) {
                                                          // The 0x0A stays at the end of its line and the byte
                                                          // after it starts a new '>' line.
                                                          l.SetLogBreakOnEol(true);
                                                          Rx(l, {0x41, 0x0A, 0x42});
                                                      },
                                                      kFresh + " 41 0A\r\n> 42"},
                                           RenderCase{"terminal_filters",
                                                      [](TrafficLog& l) {
                                                          // Terminal mode appends the characters themselves:
                                                          // the 0x07 is dropped and CR LF pass through
                                                          // unchanged.
                                                          l.SetLogTerminalMode();
                                                          Rx(l, {0x07, 'A', 'B', '\r', '\n'});
                                                      },
                                                      kFresh + "AB\r\n"},
                                           RenderCase{"terminal_wraps_at_48",
                                                      [](TrafficLog& l) {
                                                          // With 49 characters, a line break goes in after the
                                                          // 48th.
                                                          l.SetLogTerminalMode();
                                                          Rx(l, Repeat('x', 49));
                                                      },
                                                      kFresh + std::string(48, 'x') + "\r\nx"},
                                           RenderCase{"terminal_tx_raw",
                                                      [](TrafficLog& l) {
                                                          // Sent bytes in terminal mode go in raw, and here
                                                          // 0x07 is kept, unlike on receive.
                                                          l.SetLogTerminalMode();
                                                          l.SetLogTx(true);
                                                          Tx(l, {'a', 0x07});
                                                      },
                                                      kFresh + "a\x07"},
                                           RenderCase{"clear_in_terminal_mode",
                                                      [](TrafficLog& l) {
                                                          // ClearLog resets the text to a single "\r\n>"
                                                          // prompt rather than the fresh double one, and later
                                                          // bytes follow it.
                                                          l.SetLogTerminalMode();
                                                          Rx(l, {'A'});
                                                          l.ClearLog();
                                                          Rx(l, {'B'});
                                                      },
                                                      "\r\n>B"},
                                           RenderCase{"suspended",
                                                      [](TrafficLog& l) {
                                                          // While the log is suspended, neither direction is
                                                          // logged, even with SetLogTx on.
                                                          l.SetLogTx(true);
                                                          l.SuspendLog();
                                                          Tx(l, {0x80});
                                                          Rx(l, {0x90});
                                                      },
                                                      kFresh}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrafficLog, ClearInTerminalModeKeepsMode) {
    TrafficLog log;
    log.SetLogTerminalMode();
    // Clearing must not drop the log back to hex mode.
    log.ClearLog();
    EXPECT_EQ(log.GetLogMode(), TrafficLog::kModeTerminal);
}

TEST(TrafficLog, RingKeepsNewestCapacityCharacters) {
    TrafficLog log;
    log.SetLogTerminalMode();
    log.ClearLog();  // "\r\n>": 3 characters
    // Printable text with a line end every 40 characters is appended exactly as it is.
    std::string text;
    // Stops three short of kCapacity so the three-character prompt fills the ring exactly; every
    // 40th character is a newline, so no line reaches the 48-column wrap and the text goes in
    // unchanged.
    for (size_t i = 0; text.size() + 3 < TrafficLog::kCapacity; ++i)
        text += (i % 40 == 39) ? '\n' : static_cast<char>('a' + i % 26);
    const Bytes bytes(text.begin(), text.end());
    Rx(log, bytes);
    const std::string all = "\r\n>" + text;
    ASSERT_EQ(all.size(), TrafficLog::kCapacity);
    EXPECT_EQ(log.GetLogText(), all);

    // One more character pushes out the oldest: the text loses its first character, while
    // AppendedCount keeps counting everything ever appended, kCapacity + 1 here.
    Rx(log, {'Z'});
    EXPECT_EQ(log.AppendedCount(), TrafficLog::kCapacity + 1);
    EXPECT_EQ(log.GetLogText(), all.substr(1) + "Z");
    // After the text has been read, the log reports no change, even though the last append evicted
    // a character.
    EXPECT_FALSE(log.IsLogChanged());
}

class RecordingListener : public LogListener {
public:
    explicit RecordingListener(TrafficLog& log) : log_(log) {}
    // Runs on the thread that logged. The probe runs on another thread because a try_lock from a
    // thread that may hold the mutex proves nothing. get() waits for the probe, so each call is
    // recorded before the logging call returns.
    void OnTraffic(TrafficDirection direction, uint8_t firstByte) override {
        // Another thread must be able to take the lock while we are being told.
        auto free = std::async(std::launch::async, [this] {
            if (!log_.Mutex().try_lock())
                return false;
            log_.Mutex().unlock();
            return true;
        });
        calls.push_back({direction, firstByte, free.get()});
    }
    struct Call {
        TrafficDirection direction;
        uint8_t value;
        // True when the other thread could take and release the log's mutex during the
        // notification.
        bool lockFree;
    };
    std::vector<Call> calls;

private:
    TrafficLog& log_;
};

TEST(TrafficLog, ListenerToldWithoutLockHeld) {
    TrafficLog log;
    auto listener = std::make_shared<RecordingListener>(log);
    log.SetLogListener(listener);

    log.SetLogTx(true);
    // One call per logged batch, carrying its first byte: 0x5A for the sent byte and 0x90 for the
    // two-byte reply; input that is unlogged, empty or dropped makes no call.
    Tx(log, {0x5A});
    Rx(log, {0x90, 0x91});
    log.SetLogTx(false);
    Tx(log, {0x80});        // not logged: no call
    log.LogRx(nullptr, 0);  // nothing: no call
    log.SetLogTerminalMode();
    Rx(log, {0x07});  // dropped: the text did not grow

    ASSERT_EQ(listener->calls.size(), 2u);
    EXPECT_EQ(listener->calls[0].direction, TrafficDirection::Transmit);
    EXPECT_EQ(listener->calls[0].value, 0x5A);
    EXPECT_EQ(listener->calls[1].direction, TrafficDirection::Receive);
    EXPECT_EQ(listener->calls[1].value, 0x90);
    EXPECT_TRUE(listener->calls[0].lockFree);
    EXPECT_TRUE(listener->calls[1].lockFree);

    // After the listener is removed, logging goes on without telling it.
    log.SetLogListener(nullptr);
    Rx(log, {'A'});
    EXPECT_EQ(listener->calls.size(), 2u);
}

}  // namespace
}  // namespace kestrune
