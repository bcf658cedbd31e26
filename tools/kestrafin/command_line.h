#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrafin::cli {

struct Options {
    bool help = false;
    std::int32_t period = 0;
    std::optional<std::string> column;  // set only when --column was given
    std::string input = "-";            // a path, or "-" for standard input
};

// Parses the arguments after the program name. On a usage error returns false with a one-line
// message in error.
bool parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                      std::string& error);

extern const char* const USAGE;

}  // namespace kestrafin::cli
