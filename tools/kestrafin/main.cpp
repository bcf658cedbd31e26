// kestrafin: the oscillator of a series from a file or standard input, as CSV, a row at a time.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "column_layout.h"
#include "command_line.h"
#include "csv_output.h"
#include "csv_reader.h"
#include "failure.h"
#include "input_file.h"
#include "oscillator_rows.h"

namespace {

constexpr int EXIT_FAILED = 2;

int failWith(const std::string& message)
{
    std::fputs(("kestrafin: " + message + "\n").c_str(), stderr);
    return EXIT_FAILED;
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
    if (options.help || options.version) {
        std::fputs(options.help ? USAGE : VERSION_LINE, stdout);
        return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
    }

    CsvOutput output(STDOUT_FILENO, options.lineBuffered || ::isatty(STDOUT_FILENO) == 1);
    std::uint64_t headerRows = 0;
    try {
        InputFile input(options.input);
        // A feed that pauses gets every row computed so far before the program waits.
        input.beforeWaiting([&output] { output.flush(); });
        CsvReader reader(input, options.separator, input.name());
        Record record;
        if (!reader.next(record)) {
            // No header and no bar: a header alone would pass for a series of no bars.
            throw InputError(input.name() + ": the input is empty");
        }
        const ColumnLayout layout = chooseColumns(options, record, input.name());
        if (layout.fields == 1) {
            // A blank line in a column of numbers is a bar without a value, not nothing:
            // skipping it would put every later value against the wrong bar.
            reader.blankLinesAreEmptyRecords();
        }
        OscillatorRows rows(options, layout, input.name(), output);
        rows.writeHeader();
        headerRows = 1;
        if (!layout.firstIsHeader) {
            rows.add(record);
        }
        while (reader.next(record)) {
            rows.add(record);
        }
        output.flush();
        rows.reportAtEnd(reader);
        return 0;
    } catch (const InputError& failure) {
        output.discard();
        const std::uint64_t written = output.rowsWritten();
        std::string message = failure.what();
        if (written > headerRows) {
            message += " (standard output holds the " +
                       plural(written - headerRows, "row", "rows") + " before it)";
        }
        return failWith(message);
    } catch (const OutputError& failure) {
        return failWith(failure.what());
    }
}
