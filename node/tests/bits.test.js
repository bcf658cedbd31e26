'use strict';
// The recorded outputs of the sample series, bit for bit, through every kind of series and
// through a stream.

const assert = require('assert');
const test = require('node:test');
const { QUIET_NAN_BITS, assertSameBits, assertSameNumbers, bitsOf, kestrafin, recorded } = require('./support');

const { FIRST_OUTPUT_BAR, Stream, oscillator } = kestrafin;

// The recorded file leaves the warm-up empty: the package gives the quiet NaN there.
function expectedOf(period) {
  const { values, oscillator: outputs } = recorded(period);
  const expected = Float32Array.from(outputs);
  new Uint32Array(expected.buffer).fill(QUIET_NAN_BITS, 0, FIRST_OUTPUT_BAR);
  return { values, expected };
}

const kinds = [
  ['an array of numbers', (values) => values],
  ['a Float32Array', (values) => Float32Array.from(values)],
  ['a Float64Array', (values) => Float64Array.from(values)],
];

for (const period of [5, 20]) {
  test(`the sample series at period ${period} gives the recorded bits`, () => {
    const { values, expected } = expectedOf(period);
    for (const [kind, make] of kinds) {
      assertSameBits(assert, oscillator(make(values), period), expected, kind);
    }
  });

  test(`a stream of the sample series at period ${period} gives the recorded bits`, () => {
    const { values, expected } = expectedOf(period);
    const stream = new Stream(period);
    assertSameNumbers(assert, values.map((value) => stream.update(value)), expected, 'update');
    assert.strictEqual(stream.bars, values.length);
  });
}

test('doubles are rounded once to the nearest float32, as the library rounds them', () => {
  // Doubles between floats, halfway cases, integers beyond 2^24, values near the top of the range.
  const cases = {
    between: Float64Array.from({ length: 400 }, (_, i) => 100 + Math.sin(i) + 1e-9),
    halfway: Float64Array.from({ length: 400 }, (_, i) => 1 + (i % 7) * 2 ** -24),
    largeIntegers: Float64Array.from({ length: 400 }, (_, i) => 2 ** 24 + i * 3 + (i % 4)),
    huge: Float64Array.from({ length: 400 }, (_, i) => 3e38 * Math.sin(i)),
  };
  for (const [name, values] of Object.entries(cases)) {
    const rounded = Float32Array.from(values);
    assertSameBits(assert, oscillator(values, 20), oscillator(rounded, 20), name);
    assertSameBits(assert, oscillator(Array.from(values), 20), oscillator(rounded, 20), name);
    assert.deepStrictEqual(bitsOf(oscillator(values, 20)).slice(0, FIRST_OUTPUT_BAR),
                           new Array(FIRST_OUTPUT_BAR).fill(QUIET_NAN_BITS), name);
  }
});
