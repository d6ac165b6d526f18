/*
 * Builds the test patterns and checks a received stream against them: PatternGenerator yields the
 * bytes of MakePattern's patterns one at a time, and PatternChecker follows received bytes with
 * the last value, the position in the pattern and a bad-pattern flag.
 */
#include "linktest/Pattern.h"

#include <algorithm>

namespace kestrune {

std::vector<uint8_t> MakePattern(uint8_t start, int n) {
    n = std::clamp(n, kMinPatternBytes, kMaxPatternBytes);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n - 1; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(start + i);
    // For start 254 and n 4 this gives 254, 255, 0, 0.
    bytes[static_cast<size_t>(n - 1)] = static_cast<uint8_t>(start + n - 2);
    return bytes;
}

PatternGenerator::PatternGenerator(int patternBytes)
    : n_(std::clamp(patternBytes, kMinPatternBytes, kMaxPatternBytes)) {}

uint8_t PatternGenerator::Next(bool& endsPattern) {
    const int offset = index_ < n_ - 1 ? index_ : n_ - 2;
    const uint8_t value = static_cast<uint8_t>(start_ + offset);
    endsPattern = ++index_ == n_;
    if (endsPattern) {
        index_ = 0;
        ++start_;
    }
    return value;
}

PatternChecker::PatternChecker(int patternBytes, int dataBits)
    : n_(std::clamp(patternBytes, kMinPatternBytes, kMaxPatternBytes)),
      values_(1 << std::clamp(dataBits, 5, 8)) {}

void PatternChecker::CountError() {
    ++errors_;
    if (positions_.size() < kMaxPositions)
        positions_.push_back(bytes_ - 1);
}

PatternChecker::Verdict PatternChecker::Feed(uint8_t byte) {
    // With 7 data bits values_ is 128, so a received 200 is taken as 72.
    const int v = byte % values_;
    ++bytes_;
    ++inPattern_;
    Verdict verdict = Verdict::None;
    if (v == last_) {
        if (inPattern_ != n_) {
            CountError();
            verdict = Verdict::Error;
        } else if (!patternBad_) {
            ++received_;
            verdict = Verdict::Received;
        }
        patternBad_ = false;
        inPattern_ = 0;
        // A pattern 5, 6, 7, 7 leaves last_ at 9; the next pattern's first byte 6 is not taken as
        // an end, and is not checked for a jump since inPattern_ is then 1.
        last_ = (last_ + 2) % values_;
        return verdict;
    }
    if (inPattern_ > 1 && v != (last_ + 1) % values_) {
        CountError();
        patternBad_ = true;
        verdict = Verdict::Error;
    }
    last_ = v;
    return verdict;
}

}  // namespace kestrune
