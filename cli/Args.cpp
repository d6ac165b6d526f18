/*
 * Consumes a command's arguments piece by piece: each call removes what it recognises from the
 * remaining list. A failed value or number is kept in one error string instead of stopping the
 * parse. Finish() then reports that error first, or else the first argument nobody took. Callers
 * therefore take every option before Operand() and Finish().
 */
#include "cli/Args.h"

#include <cerrno>
#include <cstdlib>

namespace kestrune::cli {

// Every occurrence is removed, so "--json --json" is consumed whole and gives true.
bool Args::Flag(const std::string& name) {
    bool found = false;
    for (auto it = args_.begin(); it != args_.end();) {
        if (*it == name) {
            found = true;
            it = args_.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

std::vector<std::string> Args::Values(const std::string& name) {
    std::vector<std::string> values;
    const std::string prefix = name + "=";
    for (auto it = args_.begin(); it != args_.end();) {
        if (*it == name) {
            // "--port --baud 9600": the next option is not the port's name.
            if (it + 1 == args_.end() || (it + 1)->rfind("--", 0) == 0) {
                // The bare name is still removed, so that Finish reports this error rather than a
                // leftover argument.
                error_ = "option " + name + " needs a value";
                it = args_.erase(it);
                continue;
            }
            values.push_back(*(it + 1));
            it = args_.erase(it, it + 2);
        } else if (it->compare(0, prefix.size(), prefix) == 0) {
            values.push_back(it->substr(prefix.size()));
            it = args_.erase(it);
        } else {
            ++it;
        }
    }
    return values;
}

std::optional<std::string> Args::Value(const std::string& name) {
    std::vector<std::string> values = Values(name);
    if (values.empty())
        return std::nullopt;
    // The last one wins: "--port A --port=B" gives "B", because Values keeps argument order.
    return values.back();
}

std::optional<long> Args::Number(const std::string& name, long min, long max) {
    std::optional<std::string> text = Value(name);
    if (!text)
        return std::nullopt;
    // errno is cleared because strtol only sets it, to ERANGE on overflow.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // "12x" stops end at 'x' and is rejected. An empty text leaves end at the terminator, so it is
    // rejected by the empty() test instead.
    if (text->empty() || *end != '\0' || errno != 0 || value < min || value > max) {
        error_ = "option " + name + " wants a number from " + std::to_string(min) + " to " +
                 std::to_string(max) + ", not \"" + *text + "\"";
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> Args::Operand() {
    for (auto it = args_.begin(); it != args_.end(); ++it) {
        // Anything not starting with "--" is an operand, "-x" included.
        if (it->rfind("--", 0) != 0) {
            std::string operand = *it;
            args_.erase(it);
            return operand;
        }
    }
    return std::nullopt;
}

bool Args::Finish(std::string& error) {
    // An earlier error is reported ahead of leftovers, because its message is the more specific
    // one.
    if (!error_.empty()) {
        error = error_;
        return false;
    }
    if (!args_.empty()) {
        error = "unexpected argument \"" + args_.front() + "\"";
        return false;
    }
    return true;
}

}  // namespace kestrune::cli
