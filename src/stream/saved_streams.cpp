/*
 * Writes and checks the frame around a saved set of streams: a header, each stream's fields, and a
 * checksum over everything before it. A save calls encodeSetHeader, puts the fields at
 * setFieldsAt(i), and calls sealSet last, since the checksum covers what the earlier steps wrote.
 * decodeSet tests the whole frame before it decodes a stream, and a failed test throws, so a
 * caller gets a full set or none.
 */
#include "stream/saved_streams.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "kestrafin/checksum.hpp"
#include "signal/bars.h"
#include "stream/little_endian.h"
#include "stream/saved_head.h"

namespace kestrafin {

namespace {

// The layout, by byte offset.
constexpr std::uint8_t TAG[TAG_BYTES] = {'K', 'F', 'S', 'S'};
constexpr std::uint16_t FORMAT_VERSION = 1;
constexpr std::size_t AT_COUNT = HEAD_BYTES;
// With 24 header bytes and a count of 8, the head must take 16; a change to it stops the build
// here instead of shifting the streams' fields.
static_assert(AT_COUNT + 8 == SET_HEADER_BYTES, "the header and its size disagree");

[[noreturn]] void reject(const std::string& what)
{
    throw std::invalid_argument("not a saved set of Kestrafin streams: " + what);
}

}  // namespace

void encodeSetHeader(std::int32_t period, Missing missing, std::size_t count, std::uint8_t* bytes)
{
    encodeHead(TAG, FORMAT_VERSION, period, missingCode(missing), bytes);
    putLittleEndian(bytes + AT_COUNT, count, 8);
}

void sealSet(std::uint8_t* bytes, std::size_t size)
{
    // size is the whole set's, checksum included, and at least 4, or the subtraction wraps. An
    // empty set has 28 bytes, so bytes 0 to 23 are summed and the result goes at 24.
    const std::size_t atChecksum = size - SET_CHECKSUM_BYTES;
    putLittleEndian(bytes + atChecksum, crc32(bytes, atChecksum), 4);
}

DecodedSet decodeSet(const std::uint8_t* bytes, std::size_t size)
{
    // The size first, so that nothing past the end is read; the version before the checksum, so
    // that a set of another format says so; the count against the size before the checksum,
    // which is found from it.
    constexpr std::size_t EMPTY_SET_BYTES = savedSetBytes(0);
    if (bytes == nullptr || size < EMPTY_SET_BYTES) {
        reject("a saved set is at least " + std::to_string(EMPTY_SET_BYTES) + " bytes, these are " +
               std::to_string(bytes == nullptr ? 0 : size));
    }
    if (std::memcmp(bytes, TAG, sizeof TAG) != 0) {
        reject("the tag KFSS is missing");
    }
    const std::uint64_t version = getLittleEndian(bytes + AT_VERSION, 2);
    if (version != FORMAT_VERSION) {
        reject("format version " + std::to_string(version) + ", this library reads version " +
               std::to_string(FORMAT_VERSION));
    }
    const std::uint64_t count = getLittleEndian(bytes + AT_COUNT, 8);
    const std::size_t fieldBytes = size - EMPTY_SET_BYTES;
    // Dividing the size, not multiplying the count, means that a huge count in the bytes cannot
    // overflow into a match.
    if (fieldBytes % SAVED_FIELDS_BYTES != 0 || fieldBytes / SAVED_FIELDS_BYTES != count) {
        reject(std::to_string(count) + " streams, but " + std::to_string(size) +
               " bytes, which hold " + std::to_string(fieldBytes / SAVED_FIELDS_BYTES) +
               (fieldBytes % SAVED_FIELDS_BYTES != 0 ? " and a part" : ""));
    }
    const std::size_t atChecksum = size - SET_CHECKSUM_BYTES;
    if (getLittleEndian(bytes + atChecksum, 4) != crc32(bytes, atChecksum)) {
        reject("the checksum does not match, the bytes are damaged");
    }
    // Read only after the checksum holds, so that damage here is reported as damage and not as an
    // odd policy or period.
    checkWindowLength(bytes, reject);
    const std::uint64_t policy = getLittleEndian(bytes + AT_POLICY, 4);
    if (policy != PROPAGATE_CODE && policy != SKIP_CODE) {
        reject("missing-value policy " + std::to_string(policy) +
               ", not 0 (propagate) or 1 (skip)");
    }
    const std::int32_t period = savedPeriod(bytes, reject);

    DecodedSet set{period, policy == SKIP_CODE ? Missing::skip : Missing::propagate, {}};
    // The cast loses nothing, as count equals a quotient of size; the reservation is likewise
    // bounded by the bytes given.
    const auto streams = static_cast<std::size_t>(count);
    set.states.reserve(streams);
    for (std::size_t i = 0; i < streams; ++i) {
        set.states.push_back(decodeFields(bytes + setFieldsAt(i), period, set.missing, i));
    }
    return set;
}

}  // namespace kestrafin
