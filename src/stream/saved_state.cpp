#include "stream/saved_state.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "signal/bars.h"
#include "stream/crc32.h"

namespace kestrafin {

namespace {

// The layout, by byte offset.
constexpr std::uint8_t TAG[4] = {'K', 'F', 'S', 'T'};
constexpr std::uint16_t FORMAT_VERSION = 1;
constexpr std::size_t AT_VERSION = 4;
constexpr std::size_t AT_WINDOW_LENGTH = 6;
constexpr std::size_t AT_PERIOD = 8;
constexpr std::size_t AT_RESERVED = 12;
constexpr std::size_t AT_BARS = 16;
constexpr std::size_t AT_OLDER_VALUE = 24;
constexpr std::size_t AT_NEWER_VALUE = 28;
constexpr std::size_t AT_PREVIOUS_TRANSFORMED = 32;
constexpr std::size_t AT_SMOOTHED1 = 40;
constexpr std::size_t AT_SMOOTHED2 = 48;
constexpr std::size_t AT_DIFFERENCES = 56;
constexpr std::size_t AT_CHECKSUM = AT_DIFFERENCES + 8 * WINDOW_LENGTH;
static_assert(AT_CHECKSUM + 4 == SAVED_STATE_BYTES, "the layout and its size disagree");

void put(std::uint8_t* bytes, std::uint64_t value, std::size_t width)
{
    for (std::size_t at = 0; at < width; ++at) {
        bytes[at] = static_cast<std::uint8_t>(value >> (8 * at));
    }
}

std::uint64_t get(const std::uint8_t* bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t at = 0; at < width; ++at) {
        value |= static_cast<std::uint64_t>(bytes[at]) << (8 * at);
    }
    return value;
}

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatAt(const std::uint8_t* bytes)
{
    const auto bits = static_cast<std::uint32_t>(get(bytes, 4));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double doubleAt(const std::uint8_t* bytes)
{
    const std::uint64_t bits = get(bytes, 8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

[[noreturn]] void reject(const std::string& what)
{
    throw std::invalid_argument("not a saved Kestrafin stream: " + what);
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

void encodeState(const StreamState& state, std::uint8_t* bytes)
{
    std::memset(bytes, 0, SAVED_STATE_BYTES);
    std::memcpy(bytes, TAG, sizeof TAG);
    put(bytes + AT_VERSION, FORMAT_VERSION, 2);
    put(bytes + AT_WINDOW_LENGTH, WINDOW_LENGTH, 2);
    put(bytes + AT_PERIOD, static_cast<std::uint32_t>(state.period), 4);
    put(bytes + AT_BARS, state.bars, 8);
    put(bytes + AT_OLDER_VALUE, bitsOf(state.olderValue), 4);
    put(bytes + AT_NEWER_VALUE, bitsOf(state.newerValue), 4);
    put(bytes + AT_PREVIOUS_TRANSFORMED, bitsOf(state.smoother.previousTransformed), 8);
    put(bytes + AT_SMOOTHED1, bitsOf(state.smoother.smoothed1), 8);
    put(bytes + AT_SMOOTHED2, bitsOf(state.smoother.smoothed2), 8);
    double window[WINDOW_LENGTH];
    windowOldestFirst(state, window);
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        put(bytes + AT_DIFFERENCES + 8 * static_cast<std::size_t>(slot), bitsOf(window[slot]), 8);
    }
    put(bytes + AT_CHECKSUM, crc32(bytes, AT_CHECKSUM), 4);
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
    const std::uint64_t version = get(bytes + AT_VERSION, 2);
    if (version != FORMAT_VERSION) {
        reject("format version " + std::to_string(version) + ", this library reads version " +
               std::to_string(FORMAT_VERSION));
    }
    if (get(bytes + AT_CHECKSUM, 4) != crc32(bytes, AT_CHECKSUM)) {
        reject("the checksum does not match, the bytes are damaged");
    }
    if (get(bytes + AT_WINDOW_LENGTH, 2) != static_cast<std::uint64_t>(WINDOW_LENGTH)) {
        reject("a window of " + std::to_string(get(bytes + AT_WINDOW_LENGTH, 2)) +
               " differences, not " + std::to_string(WINDOW_LENGTH));
    }
    if (get(bytes + AT_RESERVED, 4) != 0) {
        reject("the reserved field is not zero");
    }
    const auto period =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(get(bytes + AT_PERIOD, 4)));
    if (period <= 0) {
        reject("period " + std::to_string(period) + ", a period is positive");
    }

    StreamState state = freshStreamState(period);
    state.bars = get(bytes + AT_BARS, 8);
    state.olderValue = floatAt(bytes + AT_OLDER_VALUE);
    state.newerValue = floatAt(bytes + AT_NEWER_VALUE);
    state.smoother = {doubleAt(bytes + AT_PREVIOUS_TRANSFORMED), doubleAt(bytes + AT_SMOOTHED1),
                      doubleAt(bytes + AT_SMOOTHED2)};
    double window[WINDOW_LENGTH];
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        window[slot] = doubleAt(bytes + AT_DIFFERENCES + 8 * static_cast<std::size_t>(slot));
    }

    // What the bar count says the other fields must hold. The message is built only to reject:
    // a valid state is restored without a heap.
    const auto bars = [&] { return std::to_string(state.bars) + " bars"; };
    if (state.bars > MOST_BARS) {
        reject(bars() + ", more than a stream commits");
    }
    if ((state.bars < 2 && get(bytes + AT_OLDER_VALUE, 4) != 0) ||
        (state.bars < 1 && get(bytes + AT_NEWER_VALUE, 4) != 0)) {
        reject(bars() + " but the value of an earlier bar");
    }
    // Slot k of the window holds the difference of bar bars - 50 + k, and bars 0 and 1 have none.
    const std::uint64_t recorded = state.bars < 2 ? 0 : state.bars - 2;
    for (std::int32_t slot = 0; slot < WINDOW_LENGTH; ++slot) {
        const bool held = static_cast<std::uint64_t>(WINDOW_LENGTH - slot) <= recorded;
        if (!held && bitsOf(window[slot]) != 0) {
            reject(bars() + " but a difference in slot " + std::to_string(slot));
        }
        if (!isWidenedFloat(window[slot])) {
            reject("the difference in slot " + std::to_string(slot) + " is no 32-bit difference");
        }
    }
    const bool filtered = state.bars > static_cast<std::uint64_t>(FIRST_OUTPUT_BAR);
    if (!filtered &&
        (bitsOf(state.smoother.previousTransformed) != 0 || bitsOf(state.smoother.smoothed1) != 0 ||
         bitsOf(state.smoother.smoothed2) != 0)) {
        reject(bars() + " but the filter has run");
    }
    setWindowOldestFirst(state, window);
    return state;
}

}  // namespace kestrafin
