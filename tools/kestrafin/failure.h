#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrafin::cli {

// Input that cannot be read as a series: an unreadable file, text that is not CSV, a header or
// a row that does not fit, a cell that is not a number. The message is whole, in the form
// "source:line: what" wherever there is a line to name.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Standard output refused a write.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// text in single quotes for a message: control bytes as \xNN, and cut to a readable length.
std::string quotedForMessage(std::string_view text);

// "1 row", "2 rows": count and the noun that fits it.
std::string plural(std::uint64_t count, const char* one, const char* many);

}  // namespace kestrafin::cli
