#include "csv_output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "failure.h"

namespace kestrafin::cli {

namespace {

// Rows are gathered to about this many bytes for each write.
constexpr std::size_t WRITE_BYTES = std::size_t{1} << 20;

// Room past WRITE_BYTES for the row that crosses it; a longer row (long key text) grows the
// buffer instead.
constexpr std::size_t ROW_ROOM = std::size_t{64} << 10;

// Enough for any float's shortest form (at most 15 characters, as -1.00000075e-36: a sign, nine
// digits, a point and a three-character exponent) and any count.
constexpr std::size_t NUMBER_CHARS = 32;

bool needsQuotes(std::string_view field)
{
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

}  // namespace

CsvOutput::CsvOutput(int fd, bool lineBuffered)
    : fd_(fd), lineBuffered_(lineBuffered), buffer_(WRITE_BYTES + ROW_ROOM)
{
}

void CsvOutput::grow(std::size_t bytes) { buffer_.resize(used_ + bytes + ROW_ROOM); }

void CsvOutput::text(std::string_view field)
{
    if (!needsQuotes(field)) {
        room(field.size());
        std::memcpy(buffer_.data() + used_, field.data(), field.size());
        used_ += field.size();
        return;
    }
    room(2 * field.size() + 2);
    buffer_[used_++] = '"';
    for (const char c : field) {
        buffer_[used_++] = c;
        if (c == '"') {
            buffer_[used_++] = '"';
        }
    }
    buffer_[used_++] = '"';
}

void CsvOutput::number(float value)
{
    room(NUMBER_CHARS);
    if (std::isnan(value)) {
        std::memcpy(buffer_.data() + used_, "nan", 3);
        used_ += 3;
        return;
    }
    char* const at = buffer_.data() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(at, at + NUMBER_CHARS, value).ptr - at);
}

void CsvOutput::count(std::uint64_t value)
{
    room(NUMBER_CHARS);
    char* const at = buffer_.data() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(at, at + NUMBER_CHARS, value).ptr - at);
}

void CsvOutput::endRow()
{
    put('\n');
    ++rowsPending_;
    if (lineBuffered_ || used_ >= WRITE_BYTES) {
        flush();
    }
}

void CsvOutput::flush()
{
    // Called between rows only, so what is pending is whole rows.
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t wrote = ::write(fd_, buffer_.data() + done, used_ - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            discard();
            throw OutputError(std::string("cannot write the output: ") + std::strerror(error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    used_ = 0;
    rowsWritten_ += rowsPending_;
    rowsPending_ = 0;
}

void CsvOutput::discard()
{
    used_ = 0;
    rowsPending_ = 0;
}

}  // namespace kestrafin::cli
