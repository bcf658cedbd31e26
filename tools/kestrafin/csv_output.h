#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "short_decimal.h"

namespace kestrafin::cli {

// Writes size bytes of data to fd, waiting where fd is non-blocking and full. Returns 0, or the
// errno of the write that failed, with written set to the bytes that went out.
int writeAll(int fd, const char* data, std::size_t size, std::size_t& written);

// Room enough for any float's shortest form (at most 15 characters, as -1.00000075e-36: a sign,
// nine digits, a point and a three-character exponent) and any count.
constexpr std::size_t NUMBER_CHARS = 32;

// The shortest decimal that reads back to the same float (std::to_chars), any NaN as nan, the
// infinities as inf and -inf, at into, which has room for NUMBER_CHARS; returns its end.
char* writeNumber(float value, char* into);
// value, read from the decimal written: the same text as writeNumber(value, into), from its
// digits where they are that text.
char* writeNumber(float value, const ShortDecimal& written, char* into);

// A count as the text std::to_chars writes for it, kept as text: the next count's text is made
// from it by a step for each digit the increment carries, not a division for each digit.
class DecimalCount {
public:
    explicit DecimalCount(std::uint64_t value = 0);

    static constexpr std::size_t WIDEST = 20;  // digits of 2^64 - 1

    // Writes the text at into, which has room for WIDEST, and returns its end: WIDEST bytes
    // copied at once, the text and what follows it.
    char* write(char* into) const
    {
        std::memcpy(into, digits_ + first_, WIDEST);
        return into + (WIDEST - first_);
    }

    DecimalCount& operator++()
    {
        std::size_t at = WIDEST;
        while (at > first_ && digits_[at - 1] == '9') {
            digits_[--at] = '0';
        }
        if (at > first_) {
            ++digits_[at - 1];
        } else {
            digits_[--first_] = '1';  // a digit more: 2^64 - 1 never gets here
        }
        return *this;
    }

private:
    // The text ends at WIDEST; the rest is room for write's copy.
    char digits_[2 * WIDEST] = {};
    std::size_t first_ = WIDEST;
};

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
    // A field known to hold no comma, quote or line break, written as it is without a look at
    // its bytes. within is text that holds it (its record): where 16 bytes from the field's start
    // lie within it, they are copied at once, and only the field's own count kept.
    void plainText(std::string_view field, std::string_view within)
    {
        room(PLAIN_COPY_BYTES);
        char* const at = buffer_.data() + used_;
        const auto offset = static_cast<std::size_t>(field.data() - within.data());
        if (field.size() <= PLAIN_COPY_BYTES && within.size() - offset >= PLAIN_COPY_BYTES) {
            std::memcpy(at, field.data(), PLAIN_COPY_BYTES);
        } else {
            room(field.size());
            std::memcpy(buffer_.data() + used_, field.data(), field.size());
        }
        used_ += field.size();
    }
    void comma() { put(','); }
    void endRow();

    // Room for bytes more, and where they go: what is written there is kept by advance or
    // endRow(end). Stores through the pointer, unlike those through the calls above, leave the
    // output's own state in registers.
    char* reserve(std::size_t bytes)
    {
        room(bytes);
        return buffer_.data() + used_;
    }
    // Keeps what was written from reserve up to end.
    void advance(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    // Ends a row whose last bytes, its line end among them, were written from reserve up to end.
    void endRow(const char* end)
    {
        advance(end);
        rowEnded();
    }

    // Writes every row ended so far. Throws OutputError when the write fails, saying how many
    // whole rows (the header among them) the output holds.
    void flush();
    // Drops the rows not yet written: what was written stays, and is whole rows.
    void discard();
    // Rows (the header among them) written so far.
    std::uint64_t rowsWritten() const { return rowsWritten_; }

private:
    // A date, a time or a symbol mostly fits in one copy of this many bytes.
    static constexpr std::size_t PLAIN_COPY_BYTES = 16;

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
    void rowEnded();

    int fd_;
    bool lineBuffered_;
    bool regularFile_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t rowsPending_ = 0;
    std::uint64_t rowsWritten_ = 0;
};

}  // namespace kestrafin::cli
