#include "csv_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "csv_bytes.h"
#include "failure.h"
#include "text_kind.h"

namespace kestrafin::cli {

CsvReader::CsvReader(ByteSource& source, char separator, InputName name, std::size_t bufferBytes)
    : source_(source), separator_(separator), name_(std::move(name)), buffer_(bufferBytes)
{
    for (int byte = 0; byte < 0x20; ++byte) {
        kind_[static_cast<std::size_t>(byte)] = CONTROL;
    }
    kind_['\t'] = ORDINARY;
    kind_['\r'] = CARRIAGE_RETURN;
    kind_['\n'] = LINE_FEED;
    kind_['"'] = QUOTE;
    kind_[static_cast<unsigned char>(separator_)] = SEPARATOR;
}

void CsvReader::fail(std::uint64_t line, const std::string& what) const
{
    throw InputError(name_.at(line, what));
}

void CsvReader::addSpan(std::size_t begin, std::size_t end, bool doubledQuotes)
{
    if (fieldCount_ < fieldsKept_) {
        // Built in place: a span copied from the stack costs a stalled load per field.
        spans_.emplace_back(begin, end, doubledQuotes);
    }
    ++fieldCount_;
}

bool CsvReader::readMore()
{
    classifiedFrom_ = NOTHING_CLASSIFIED;
    moreInClassified_ = false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) {
        if (buffer_.size() >= MAX_RECORD_BYTES) {
            fail(line_, "a record of more than " + std::to_string(MAX_RECORD_BYTES >> 20) +
                            " MiB starts here (a quoted field that is never closed?)");
        }
        buffer_.resize(std::min(buffer_.size() * 2, MAX_RECORD_BYTES));
    }
    const std::size_t got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    end_ += got;
    return true;
}

void CsvReader::checkOpening()
{
    for (;;) {
        const OpeningVerdict verdict = judgeOpening(buffer_.data() + begin_, end_ - begin_, atEnd_);
        if (verdict.opening == Opening::needMore) {
            readMore();
            continue;
        }
        if (verdict.opening == Opening::notText) {
            throw InputError(notTextMessage(verdict, name_));
        }
        if (startsWithUtf8Bom(buffer_.data() + begin_, end_ - begin_)) {
            begin_ += UTF8_BOM_BYTES;
            continue;  // another may follow
        }
        openingChecked_ = true;
        return;
    }
}

void CsvReader::makeRecord(Record& record, std::size_t recordEnd)
{
    const char* first = buffer_.data() + begin_;
    record.line = line_;
    record.text = std::string_view(first, recordEnd - begin_);
    record.fieldCount = fieldCount_;
    record.plain = plain_;
    if (plain_) {
        record.fields.resize(std::min(fieldCount_, fieldsKept_));
        std::size_t begin = 0;
        for (std::size_t field = 0; field < record.fields.size(); ++field) {
            record.fields[field] = std::string_view(first + begin, plainEnds_[field] - begin);
            begin = plainEnds_[field] + std::size_t{1};
        }
        return;
    }
    if (!anyDoubledQuotes_) {
        // Every field is a view of the record as written: sized once, then filled.
        record.fields.resize(spans_.size());
        std::string_view* field = record.fields.data();
        for (const Span& span : spans_) {
            *field++ = std::string_view(first + span.begin, span.end - span.begin);
        }
        return;
    }
    record.fields.clear();
    unquoted_.clear();
    usedUnquoted_ = true;
    // Undoubled text is never longer than the record: the views into it stay put.
    unquoted_.reserve(recordEnd - begin_);
    for (const Span& span : spans_) {
        if (!span.doubledQuotes) {
            record.fields.emplace_back(first + span.begin, span.end - span.begin);
            continue;
        }
        const std::size_t from = unquoted_.size();
        for (std::size_t at = span.begin; at < span.end; ++at) {
            unquoted_ += first[at];
            at += first[at] == '"' ? 1 : 0;
        }
        record.fields.emplace_back(unquoted_.data() + from, unquoted_.size() - from);
    }
}

CsvReader::Taken CsvReader::take(Record& record, bool mayRead)
{
    for (;;) {
        if (!recordReady_) {
            if (!openingChecked_) {
                checkOpening();
            }
            if (lineFeedMayFollow_) {
                if (begin_ == end_ && !atEnd_) {
                    if (!mayRead) {
                        return Taken::needBytes;
                    }
                    readMore();
                    continue;
                }
                if (begin_ < end_ && buffer_[begin_] == '\n') {
                    ++begin_;
                }
                lineFeedMayFollow_ = false;
            }
            if (begin_ == end_) {
                if (atEnd_) {
                    return Taken::end;  // blank lines still pending were padding at the end
                }
                if (!mayRead) {
                    return Taken::needBytes;
                }
                readMore();
                continue;
            }
            const bool fresh = scanAt_ == 0 && phase_ == Phase::fieldStart;
            if (!(fresh && scanPlain(readyEnd_, readyNext_)) &&
                scan(readyEnd_, readyNext_) == Scan::needMore) {
                if (!mayRead) {
                    return Taken::needBytes;
                }
                readMore();
                continue;
            }
            recordReady_ = true;
            readyIsBlank_ = true;
            for (std::size_t at = begin_; at < readyEnd_ && readyIsBlank_; ++at) {
                readyIsBlank_ = buffer_[at] == ' ' || (buffer_[at] == '\t' && separator_ != '\t');
            }
        }
        if (!readyIsBlank_ && blankLinesAreRecords_ && blankLinesPending_ > 0) {
            // Blank lines pend one line each, so the next pending one is the line after.
            record.line = firstBlankLinePending_++;
            record.text = {};
            record.fields.assign(1, std::string_view());
            record.fieldCount = 1;
            --blankLinesPending_;
            return Taken::record;
        }
        const std::uint64_t line = line_;
        if (!readyIsBlank_) {
            makeRecord(record, readyEnd_);
        }
        line_ += linesInside_ + 1;
        begin_ = readyNext_;
        recordReady_ = false;
        restartScan();
        if (readyIsBlank_) {
            firstBlankLinePending_ = blankLinesPending_ == 0 ? line : firstBlankLinePending_;
            ++blankLinesPending_;
            continue;
        }
        if (blankLinesPending_ > 0) {
            firstBlankLineSkipped_ =
                firstBlankLineSkipped_ == 0 ? firstBlankLinePending_ : firstBlankLineSkipped_;
            blankLinesSkipped_ += blankLinesPending_;
            blankLinesPending_ = 0;
        }
        return Taken::record;
    }
}

