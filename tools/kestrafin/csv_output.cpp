#include "csv_output.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "failure.h"
#include "shortest_float.h"

namespace kestrafin::cli {

namespace {

// Rows are gathered to about this many bytes for each write.
constexpr std::size_t WRITE_BYTES = std::size_t{1} << 20;

// Room past WRITE_BYTES for the row that crosses it; a longer row (long key text) grows the
// buffer instead.
constexpr std::size_t ROW_ROOM = std::size_t{64} << 10;

static_assert(SHORT_DECIMAL_CHARS <= NUMBER_CHARS && SHORTEST_FLOAT_CHARS <= NUMBER_CHARS);

bool needsQuotes(std::string_view field)
{
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

bool isRegularFile(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int writeAll(int fd, const char* data, std::size_t size, std::size_t& written)
{
    written = 0;
    while (written < size) {
        const ssize_t wrote = ::write(fd, data + written, size - written);
        if (wrote >= 0) {
            written += static_cast<std::size_t>(wrote);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

DecimalCount::DecimalCount(std::uint64_t value)
{
    do {
        digits_[--first_] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
}

CsvOutput::CsvOutput(int fd, bool lineBuffered)
    : fd_(fd),
      lineBuffered_(lineBuffered),
      regularFile_(isRegularFile(fd)),
      buffer_(WRITE_BYTES + ROW_ROOM)
{
}

void CsvOutput::grow(std::size_t bytes) { buffer_.resize(used_ + bytes + ROW_ROOM); }

void CsvOutput::text(std::string_view field)
{
    if (field.empty()) {
        return;  // an empty view may hold no pointer at all
    }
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

char* writeNumber(float value, char* into)
{
    if (std::isnan(value)) {
        // Copied without its NUL: a field, not a C string.
        constexpr std::string_view NAN_TEXT = "nan";
        return std::copy(NAN_TEXT.begin(), NAN_TEXT.end(), into);
    }
    // The oscillator's values are nearly all in the short writer's range.
    char* const end = writeShortestNearOne(value, into);
    return end != nullptr ? end : std::to_chars(into, into + NUMBER_CHARS, value).ptr;
}

char* writeNumber(float value, const ShortDecimal& written, char* into)
{
    char* const end = writeShortest(written, into);
    return end != nullptr ? end : writeNumber(value, into);
}

void CsvOutput::endRow()
{
    put('\n');
    rowEnded();
}

void CsvOutput::rowEnded()
{
    ++rowsPending_;
    if (lineBuffered_ || used_ >= WRITE_BYTES) {
        flush();
    }
}

void CsvOutput::flush()
{
    // Called between rows only, so what is pending is whole rows.
    const off_t start = regularFile_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    std::size_t written = 0;
    const int error = writeAll(fd_, buffer_.data(), used_, written);
    if (error != 0) {
        discard();
        // A part of this block went out: a file is cut back to where the block began, so that
        // it ends with a whole row; elsewhere (a pipe) the part cannot be taken back.
        const bool whole = written == 0 || (start >= 0 && ::ftruncate(fd_, start) == 0 &&
                                            ::lseek(fd_, start, SEEK_SET) == start);
        // The first row written is always the header.
        std::string holds = rowsWritten_ == 0 ? "nothing"
                            : rowsWritten_ == 1
                                ? "the header only"
                                : "the header and " + plural(rowsWritten_ - 1, "row", "rows");
        if (!whole) {
            holds += ", then part of a row";
        }
        throw OutputError(std::string("cannot write the output: ") + std::strerror(error) +
                          " (standard output holds " + holds + ")");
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
