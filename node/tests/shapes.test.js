'use strict';
// Every shape oscillator takes, each series' result the bits of that series computed alone,
// whatever the thread count.

const assert = require('assert');
const test = require('node:test');
const { assertSameBits, kestrafin, walk } = require('./support');

const { oscillator, oscillatorAsync } = kestrafin;

const period = 20;
const series = [walk(300, 11), walk(300, 12), walk(300, 13)];
series[1][150] = NaN;
const alone = series.map((values) => oscillator(values, period));
const aloneSkipping = series.map((values) => oscillator(values, period, { missing: 'skip' }));

// One typed array of the three series, one series after another or one bar after another.
function packed(order, Type) {
  const data = new Type(900);
  series.forEach((values, s) => values.forEach((value, bar) => {
    data[order === 'series' ? s * 300 + bar : bar * 3 + s] = value;
  }));
  return data;
}

function unpacked(results, order) {
  return series.map((_, s) => Float32Array.from({ length: 300 }, (unused, bar) =>
    results[order === 'series' ? s * 300 + bar : bar * 3 + s]));
}

const shapes = [
  { name: 'an array of Float64Arrays', call: (options) => oscillator(series, period, options) },
  { name: 'an array of Float32Arrays',
    call: (options) => oscillator(series.map((values) => Float32Array.from(values)), period, options) },
  { name: 'an array of arrays of numbers',
    call: (options) => oscillator(series.map((values) => Array.from(values)), period, options) },
  { name: 'an array of mixed series',
    call: (options) => oscillator([series[0], Float32Array.from(series[1]), Array.from(series[2])], period, options) },
  { name: 'one Float64Array, series after series',
    call: (options) => unpacked(oscillator(packed('series', Float64Array), period, { ...options, series: 3, bars: 300 }), 'series') },
  { name: 'one Float32Array, bar after bar',
    call: (options) => unpacked(oscillator(packed('bars', Float32Array), period, { ...options, series: 3, order: 'bars' }), 'bars') },
  { name: 'one Float64Array, bar after bar, bars given',
    call: (options) => unpacked(oscillator(packed('bars', Float64Array), period, { ...options, bars: 300, order: 'bars' }), 'bars') },
];

for (const { name, call } of shapes) {
  test(`${name}: each series as computed alone, on 1 or 4 threads`, () => {
    for (const threads of [1, 4, undefined]) {
      for (const [missing, expected] of [['propagate', alone], ['skip', aloneSkipping]]) {
        const results = call({ threads, missing });
        assert.strictEqual(results.length, 3);
        results.forEach((result, s) =>
          assertSameBits(assert, result, expected[s], `series ${s}, ${threads} threads, ${missing}`));
      }
    }
  });
}

test('series of different lengths each get a result of their own length', () => {
  const parts = [walk(10, 1), walk(400, 2), new Float64Array(0), walk(52, 3)];
  const results = oscillator(parts, period);
  assert.deepStrictEqual(results.map((result) => result.length), [10, 400, 0, 52]);
  results.forEach((result, i) => assertSameBits(assert, result, oscillator(parts[i], period), `series ${i}`));
});

test('empty and short shapes', () => {
  const cases = [
    ['an empty array', () => oscillator([], period), 0],
    ['an empty Float32Array', () => oscillator(new Float32Array(0), period), 0],
    ['a series shorter than the warm-up', () => oscillator(walk(30, 4), period), 30],
    ['no series in a layout', () => oscillator(new Float64Array(0), period, { series: 0, bars: 10 }), 0],
  ];
  for (const [name, call, length] of cases) {
    const result = call();
    assert.ok(result instanceof Float32Array, name);
    assert.strictEqual(result.length, length, name);
    assert.ok(result.every(Number.isNaN), name);
  }
  assert.deepStrictEqual(oscillator([new Float32Array(0), new Float32Array(0)], period).map((r) => r.length), [0, 0]);
});

test('the values are not changed and the result is a new array', () => {
  const values = Float32Array.from(series[0]);
  const before = Float32Array.from(values);
  const result = oscillator(values, period);
  assert.notStrictEqual(result.buffer, values.buffer);
  assertSameBits(assert, values, before, 'values');
});

test('oscillatorAsync gives what oscillator gives, in every shape', async () => {
  assertSameBits(assert, await oscillatorAsync(series[0], period), alone[0], 'one series');
  const many = await oscillatorAsync(series, period, { threads: 2 });
  many.forEach((result, s) => assertSameBits(assert, result, alone[s], `series ${s}`));
  const laid = await oscillatorAsync(packed('bars', Float32Array), period, { series: 3, order: 'bars' });
  unpacked(laid, 'bars').forEach((result, s) => assertSameBits(assert, result, alone[s], `laid out ${s}`));
});
