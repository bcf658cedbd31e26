#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrafin::cli {

// The bytes a plain record's scan classifies at a time.
constexpr std::size_t CHUNK_BYTES = 16;

// Bit i of each mask is byte i of a chunk.
struct ChunkClasses {
    std::uint32_t separators = 0;
    std::uint32_t lineFeeds = 0;
    std::uint32_t carriageReturns = 0;
    // A quote, or a control byte that is no separator, tab, line feed or carriage return: a
    // record holding one is left to the full reader.
    std::uint32_t unusual = 0;
};

// The classes of count (at most CHUNK_BYTES) bytes at bytes, one at a time.
inline ChunkClasses classifyBytes(const char* bytes, std::size_t count, char separator)
{
    ChunkClasses classes;
    for (std::size_t at = 0; at < count; ++at) {
        const char c = bytes[at];
        const std::uint32_t bit = std::uint32_t{1} << at;
        if (c == separator) {
            classes.separators |= bit;
        } else if (c == '\n') {
            classes.lineFeeds |= bit;
        } else if (c == '\r') {
            classes.carriageReturns |= bit;
        } else if (c == '"' || (static_cast<unsigned char>(c) < 0x20 && c != '\t')) {
            classes.unusual |= bit;
        }
    }
    return classes;
}

// The classes of the CHUNK_BYTES bytes at bytes: the same masks as classifyBytes gives.
inline ChunkClasses classifyChunk(const char* bytes, char separator)
{
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const auto bitsOf = [](__m128i lanes) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes));
    };
    const auto equal = [&](char c) { return bitsOf(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c))); };
    // A byte at most 0x1f is one whose unsigned maximum with 0x1f is 0x1f.
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    const std::uint32_t controls =
        bitsOf(_mm_cmpeq_epi8(_mm_max_epu8(chunk, lastControl), lastControl));
    ChunkClasses classes;
    classes.separators = equal(separator);
    classes.lineFeeds = equal('\n') & ~classes.separators;
    classes.carriageReturns = equal('\r') & ~classes.separators;
    classes.unusual = (controls | equal('"')) & ~(classes.separators | classes.lineFeeds |
                                                  classes.carriageReturns | equal('\t'));
    return classes;
#else
    return classifyBytes(bytes, CHUNK_BYTES, separator);
#endif
}

}  // namespace kestrafin::cli
