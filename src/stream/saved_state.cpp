#include "stream/saved_state.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "kestrafin/checksum.hpp"
#include "signal/bars.h"
#include "stream/little_endian.h"
#include "stream/saved_head.h"

namespace kestrafin {

namespace {

// The layout, by byte offset.
constexpr std::uint8_t TAG[TAG_BYTES] = {'K', 'F', 'S', 'T'};
// Version 1 is a stream that propagates NaN, bytes 12 to 15 reserved and zero: every state the
// library has ever saved of such a stream. Version 2 is a stream that skips them, the same
// layout with those bytes holding SKIP_CODE. Each state thus has one saved form.
constexpr std::uint16_t PROPAGATING_VERSION = 1;
constexpr std::uint16_t SKIPPING_VERSION = 2;
constexpr std::size_t AT_FIELDS = HEAD_BYTES;
constexpr std::size_t AT_CHECKSUM = AT_FIELDS + SAVED_FIELDS_BYTES;
static_assert(AT_CHECKSUM + 4 == SAVED_STATE_BYTES, "the layout and its size disagree");

// Within the fields, by offset from their start.
constexpr std::size_t AT_BARS = 0;
constexpr std::size_t AT_OLDER_VALUE = 8;
constexpr std::size_t AT_NEWER_VALUE = 12;
constexpr std::size_t AT_PREVIOUS_TRANSFORMED = 16;
constexpr std::size_t AT_SMOOTHED1 = 24;
constexpr std::size_t AT_SMOOTHED2 = 32;
constexpr std::size_t AT_DIFFERENCES = 40;
static_assert(AT_DIFFERENCES + 8 * WINDOW_LENGTH == SAVED_FIELDS_BYTES,
              "the fields and their size disagree");

[[noreturn]] void reject(const std::string& what)
{
    throw std::invalid_argument("not a saved Kestrafin stream: " + what);
}

[[noreturn]] void rejectFields(std::size_t setIndex, const std::string& what)
{
    if (setIndex == NOT_IN_A_SET) {
        reject(what);
    }
    throw std::invalid_argument("not a saved set of Kestrafin streams: stream " +
                                std::to_string(setIndex) + ": " + what);
}

// Every difference is a 32-bit difference widened exactly (or a NaN, whose payload is open).
// A finite double beyond the float range is none, and narrowing it would be undefined.
bool isWidenedFloat(double difference)
{
    if (std::isnan(difference) || std::isinf(difference)) {
        return true;
    }
    return std::fabs(difference) <= static_cast<double>(std::numeric_limits<float>::max()) &&
           bitsOf(static_cast<double>(static_cast<float>(difference))) == bitsOf(difference);
}

// More bars than any stream commits (at a bar a nanosecond, 292 years), so that the count of a
// restored stream can never wrap to zero.
constexpr std::uint64_t MOST_BARS = std::uint64_t{1} << 63;

}  // namespace

void encodeFields(const StreamState& state, std::uint8_t* fields)
{
    putLittleEndian(fields + AT_BARS, state.bars, 8);
    putLittleEndian(fields + AT_OLDER_VALUE, bitsOf(state.olderValue), 4);
    putLittleEndian(fields + AT_NEWER_VALUE, bitsOf(state.newerValue), 4);
    putLittleEndian(fields + AT_PREVIOUS_TRANSFORMED, bitsOf(state.smoother.previousTransformed),
                    8);
    putLittleEndian(fields + AT_SMOOTHED1, bitsOf(state.smoother.smoothed1), 8);
    putLittleEndian(fields + AT_SMOOTHED2, bitsOf(state.smoother.smoothed2), 8);
    double window[WINDOW_LENGTH];
    windowOldestFirst(state, window);
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        putLittleEndian(fields + AT_DIFFERENCES + 8 * static_cast<std::size_t>(slot),
                        bitsOf(window[slot]), 8);
    }
}

