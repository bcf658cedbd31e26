'use strict';
// Stream against the whole call, through update, peek, copy, fromHistory and save/restore,
// and the saved state refused whole when any one of its bits is flipped.

const assert = require('assert');
const test = require('node:test');
const { assertSameNumbers, kestrafin, walk } = require('./support');

const { Stream, oscillator } = kestrafin;

// Series whose streams must follow the whole call: NaN and infinity among the values, a flat
// window, a huge period.
function poisoned(count, seed, bar, value) {
  const values = walk(count, seed);
  values[bar] = value;
  return values;
}
const cases = [
  { name: 'a walk, period 20', values: walk(300, 1), period: 20 },
  { name: 'a walk, period 1', values: walk(300, 2), period: 1 },
  { name: 'the largest period', values: walk(200, 3), period: 2147483647 },
  { name: 'a flat series', values: new Float64Array(200).fill(42), period: 5 },
  { name: 'a NaN at bar 70', values: poisoned(200, 4, 70, NaN), period: 20 },
  { name: 'an infinity at bar 90', values: poisoned(200, 5, 90, Infinity), period: 20 },
  { name: 'NaN under skip', values: poisoned(200, 6, 60, NaN), period: 20, missing: 'skip' },
  { name: 'shorter than the warm-up', values: walk(30, 7), period: 20 },
];

for (const { name, values, period, missing } of cases) {
  test(`a stream gives the whole call's bits: ${name}`, () => {
    const whole = oscillator(values, period, { missing });
    const stream = new Stream(period, { missing });
    const peeked = [];
    const updated = [];
    for (const value of values) {
      peeked.push(stream.peek(value));
      updated.push(stream.update(value));
    }
    assertSameNumbers(assert, peeked, whole, 'peek');
    assertSameNumbers(assert, updated, whole, 'update');
    assert.strictEqual(stream.missing, missing || 'propagate');
    assert.strictEqual(stream.period, period);
  });

  test(`fromHistory, copy and restore go on as the stream does: ${name}`, () => {
    const whole = oscillator(values, period, { missing });
    const split = Math.floor(values.length / 2);
    const fromHistory = Stream.fromHistory(values.subarray(0, split), period, { missing });
    const updated = new Stream(period, { missing });
    values.subarray(0, split).forEach((value) => updated.update(value));
    assert.ok(fromHistory.equals(updated));
    assert.deepStrictEqual(fromHistory.save(), updated.save());
    const copy = fromHistory.copy();
    const restored = Stream.restore(fromHistory.save());
    for (const [what, stream] of [['fromHistory', fromHistory], ['copy', copy], ['restore', restored]]) {
      const rest = Array.from(values.subarray(split), (value) => stream.update(value));
      assertSameNumbers(assert, rest, whole.subarray(split), what);
    }
    values.subarray(split).forEach((value) => updated.update(value));
    assert.strictEqual(copy.bars, updated.bars);
  });
}

test('a copy is a fork: the original goes on unchanged', () => {
  const values = walk(120, 8);
  const stream = Stream.fromHistory(values, 20);
  const fork = stream.copy();
  fork.update(1e6);
  assert.strictEqual(stream.bars, 120);
  assert.strictEqual(fork.bars, 121);
  assert.ok(stream.equals(Stream.fromHistory(values, 20)));
  assert.ok(!stream.equals(fork));
});

test('a saved state with any one bit flipped is refused with an Error naming the fault', () => {
  for (const missing of ['propagate', 'skip']) {
    const saved = Stream.fromHistory(walk(80, 9), 20, { missing }).save();
    assert.strictEqual(saved.length, 460);
    const faults = new Set();
    for (let bit = 0; bit < saved.length * 8; ++bit) {
      const damaged = Uint8Array.from(saved);
      damaged[bit >> 3] ^= 1 << (bit & 7);
      assert.throws(() => Stream.restore(damaged), (error) => {
        assert.ok(error instanceof Error, `bit ${bit}`);
        assert.match(error.message, /saved Kestrafin stream/, `bit ${bit}`);
        faults.add(error.message.replace(/[0-9]+/g, 'N'));
        return true;
      });
    }
    // The checksum catches most flips; the tag and size are checked before it.
    assert.ok([...faults].some((fault) => /tag/.test(fault)), [...faults].join('; '));
    assert.ok([...faults].some((fault) => /checksum/.test(fault)), [...faults].join('; '));
  }
});

test('a saved state cut short or run long is refused', () => {
  const saved = new Stream(20).save();
  for (const bytes of [saved.subarray(0, 459), new Uint8Array(461), new Uint8Array(0)]) {
    assert.throws(() => Stream.restore(bytes), /460 bytes/);
  }
  assert.ok(Stream.restore(saved.buffer).equals(new Stream(20)));
  assert.ok(Stream.restore(Buffer.from(saved)).equals(new Stream(20)));
});
