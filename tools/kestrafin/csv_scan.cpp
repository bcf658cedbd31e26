// The reader's scan: where the record at begin_ ends and where its fields lie, in one pass over
// the bytes, the common record of plain fields a chunk at a time.

#include <algorithm>
#include <cstring>
#include <limits>

#include "byte_classes.h"
#include "csv_bytes.h"
#include "csv_reader.h"
#include "failure.h"
#include "text_kind.h"

namespace kestrafin::cli {

// Finds the end of the record at begin_ and its fields' spans, without changing the bytes.
// needMore: the record may go on past the bytes read so far. The scan stops where the bytes
// end and goes on from there when more have come, so that a long record arriving in short
// reads (a pipe) is still scanned once, not from its start on every read.
CsvReader::Scan CsvReader::scan(std::size_t& recordEnd, std::size_t& next)
{
    const char* bytes = buffer_.data();
    std::size_t at = begin_ + scanAt_;
    const auto pause = [&] {
        scanAt_ = at - begin_;
        return Scan::needMore;
    };
    const auto fieldNumber = [&] { return std::to_string(fieldCount_ + 1); };
    const auto startField = [&] {
        fieldStart_ = at - begin_;
        phase_ = Phase::fieldStart;
    };
    for (;;) {
        if (phase_ == Phase::fieldStart) {
            while (at < end_ && bytes[at] == ' ') {
                ++at;
            }
            if (at == end_ && !atEnd_) {
                return pause();
            }
            if (at < end_ && bytes[at] == '"') {
                quoteOpensOn_ = line_ + linesInside_;
                ++at;
                contentBegin_ = at - begin_;
                doubledQuotes_ = false;
                phase_ = Phase::quoted;
            } else {
                at = begin_ + fieldStart_;  // spaces before an unquoted field are part of it
                phase_ = Phase::unquoted;
            }
            continue;
        }
        if (phase_ == Phase::quoted) {
            for (;;) {
                if (at == end_) {
                    if (!atEnd_) {
                        return pause();
                    }
                    fail(quoteOpensOn_,
                         "field " + fieldNumber() + " opens a quote that is never closed");
                }
                const char c = bytes[at];
                if (c == '"') {
                    if (at + 1 == end_ && !atEnd_) {
                        return pause();
                    }
                    if (at + 1 < end_ && bytes[at + 1] == '"') {
                        doubledQuotes_ = true;
                        at += 2;
                        continue;
                    }
                    break;
                }
                if (c == '\n') {
                    ++linesInside_;
                } else if (c == '\r') {
                    if (at + 1 == end_ && !atEnd_) {
                        return pause();
                    }
                    if (at + 1 == end_ || bytes[at + 1] != '\n') {
                        ++linesInside_;
                    }
                } else if (isControl(c)) {
                    fail(line_ + linesInside_, controlByteMessage(c));
                }
                ++at;
            }
            addSpan(contentBegin_, at - begin_, doubledQuotes_);
            anyDoubledQuotes_ = anyDoubledQuotes_ || doubledQuotes_;
            ++at;  // the closing quote
            phase_ = Phase::afterQuote;
            continue;
        }
        if (phase_ == Phase::afterQuote) {
            while (at < end_ && bytes[at] == ' ') {
                ++at;
            }
            if (at == end_) {
                if (!atEnd_) {
                    return pause();
                }
                break;
            }
            const std::uint8_t kind = kind_[static_cast<unsigned char>(bytes[at])];
            if (kind == SEPARATOR) {
                ++at;
                startField();
                continue;
            }
            if (kind == CARRIAGE_RETURN || kind == LINE_FEED) {
                break;
            }
            fail(line_ + linesInside_,
                 "field " + std::to_string(fieldCount_) +
                     " has text after its closing quote (a quote inside a quoted "
                     "field is written twice: \"\")");
        }
        // Phase::unquoted
        while (at < end_ && kind_[static_cast<unsigned char>(bytes[at])] == ORDINARY) {
            ++at;
        }
        if (at == end_) {
            if (!atEnd_) {
                return pause();
            }
            addSpan(fieldStart_, at - begin_, false);
            break;
        }
        const std::uint8_t kind = kind_[static_cast<unsigned char>(bytes[at])];
        if (kind == QUOTE) {
            fail(line_ + linesInside_,
                 "field " + fieldNumber() +
                     " has a quote inside it but does not start with one (a "
                     "field holding quotes is quoted, each quote written twice)");
        }
        if (kind == CONTROL) {
            fail(line_ + linesInside_, controlByteMessage(bytes[at]));
        }
        addSpan(fieldStart_, at - begin_, false);
        if (kind == SEPARATOR) {
            ++at;
            startField();
            continue;
        }
        break;  // a line end
    }
    recordEnd = at;
    next = at;
    if (at < end_) {
        if (bytes[at] == '\r') {
            next = at + 1;
            if (next < end_) {
                next += bytes[next] == '\n' ? 1 : 0;
            } else if (!atEnd_) {
                lineFeedMayFollow_ = true;
            }
        } else {
            next = at + 1;
        }
    }
    return Scan::complete;
}

// The common record, in one pass over CHUNK_BYTES at a time: one of at most PLAIN_FIELDS fields
// whose line end (LF or CRLF) has been read, holding no quote, no other carriage return and no
// control byte. Its fields are those scan would find. False, with nothing kept, for any other:
// scan then reads it.
bool CsvReader::scanPlain(std::size_t& recordEnd, std::size_t& next)
{
    if (end_ - begin_ > std::numeric_limits<std::uint32_t>::max()) {
        return false;  // offsets of a record this long do not fit plainEnds_
    }
    const char* const first = buffer_.data() + begin_;
    const std::size_t size = end_ - begin_;
    // The ends are gathered here, where no store to them can alias the reader's own state.
    std::uint32_t ends[PLAIN_FIELDS];
    std::size_t fields = 0;
    std::size_t carriageReturn = size;  // where one is, size for none
    // A record that starts inside the chunk classified last and whose line feed lies there too is
    // read from its classes, shifted to start at the record: the same masks, below the line
    // feed, as a chunk classified from the record's first byte. Any other starts afresh.
    const bool inClassified = classifiedFrom_ != NOTHING_CLASSIFIED && begin_ >= classifiedFrom_ &&
                              begin_ - classifiedFrom_ < CHUNK_BYTES;
    const std::size_t shift = inClassified ? begin_ - classifiedFrom_ : 0;
    const bool fromClassified = inClassified && (classified_.lineFeeds >> shift) != 0;
    for (std::size_t at = 0; at < size; at += CHUNK_BYTES) {
        ChunkClasses classes;
        if (fromClassified) {
            classes = {classified_.separators >> shift, classified_.lineFeeds >> shift,
                       classified_.carriageReturns >> shift, classified_.unusual >> shift};
        } else if (size - at >= CHUNK_BYTES) {
            classes = classifyChunk(first + at, separator_);
            classified_ = classes;
            classifiedFrom_ = begin_ + at;
        } else {
            classes = classifyBytes(first + at, size - at, separator_);
        }
        const ChunkMask lineFeed = classes.lineFeeds & (0 - classes.lineFeeds);
        const ChunkMask before = lineFeed == 0 ? ~ChunkMask{0} : lineFeed - 1;
        const ChunkMask returns = classes.carriageReturns & before;
        if ((classes.unusual & before) != 0 || (carriageReturn != size && lineFeed != 1)) {
            return false;  // a byte for the full reader, or a lone carriage return
        }
        if (returns != 0) {
            // A carriage return only directly before the line feed, in this chunk or the next.
            const bool lastOfChunk = lineFeed == 0 && size - at >= CHUNK_BYTES &&
                                     returns == ChunkMask{1} << (CHUNK_BYTES - 1);
            if ((returns << 1) != lineFeed && !lastOfChunk) {
                return false;
            }
            carriageReturn = at + static_cast<std::size_t>(__builtin_ctzll(returns));
        }
        for (ChunkMask separators = classes.separators & before; separators != 0;
             separators &= separators - 1) {
            if (fields == PLAIN_FIELDS - 1) {
                return false;  // room is left for the last field
            }
            ends[fields++] = static_cast<std::uint32_t>(at) +
                             static_cast<std::uint32_t>(__builtin_ctzll(separators));
        }
        if (lineFeed != 0) {
            const std::size_t end = at + static_cast<std::size_t>(__builtin_ctzll(lineFeed));
            const std::size_t recordSize = carriageReturn == size ? end : carriageReturn;
            // The last end straight into its place: a record of one field copies nothing.
            std::copy(ends, ends + fields, plainEnds_.begin());
            plainEnds_[fields] = static_cast<std::uint32_t>(recordSize);
            fieldCount_ = fields + 1;
            plain_ = true;
            // A hint for nextBatch, which takeClassified checks in full.
            moreInClassified_ = (classes.lineFeeds & ~(lineFeed | before)) != 0;
            recordEnd = begin_ + recordSize;
            next = begin_ + end + 1;
            return true;
        }
    }
    return false;
}

void CsvReader::restartScan()
{
    phase_ = Phase::fieldStart;
    scanAt_ = 0;
    fieldStart_ = 0;
    linesInside_ = 0;
    spans_.clear();
    fieldCount_ = 0;
    anyDoubledQuotes_ = false;
    plain_ = false;
}

}  // namespace kestrafin::cli