// Takes the records that follow in the chunk scanPlain classified last, as take would, in one
// loop that keeps the reader's place in registers: each a plain record whose line end that
// chunk holds, which does not start as a blank line would, whose fields fit its record's room,
// and which no blank line comes before. Stops at any other, for take; returns how many it took.
std::size_t CsvReader::takeClassified(Record* records, std::size_t most)
{
    if (recordReady_ || !openingChecked_ || lineFeedMayFollow_ || blankLinesPending_ > 0 ||
        classifiedFrom_ == NOTHING_CLASSIFIED) {
        return 0;
    }
    const char* const bytes = buffer_.data();
    const ChunkClasses classes = classified_;
    const std::size_t from = classifiedFrom_;
    const bool tabIsBlank = separator_ != '\t';
    const std::size_t fieldsKept = fieldsKept_;
    std::size_t begin = begin_;
    std::uint64_t line = line_;
    std::size_t taken = 0;
    for (; taken < most && begin >= from && begin - from < CHUNK_BYTES; ++taken) {
        const std::size_t shift = begin - from;
        const ChunkMask lineFeeds = classes.lineFeeds >> shift;
        const ChunkMask lineFeed = lineFeeds & (0 - lineFeeds);
        const ChunkMask before = lineFeed - 1;
        const ChunkMask returns = (classes.carriageReturns >> shift) & before;
        // A carriage return only directly before the line feed, as scanPlain has it.
        if (lineFeed == 0 || ((classes.unusual >> shift) & before) != 0 ||
            (returns != 0 && (returns << 1) != lineFeed)) {
            break;
        }
        const auto end = static_cast<std::size_t>(__builtin_ctzll(lineFeed));
        const std::size_t size = returns != 0 ? end - 1 : end;
        const char* const first = bytes + begin;
        if (size == 0 || first[0] == ' ' || (first[0] == '\t' && tabIsBlank)) {
            break;  // blank, or perhaps: take decides
        }
        ChunkMask separators = (classes.separators >> shift) & before;
        // Counted a separator at a time: a few, where a population count is a call on
        // processors of the baseline without the instruction.
        std::size_t fields = 1;
        for (ChunkMask rest = separators; rest != 0; rest &= rest - 1) {
            ++fields;
        }
        const std::size_t kept = std::min(fields, fieldsKept);
        Record& record = records[taken];
        if (kept > record.fields.capacity()) {
            break;  // take grows it, and says so when it cannot
        }
        record.fields.resize(kept);
        std::string_view* const views = record.fields.data();
        std::size_t fieldBegin = 0;
        for (std::size_t field = 0; field < kept; ++field) {
            const std::size_t fieldEnd =
                separators != 0 ? static_cast<std::size_t>(__builtin_ctzll(separators)) : size;
            views[field] = std::string_view(first + fieldBegin, fieldEnd - fieldBegin);
            fieldBegin = fieldEnd + 1;
            separators &= separators - 1;
        }
        record.line = line++;
        record.text = std::string_view(first, size);
        record.fieldCount = fields;
        record.plain = true;
        begin += end + 1;
    }
    begin_ = begin;
    line_ = line;
    return taken;
}

std::size_t CsvReader::nextBatch(Record* records, std::size_t most)
{
    if (pendingError_) {
        std::rethrow_exception(pendingError_);
    }
    std::size_t count = 0;
    while (count < most) {
        usedUnquoted_ = false;
        // Rows longer than half a chunk (a daily export's) seldom end in the one classified
        // last, and go on to take at once.
        if (moreInClassified_) {
            const std::size_t classified = takeClassified(records + count, most - count);
            count += classified;
            if (classified > 0) {
                continue;
            }
        }
        try {
            if (take(records[count], count == 0) != Taken::record) {
                break;
            }
        } catch (...) {
            if (count == 0) {
                throw;
            }
            pendingError_ = std::current_exception();
            break;
        }
        ++count;
        if (usedUnquoted_) {
            break;  // its views into unquoted_ last only until the next record
        }
    }
    return count;
}

}  // namespace kestrafin::cli
