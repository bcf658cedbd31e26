#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrafin::cli {

// The bytes a plain record's scan classifies at a time: a row of a daily export in one chunk.
constexpr std::size_t CHUNK_BYTES = 64;

// Bit i of each mask is byte i of a chunk.
using ChunkMask = std::uint64_t;
static_assert(CHUNK_BYTES == 8 * sizeof(ChunkMask));

struct ChunkClasses {
    ChunkMask separators = 0;
    ChunkMask lineFeeds = 0;
    ChunkMask carriageReturns = 0;
    // A quote, or a control byte that is no separator, tab, line feed or carriage return: a
    // record holding one is left to the full reader.
    ChunkMask unusual = 0;
};

// The classes of count (at most CHUNK_BYTES) bytes at bytes, one at a time.
inline ChunkClasses classifyBytes(const char* bytes, std::size_t count, char separator)
{
    ChunkClasses classes;
    for (std::size_t at = 0; at < count; ++at) {
        const char c = bytes[at];
        const ChunkMask bit = ChunkMask{1} << at;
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
    constexpr std::size_t LANES = 16;
    const __m128i separatorBytes = _mm_set1_epi8(separator);
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const __m128i carriageReturns = _mm_set1_epi8('\r');
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i tabs = _mm_set1_epi8('\t');
    // A byte at most 0x1f is one whose unsigned maximum with 0x1f is 0x1f.
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    const auto bitsOf = [](__m128i lanes, std::size_t quarter) {
        return static_cast<ChunkMask>(static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)))
               << (LANES * quarter);
    };
    ChunkClasses classes;
    for (std::size_t quarter = 0; quarter < CHUNK_BYTES / LANES; ++quarter) {
        const __m128i chunk =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + LANES * quarter));
        const __m128i isSeparator = _mm_cmpeq_epi8(chunk, separatorBytes);
        const __m128i lineFeed = _mm_andnot_si128(isSeparator, _mm_cmpeq_epi8(chunk, lineFeeds));
        const __m128i carriageReturn =
            _mm_andnot_si128(isSeparator, _mm_cmpeq_epi8(chunk, carriageReturns));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, lastControl), lastControl);
        const __m128i usual =
            _mm_or_si128(_mm_or_si128(isSeparator, lineFeed),
                         _mm_or_si128(carriageReturn, _mm_cmpeq_epi8(chunk, tabs)));
        const __m128i unusual =
            _mm_andnot_si128(usual, _mm_or_si128(control, _mm_cmpeq_epi8(chunk, quotes)));
        classes.separators |= bitsOf(isSeparator, quarter);
        classes.lineFeeds |= bitsOf(lineFeed, quarter);
        classes.carriageReturns |= bitsOf(carriageReturn, quarter);
        classes.unusual |= bitsOf(unusual, quarter);
    }
    return classes;
#else
    return classifyBytes(bytes, CHUNK_BYTES, separator);
#endif
}

}  // namespace kestrafin::cli
