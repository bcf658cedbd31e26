#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "short_decimal.h"

namespace kestrafin::cli {

// Writes size bytes of data to fd, waiting where fd is non-blocking and full. Returns 0, or the
// errno of the write that failed, with written set to the bytes that went out.
int writeAll(int fd, const char* data, std::size_t size, std::size_t& written);

// Rows of CSV written to a file descriptor in large writes, whole rows only. When a write fails
// part-way into a regular file (a full disk), the file is cut back to the last whole row.
class CsvOutput {
public:
    // lineBuffered: every row is written as soon as it ends (a terminal, or a reader waiting on
    // a pipe for each row).
    CsvOutput(int fd, bool lineBuffered);

    // One field: text written as it is, quoted (quotes doubled) when it holds a comma, a quote
    // or a line break.
    void text(std::string_view field);
    // The shortest decimal that reads back to the same float (std::to_chars); any NaN as nan,
    // the infinities as inf and -inf.
    void number(float value);
    // value, read from the decimal written: the same text as number(value), from its digits
    // where they are that text.
    void number(float value, const ShortDecimal& written);
    void count(std::uint64_t value);
    void comma() { put(','); }
    void endRow();

    // Writes every row ended so far. Throws OutputError when the write fails, saying how many
    // whole rows (the header among them) the output holds.
    void flush();
    // Drops the rows not yet written: what was written stays, and is whole rows.
    void discard();
    // Rows (the header among them) written so far.
    std::uint64_t rowsWritten() const { return rowsWritten_; }

private:
    void put(char c)
    {
        room(1);
        buffer_[used_++] = c;
    }
    // Makes room for bytes more.
    void room(std::size_t bytes)
    {
        if (buffer_.size() - used_ < bytes) {
            grow(bytes);
        }
    }
    void grow(std::size_t bytes);

    int fd_;
    bool lineBuffered_;
    bool regularFile_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t rowsPending_ = 0;
    std::uint64_t rowsWritten_ = 0;
};

}  // namespace kestrafin::cli
