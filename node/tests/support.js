'use strict';
// What the tests share: the package under test (installed from its tarball, as a user has it),
// the recorded series, and the one rule for the same value: the same float32 bits.

const fs = require('fs');
const path = require('path');

const packageFolder = process.env.KESTRAFIN_NODE_PACKAGE;
if (!packageFolder) {
  throw new Error('KESTRAFIN_NODE_PACKAGE must name the installed package (scripts/check-node sets it)');
}
const kestrafin = require(packageFolder);

const checkout = path.resolve(__dirname, '..', '..');

// The quiet NaN of the slots without an oscillator.
const QUIET_NAN_BITS = 0x7fc00000;

function bitsOf(values) {
  const floats = values instanceof Float32Array ? values : Float32Array.from(values);
  return Array.from(new Uint32Array(floats.buffer, floats.byteOffset, floats.length));
}

// The float32 bits of one number.
function bitOf(value) {
  return bitsOf([value])[0];
}

// The first bar where two series differ in bits, as a message; null where they agree.
function firstDifference(actual, expected) {
  const a = bitsOf(actual);
  const e = bitsOf(expected);
  if (a.length !== e.length) return `${a.length} bars, expected ${e.length}`;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== e[i]) {
      return `bar ${i}: 0x${a[i].toString(16)} (${actual[i]}), expected 0x${e[i].toString(16)} (${expected[i]})`;
    }
  }
  return null;
}

// Numbers handed to JavaScript one at a time (a stream's outputs) keep their float32 bits, but not
// which NaN they are: JavaScript has one NaN. Such outputs are the same where both are NaN or
// both have the same bits.
function firstDifferentNumber(actual, expected) {
  if (actual.length !== expected.length) return `${actual.length} bars, expected ${expected.length}`;
  for (let i = 0; i < actual.length; ++i) {
    if (Number.isNaN(actual[i]) !== Number.isNaN(expected[i]) ||
        (!Number.isNaN(actual[i]) && bitOf(actual[i]) !== bitOf(expected[i]))) {
      return `bar ${i}: ${actual[i]}, expected ${expected[i]}`;
    }
  }
  return null;
}

function assertSameNumbers(assert, actual, expected, what) {
  const difference = firstDifferentNumber(actual, expected);
  assert.strictEqual(difference, null, `${what}: ${difference}`);
}

function assertSameBits(assert, actual, expected, what) {
  const difference = firstDifference(actual, expected);
  assert.strictEqual(difference, null, `${what}: ${difference}`);
}

// tests/data/sample-period-N.csv: the sample series and the outputs recorded for it.
function recorded(period) {
  const rows = fs.readFileSync(path.join(checkout, 'tests', 'data', `sample-period-${period}.csv`), 'utf8')
    .trim().split(/\r?\n/).slice(1).map((row) => row.split(','));
  return {
    values: rows.map((row) => Number(row[1])),
    oscillator: Float32Array.from(rows, (row) => (row[2] === '' ? NaN : Number(row[2]))),
  };
}

// A deterministic walk of count values from 100 (a small linear congruential generator).
function walk(count, seed) {
  let state = seed >>> 0;
  let value = 100;
  const values = new Float64Array(count);
  for (let i = 0; i < count; ++i) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    value += (state / 2 ** 32 - 0.5) * 2;
    values[i] = value;
  }
  return values;
}

module.exports = {
  QUIET_NAN_BITS, assertSameBits, assertSameNumbers, bitOf, bitsOf, checkout, firstDifference, kestrafin, recorded,
  walk,
};
