'use strict';
// Every bad argument: the error's type and a message that names the argument and what was given.

const assert = require('assert');
const test = require('node:test');
const { kestrafin } = require('./support');

const { Stream, Streams, oscillator, oscillatorAsync } = kestrafin;

const values = new Float32Array(100).fill(1);

const cases = [
  // [what, call, error type, message]
  ['a string of values', () => oscillator('1,2,3', 20), TypeError, /^values must be a Float32Array, a Float64Array or an array of numbers; got the string "1,2,3"$/],
  ['an Int32Array', () => oscillator(new Int32Array(3), 20), TypeError, /values must be .* got an Int32Array/],
  ['a string among numbers', () => oscillator([1, 2, '3'], 20), TypeError, /^values\[2\] must be a number; got the string "3"$/],
  ['undefined among numbers', () => oscillator([1, undefined], 20), TypeError, /^values\[1\] must be a number; got undefined$/],
  ['a bad series among many', () => oscillator([values, {}], 20), TypeError, /^values\[1\] must be .* got an object$/],
  ['a bad number in a series among many', () => oscillator([values, [1, null]], 20), TypeError, /^values\[1\]\[1\] must be a number; got null$/],
  ['no period', () => oscillator(values), TypeError, /^period must be an integer; got undefined$/],
  ['a string period', () => oscillator(values, '20'), TypeError, /^period must be an integer; got the string "20"$/],
  ['a fractional period', () => oscillator(values, 2.5), RangeError, /^period must be an integer from 1 to 2147483647; got 2.5$/],
  ['a zero period', () => oscillator(values, 0), RangeError, /got 0$/],
  ['a negative period', () => oscillator(values, -3), RangeError, /got -3$/],
  ['a period past int32', () => oscillator(values, 2 ** 31), RangeError, /got 2147483648$/],
  ['a NaN period', () => oscillator(values, NaN), RangeError, /got NaN$/],
  ['an empty array of periods', () => oscillator(values, []), RangeError, /^period must hold at least one period; got an empty Array$/],
  ['a period given twice', () => oscillator(values, [5, 20, 7, 20]), RangeError, /^period\[3\] repeats period\[1\] \(20\); each period is given once$/],
  ['a string among periods', () => oscillator(values, [5, '20']), TypeError, /^period\[1\] must be an integer; got the string "20"$/],
  ['a fraction among periods', () => oscillator(values, [5, 2.5]), RangeError, /^period\[1\] must be an integer from 1 to 2147483647; got 2.5$/],
  ['a zero among periods', () => oscillator(values, [0, 5]), RangeError, /^period\[0\] must be an integer from 1 to 2147483647; got 0$/],
  ['a period past int32 among periods', () => oscillator(values, [5, 2 ** 31]), RangeError, /^period\[1\] must be .* got 2147483648$/],
  ['an Int32Array of periods', () => oscillator(values, new Int32Array([5, 20])), TypeError, /^period must be an integer; got an Int32Array$/],
  ['options not an object', () => oscillator(values, 20, 'skip'), TypeError, /^options must be an object; got the string "skip"$/],
  ['an unknown option', () => oscillator(values, 20, { mising: 'skip' }), TypeError, /^options has no setting "mising"; it takes missing, threads, series, bars, order$/],
  ['an unknown missing policy', () => oscillator(values, 20, { missing: 'drop' }), TypeError, /^options.missing must be "propagate" or "skip"; got the string "drop"$/],
  ['zero threads', () => oscillator(values, 20, { threads: 0 }), RangeError, /^options.threads must be an integer from 1 to 65535; got 0$/],
  ['threads as a string', () => oscillator(values, 20, { threads: '4' }), TypeError, /^options.threads must be an integer; got the string "4"$/],
  ['a layout that does not fit', () => oscillator(values, 20, { series: 3 }), RangeError, /^values has 100 elements, which is not options.series x options.bars \(3 x not given\)$/],
  ['a layout of the wrong size', () => oscillator(values, 20, { series: 2, bars: 60 }), RangeError, /\(2 x 60\)$/],
  ['a negative layout', () => oscillator(values, 20, { bars: -1 }), RangeError, /^options.bars must be an integer from 0 to/],
  ['an unknown order', () => oscillator(values, 20, { series: 1, order: 'rows' }), TypeError, /^options.order must be "series" or "bars"; got the string "rows"$/],
  ['a stream of no period', () => new Stream(), TypeError, /^period must be an integer; got undefined$/],
  ['a stream of period 0', () => new Stream(0), RangeError, /^period must be an integer from 1/],
  ['a stream with a bad policy', () => new Stream(20, { missing: null }), TypeError, /^options.missing must be .* got null$/],
  ['a stream given a string', () => new Stream(20).update('1.5'), TypeError, /^value must be a number; got the string "1.5"$/],
  ['a stream peeking a bigint', () => new Stream(20).peek(5n), TypeError, /^value must be a number; got the bigint 5n$/],
  ['a history of strings', () => Stream.fromHistory(['a'], 20), TypeError, /^values\[0\] must be a number; got the string "a"$/],
  ['a restore of a string', () => Stream.restore('KFST'), TypeError, /^bytes must be a Uint8Array \(or a Buffer or ArrayBuffer\); got the string "KFST"$/],
  ['a restore of a wrong size', () => Stream.restore(new Uint8Array(12)), Error, /a saved stream is 460 bytes, these are 12$/],
  ['a set of period 1.5', () => new Streams(1.5), RangeError, /^period must be an integer from 1 to 2147483647; got 1.5$/],
  ['a set given an array', () => new Streams(20).update([1, 2]), TypeError, /^values must be an object or a Map of numbers keyed by symbol; got an Array$/],
  ['a set given a string value', () => new Streams(20).update({ AAPL: '187.2' }), TypeError, /^values\["AAPL"\] must be a number; got the string "187.2"$/],
  ['a set given a Map of numbers keys', () => new Streams(20).update(new Map([[1, 2]])), TypeError, /^values' keys must be strings \(symbols\); got 1$/],
  ['a set restored from a stream', () => Streams.restore(new Stream(20).save()), Error, /^bytes are not a saved kestrafin Streams: wrong tag$/],
];

test('each bad argument throws its error type, naming the argument and what was given', () => {
  for (const [what, call, type, message] of cases) {
    assert.throws(call, (error) => {
      assert.strictEqual(error.constructor, type, `${what}: ${error.constructor.name}: ${error.message}`);
      assert.match(error.message, message, what);
      return true;
    }, what);
  }
});

test('oscillatorAsync rejects its promise for a bad argument rather than throwing', async () => {
  const promise = oscillatorAsync(values, 0);
  assert.ok(promise instanceof Promise);
  await assert.rejects(promise, RangeError);
  await assert.rejects(oscillatorAsync('x', 20), /^TypeError: values must be/);
});

test('a refused bar leaves a set as it was', () => {
  const streams = new Streams(20);
  streams.update({ A: 1 });
  assert.throws(() => streams.update({ A: 2, B: 'x' }), TypeError);
  assert.deepStrictEqual(streams.symbols, ['A']);
  assert.strictEqual(streams.get('A').bars, 1);
});