StreamState decodeFields(const std::uint8_t* fields, std::int32_t period, Missing missing,
                         std::size_t setIndex)
{
    StreamState state = freshStreamState(period);
    state.missing = missing;
    state.bars = getLittleEndian(fields + AT_BARS, 8);
    state.olderValue = floatAt(fields + AT_OLDER_VALUE);
    state.newerValue = floatAt(fields + AT_NEWER_VALUE);
    state.smoother = {doubleAt(fields + AT_PREVIOUS_TRANSFORMED), doubleAt(fields + AT_SMOOTHED1),
                      doubleAt(fields + AT_SMOOTHED2)};
    double window[WINDOW_LENGTH];
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        window[slot] = doubleAt(fields + AT_DIFFERENCES + 8 * static_cast<std::size_t>(slot));
    }

    // What the bar count says the other fields must hold. The message is built only to reject:
    // a valid state is restored without a heap.
    const auto bars = [&] { return std::to_string(state.bars) + " bars"; };
    if (state.bars > MOST_BARS) {
        rejectFields(setIndex, bars() + ", more than a stream commits");
    }
    if ((state.bars < 2 && getLittleEndian(fields + AT_OLDER_VALUE, 4) != 0) ||
        (state.bars < 1 && getLittleEndian(fields + AT_NEWER_VALUE, 4) != 0)) {
        rejectFields(setIndex, bars() + " but the value of an earlier bar");
    }
    // Slot k of the window holds the difference of bar bars - 50 + k, and bars 0 and 1 have none.
    const std::uint64_t recorded = state.bars < 2 ? 0 : state.bars - 2;
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        const bool held = static_cast<std::uint64_t>(WINDOW_LENGTH - slot) <= recorded;
        if (!held && bitsOf(window[slot]) != 0) {
            rejectFields(setIndex, bars() + " but a difference in slot " + std::to_string(slot));
        }
        if (!isWidenedFloat(window[slot])) {
            rejectFields(setIndex, "the difference in slot " + std::to_string(slot) +
                                       " is no 32-bit difference");
        }
    }
    const bool filtered = state.bars > static_cast<std::uint64_t>(FIRST_OUTPUT_BAR);
    if (!filtered &&
        (bitsOf(state.smoother.previousTransformed) != 0 || bitsOf(state.smoother.smoothed1) != 0 ||
         bitsOf(state.smoother.smoothed2) != 0)) {
        rejectFields(setIndex, bars() + " but the filter has run");
    }
    setWindowOldestFirst(state, window);
    return state;
}

void encodeState(const StreamState& state, std::uint8_t* bytes)
{
    std::memset(bytes, 0, SAVED_STATE_BYTES);
    const bool skips = state.missing == Missing::skip;
    encodeHead(TAG, skips ? SKIPPING_VERSION : PROPAGATING_VERSION, state.period,
               skips ? SKIP_CODE : 0u, bytes);
    encodeFields(state, bytes + AT_FIELDS);
    putLittleEndian(bytes + AT_CHECKSUM, crc32(bytes, AT_CHECKSUM), 4);
}

StreamState decodeState(const std::uint8_t* bytes, std::size_t size)
{
    // The size first, so that nothing past the end is read; the version before the checksum, so
    // that a state of another format says so.
    if (bytes == nullptr || size != SAVED_STATE_BYTES) {
        reject("a saved stream is " + std::to_string(SAVED_STATE_BYTES) + " bytes, these are " +
               std::to_string(bytes == nullptr ? 0 : size));
    }
    if (std::memcmp(bytes, TAG, sizeof TAG) != 0) {
        reject("the tag KFST is missing");
    }
    const std::uint64_t version = getLittleEndian(bytes + AT_VERSION, 2);
    if (version != PROPAGATING_VERSION && version != SKIPPING_VERSION) {
        reject("format version " + std::to_string(version) + ", this library reads versions " +
               std::to_string(PROPAGATING_VERSION) + " and " + std::to_string(SKIPPING_VERSION));
    }
    if (getLittleEndian(bytes + AT_CHECKSUM, 4) != crc32(bytes, AT_CHECKSUM)) {
        reject("the checksum does not match, the bytes are damaged");
    }
    checkWindowLength(bytes, reject);
    const std::uint64_t policy = getLittleEndian(bytes + AT_POLICY, 4);
    if (version == PROPAGATING_VERSION && policy != 0) {
        reject("the reserved field is not zero");
    }
    if (version == SKIPPING_VERSION && policy != SKIP_CODE) {
        reject("format version 2 is a stream that skips NaN values, its policy " +
               std::to_string(SKIP_CODE) + ", not " + std::to_string(policy));
    }
    const std::int32_t period = savedPeriod(bytes, reject);
    return decodeFields(bytes + AT_FIELDS, period,
                        version == SKIPPING_VERSION ? Missing::skip : Missing::propagate,
                        NOT_IN_A_SET);
}

}  // namespace kestrafin
