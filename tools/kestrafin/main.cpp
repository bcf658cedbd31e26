// kestrafin: the oscillator of a series from a file or standard input, as CSV.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "oscillator_csv.h"
#include "series_reader.h"

namespace {

constexpr int EXIT_USAGE = 2;

int failWith(const std::string& message)
{
    std::fprintf(stderr, "kestrafin: %s\n", message.c_str());
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace kestrafin::cli;
    Options options;
    std::string error;
    if (!parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        return failWith(error + " (see kestrafin --help)");
    }
    if (options.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }

    std::vector<float> values;
    if (options.input == "-") {
        if (!readSeries(std::cin, "<stdin>", options.column, values, error)) {
            return failWith(error);
        }
    } else {
        std::ifstream file(options.input);
        if (!file) {
            return failWith("cannot read " + options.input + ": " + std::strerror(errno));
        }
        if (!readSeries(file, options.input, options.column, values, error)) {
            return failWith(error);
        }
    }

    // The whole output is formed before any of it is written, so a failure leaves stdout empty.
    const std::string csv = oscillatorCsv(values, options.period);
    if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() || std::fflush(stdout) != 0) {
        return failWith(std::string("cannot write the output: ") + std::strerror(errno));
    }
    return 0;
}
