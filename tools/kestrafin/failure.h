#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrafin::cli {

// Input that cannot be read as a series: an unreadable file, text that is not CSV, a header or
// a row that does not fit, a cell that is not a number. The message is whole, formed by
// InputName::at wherever there is a line to name.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Standard output refused a write.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The input as messages name it: its path, or <stdin> for standard input.
class InputName {
public:
    // path "-" is standard input.
    explicit InputName(const std::string& path);

    const std::string& text() const { return text_; }
    bool standardInput() const { return standardInput_; }

    // A place in the input, "name:line".
    std::string where(std::uint64_t line) const { return text_ + ":" + std::to_string(line); }

    // Every message about a place in the input: "name:line: what", or "name: what" for line 0,
    // a fault of the input as a whole.
    std::string at(std::uint64_t line, const std::string& what) const;

private:
    std::string text_;
    bool standardInput_;
};

// One line on standard error, "kestrafin: line": every notice and every error message.
void notice(const std::string& line);

// text in single quotes for a message: control bytes as \xNN, and cut to a readable length.
std::string quotedForMessage(std::string_view text);

// "1 row", "2 rows": count and the noun that fits it.
std::string plural(std::uint64_t count, const char* one, const char* many);

}  // namespace kestrafin::cli
