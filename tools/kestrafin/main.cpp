// kestrafin: the oscillator of a series from a file or standard input, as CSV, a row at a time.

#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "column_layout.h"
#include "command_line.h"
#include "csv_output.h"
#include "csv_reader.h"
#include "failure.h"
#include "input_file.h"
#include "lanes_check.h"
#include "oscillator_rows.h"

namespace {

constexpr int EXIT_FAILED = 2;

int failWith(const std::string& message)
{
    kestrafin::cli::notice(message);
    return EXIT_FAILED;
}

// The rows written before an error, for its message: "" when only the header (or nothing) is.
std::string rowsBefore(const kestrafin::cli::CsvOutput& output, std::uint64_t headerRows)
{
    const std::uint64_t written = output.rowsWritten();
    return written > headerRows
               ? " (standard output holds the " +
                     kestrafin::cli::plural(written - headerRows, "row", "rows") + " before it)"
               : "";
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
        const std::string text = options.help ? usage() : VERSION_LINE;
        std::size_t written = 0;
        const int failed = writeAll(STDOUT_FILENO, text.data(), text.size(), written);
        return failed == 0
                   ? 0
                   : failWith(std::string("cannot write the output: ") + std::strerror(failed));
    }

    if (const char* problem = lanesProblem()) {
        return failWith(problem);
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
            throw InputError(input.name().at(0, "the input is empty"));
        }
        const ColumnLayout layout = chooseColumns(options, record, input.name());
        // Every later row of another width is refused: its fields past the width are counted,
        // not kept.
        reader.keepFields(layout.fields);
        if (layout.fields == 1) {
            // A blank line in a column of numbers is a bar without a value, not nothing:
            // skipping it would put every later value against the wrong bar.
            reader.blankLinesAreEmptyRecords();
        }
        OscillatorRows rows(options, layout, input.name(), output);
        rows.writeHeader();
        headerRows = 1;
        if (!layout.firstIsHeader) {
            rows.add(&record, 1);
        }
        // The rows whose bytes have been read, a batch at a time: a feed's rows are written as
        // soon as their lines arrive.
        std::vector<Record> batch(batchRows(layout.fields));
        for (std::size_t taken; (taken = reader.nextBatch(batch.data(), batch.size())) > 0;) {
            rows.add(batch.data(), taken);
        }
        output.flush();
        rows.reportAtEnd(reader);
        return 0;
    } catch (const InputError& failure) {
        output.discard();
        return failWith(failure.what() + rowsBefore(output, headerRows));
    } catch (const OutputError& failure) {
        return failWith(failure.what());
    } catch (const std::bad_alloc&) {
        output.discard();
        return failWith("out of memory" + rowsBefore(output, headerRows));
    }
}
