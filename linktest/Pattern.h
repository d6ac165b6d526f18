#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune {

// Bytes per pattern: 4 to 256.
inline constexpr int kMinPatternBytes = 4;
inline constexpr int kMaxPatternBytes = 256;

// The pattern of n bytes that starts at start: start, start+1, ..., start+n-2, then start+n-2
// once more (all modulo 256). The repeated byte marks the end of the pattern.
std::vector<uint8_t> MakePattern(uint8_t start, int n);

// The endless stream of a run: the first pattern starts at 0, each next one a value higher
// (wrapping from 255 to 0).
class PatternGenerator {
public:
    explicit PatternGenerator(int patternBytes);

    int PatternBytes() const { return n_; }
    // The next byte of the stream; endsPattern is set on a pattern's repeated last byte.
    uint8_t Next(bool& endsPattern);
    // Bytes of the current pattern still to come (n when a pattern has just ended).
    int LeftInPattern() const { return n_ - index_; }

private:
    int n_;
    uint8_t start_ = 0;
    int index_ = 0;
};

// Checks the received stream byte by byte, as it arrives.
//
// With p the last value seen and k the bytes of the current pattern including v:
// - v equal to p ends a pattern: when k is not the pattern length it counts an error, else the
//   pattern counts as received unless an error was seen inside it. The last value then becomes
//   p+2, so that the next pattern's first byte is never taken for an end.
// - otherwise, from the second byte of a pattern on, a value that is not p+1 counts an error and
//   marks the pattern as bad.
// So one lost byte in the middle of a pattern counts two errors (the jump, then the wrong
// length), and a lost repeated last byte merges two patterns into one with two errors.
//
// A line of fewer data bits (7) carries only the low bits of each byte: the values then count
// modulo 2^dataBits (128), so that a clean line counts no error where the patterns pass 127.
class PatternChecker {
public:
    enum class Verdict { None, Received, Error };

    explicit PatternChecker(int patternBytes, int dataBits = 8);

    Verdict Feed(uint8_t byte);

    uint64_t Received() const { return received_; }
    uint64_t Errors() const { return errors_; }
    uint64_t Bytes() const { return bytes_; }
    // Stream positions (from 0) of the bytes that counted an error; the first kMaxPositions.
    const std::vector<uint64_t>& ErrorPositions() const { return positions_; }

    static constexpr size_t kMaxPositions = 1000;

private:
    void CountError();

    int n_;
    int values_;  // 2^dataBits: 256, or 128 for 7 data bits
    int last_ = -1;
    int inPattern_ = 0;
    bool patternBad_ = false;
    uint64_t received_ = 0;
    uint64_t errors_ = 0;
    uint64_t bytes_ = 0;
    std::vector<uint64_t> positions_;
};

}  // namespace kestrune
