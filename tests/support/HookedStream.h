#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::test {

// An output stream that keeps what is written to it and runs a hook, once, at the end of the
// first line that holds a given text: a test acts at a known point of a command (a Ctrl-C, a
// file replaced) from inside the command's own output.
class HookedStream : public std::ostream {
public:
    HookedStream() : std::ostream(&buffer_) {}

    void When(std::string text, std::function<void()> hook) {
        buffer_.hooks.push_back({std::move(text), std::move(hook)});
    }
    const std::string& Text() const { return buffer_.text; }

private:
    struct Buffer final : std::streambuf {
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof()))
                return traits_type::not_eof(c);
            text.push_back(traits_type::to_char_type(c));
            if (c == '\n') {
                for (auto& [wanted, hook] : hooks) {
                    if (hook && text.find(wanted, lineStart) != std::string::npos)
                        std::exchange(hook, {})();
                }
                lineStart = text.size();
            }
            return c;
        }

        std::string text;
        size_t lineStart = 0;
        std::vector<std::pair<std::string, std::function<void()>>> hooks;
    };

    Buffer buffer_;
};

}  // namespace kestrune::test
