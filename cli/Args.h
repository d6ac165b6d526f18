#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrune::cli {

// Picks options out of a command's arguments: flags ("--json"), options with a value
// ("--port NAME" or "--port=NAME"). Finish() reports whatever was not taken.
class Args {
public:
    explicit Args(std::vector<std::string> args) : args_(std::move(args)) {}

    bool Flag(const std::string& name);
    // The value of the last occurrence; an option without its value is an error.
    std::optional<std::string> Value(const std::string& name);
    // Every occurrence, in order. A value may not start with "--" (that is the next option).
    std::vector<std::string> Values(const std::string& name);
    // Parses an integer option within [min, max]; an error when present but not such a number.
    std::optional<long> Number(const std::string& name, long min, long max);

    // Takes the first argument left that is not an option ("FILE"), wherever it stands; call
    // it once every option with a value has been taken, so that no option's value is taken
    // for it.
    std::optional<std::string> Operand();

    // False with error set when an earlier call failed or arguments are left over.
    bool Finish(std::string& error);
    bool HasError() const { return !error_.empty(); }

private:
    std::vector<std::string> args_;
    std::string error_;
};

}  // namespace kestrune::cli
