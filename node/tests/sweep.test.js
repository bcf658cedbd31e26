'use strict';
// An array of periods: one result a period, in the order given, each the bits of the call of that
// period alone, in every shape oscillator takes.

const assert = require('assert');
const test = require('node:test');
const { assertSameBits, kestrafin, walk } = require('./support');

const { oscillator, oscillatorAsync } = kestrafin;

const range = (from, to) => Array.from({ length: to - from + 1 }, (unused, i) => from + i);

const periodLists = [
  ['one period', [20]],
  ['two periods', [10, 20]],
  ['5 to 100', range(5, 100)],
  ['unsorted', [40, 7, 100, 13]],
  // The smoother's coefficients change sign and gain over the first periods.
  ['1, 2 and 3', [3, 1, 2]],
  // A period so long that the smoother's gain is 0.
  ['a huge period beside a short one', [2147483647, 5]],
];

const series = [walk(400, 21), walk(400, 22), walk(400, 23)];
series[0][120] = NaN;
series[2][60] = NaN;
series[2][61] = NaN;

// One typed array of the three series, one series after another or one bar after another.
function packed(order) {
  const data = new Float64Array(1200);
  series.forEach((values, s) => values.forEach((value, bar) => {
    data[order === 'series' ? s * 400 + bar : bar * 3 + s] = value;
  }));
  return data;
}

const shapes = [
  { name: 'one series', values: series[0] },
  { name: 'an array of series', values: series, options: { threads: 3 } },
  { name: 'one typed array, series after series', values: packed('series'), options: { series: 3 } },
  { name: 'one typed array, bar after bar', values: packed('bars'), options: { bars: 400, order: 'bars' } },
];

function assertSameResult(actual, expected, what) {
  if (expected instanceof Float32Array) {
    assert.ok(actual instanceof Float32Array, what);
    assertSameBits(assert, actual, expected, what);
  } else {
    assert.strictEqual(actual.length, expected.length, what);
    expected.forEach((each, s) => assertSameBits(assert, actual[s], each, `${what}, series ${s}`));
  }
}

for (const { name, values, options } of shapes) {
  test(`${name}: each period of a list as its own call`, () => {
    for (const [listName, periods] of periodLists) {
      for (const missing of ['propagate', 'skip']) {
        const results = oscillator(values, periods, { ...options, missing });
        assert.ok(Array.isArray(results));
        assert.strictEqual(results.length, periods.length, `${listName}, ${missing}`);
        periods.forEach((period, j) => assertSameResult(results[j],
          oscillator(values, period, { ...options, missing }), `${listName}, ${missing}, period ${period}`));
      }
    }
  });
}

test('oscillatorAsync sweeps as oscillator does', async () => {
  for (const { name, values, options } of shapes) {
    const periods = [30, 2, 9];
    const results = await oscillatorAsync(values, periods, { ...options, missing: 'skip' });
    periods.forEach((period, j) => assertSameResult(results[j],
      oscillator(values, period, { ...options, missing: 'skip' }), `${name}, period ${period}`));
  }
});

test('short and empty series give a result a period', () => {
  const short = oscillator(walk(30, 5), [5, 6]);
  assert.deepStrictEqual(short.map((result) => result.length), [30, 30]);
  assert.ok(short.every((result) => result.every(Number.isNaN)));
  assert.deepStrictEqual(oscillator(new Float32Array(0), [5, 6]).map((result) => result.length), [0, 0]);
  const parts = oscillator([walk(10, 6), walk(60, 7)], [8, 4]);
  assert.deepStrictEqual(parts.map((each) => each.map((result) => result.length)), [[10, 60], [10, 60]]);
  parts.forEach((each, j) => assertSameResult(each, oscillator([walk(10, 6), walk(60, 7)], [8, 4][j]), `period ${j}`));
});
