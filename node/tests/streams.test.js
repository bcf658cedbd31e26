'use strict';
// Streams keyed by symbol: each symbol's outputs those of its own Stream, symbols absent from a
// bar not updated, new ones started, and the set saved and restored with its symbols.

const assert = require('assert');
const test = require('node:test');
const { assertSameNumbers, kestrafin, walk } = require('./support');

const { Stream, Streams } = kestrafin;

// A day of bars in which symbols come and go: B is absent from every third bar, C is listed at
// bar 40, and under skip D gives NaN now and then.
const prices = { A: walk(200, 21), B: walk(200, 22), C: walk(200, 23), D: walk(200, 24) };
function barAt(i) {
  const bar = { A: prices.A[i] };
  if (i % 3 !== 0) bar.B = prices.B[i];
  if (i >= 40) bar.C = prices.C[i];
  bar.D = i % 17 === 5 ? NaN : prices.D[i];
  return bar;
}

for (const missing of ['propagate', 'skip']) {
  for (const [kind, asInput] of [['objects', (bar) => bar], ['Maps', (bar) => new Map(Object.entries(bar))]]) {
    test(`bars as ${kind} under ${missing}: each symbol's outputs are its own stream's`, () => {
      const streams = new Streams(20, { missing });
      const alone = {};
      const outputs = { A: [], B: [], C: [], D: [] };
      const expected = { A: [], B: [], C: [], D: [] };
      for (let i = 0; i < 200; ++i) {
        const bar = barAt(i);
        const peeked = streams.peek(asInput(bar));
        const updated = streams.update(asInput(bar));
        assert.deepStrictEqual(Object.keys(updated), Object.keys(bar));
        for (const [symbol, value] of Object.entries(bar)) {
          alone[symbol] ||= new Stream(20, { missing });
          expected[symbol].push(alone[symbol].update(value));
          outputs[symbol].push(updated[symbol]);
          assert.ok(Object.is(peeked[symbol], updated[symbol]) ||
                    (Number.isNaN(peeked[symbol]) && Number.isNaN(updated[symbol])), `${symbol} at ${i}`);
        }
      }
      for (const symbol of Object.keys(outputs)) {
        assertSameNumbers(assert, outputs[symbol], expected[symbol], symbol);
        assert.ok(streams.get(symbol).equals(alone[symbol]), symbol);
      }
      assert.deepStrictEqual(streams.symbols, ['A', 'D', 'B', 'C']);
      assert.strictEqual(streams.get('B').bars, 133);
      assert.strictEqual(streams.missing, missing);
    });
  }
}

test('a peek at a new symbol gives NaN and starts nothing', () => {
  const streams = new Streams(5);
  streams.update({ A: 1 });
  const peeked = streams.peek({ Z: 3, A: 2 });
  assert.ok(Number.isNaN(peeked.Z));
  assert.deepStrictEqual(streams.symbols, ['A']);
  assert.strictEqual(streams.has('Z'), false);
  assert.strictEqual(streams.get('Z'), undefined);
  assert.strictEqual(streams.get('A').bars, 1);
});

test('save and restore keep the symbols and every stream; a copy is a fork', () => {
  const streams = new Streams(20, { missing: 'skip' });
  for (let i = 0; i < 120; ++i) streams.update(barAt(i));
  const restored = Streams.restore(streams.save());
  const copy = streams.copy();
  assert.ok(restored.equals(streams));
  assert.deepStrictEqual(restored.symbols, streams.symbols);
  assert.strictEqual(restored.period, 20);
  assert.strictEqual(restored.missing, 'skip');
  for (let i = 120; i < 200; ++i) {
    const bar = barAt(i);
    const expected = streams.update(bar);
    for (const other of [restored, copy]) {
      const got = other.update(bar);
      for (const symbol of Object.keys(bar)) {
        assertSameNumbers(assert, [got[symbol]], [expected[symbol]], `${symbol} at ${i}`);
      }
    }
  }
  const fork = streams.copy();
  fork.update({ E: 1 });
  assert.strictEqual(streams.has('E'), false);
  assert.ok(Streams.restore(new Streams(7).save()).equals(new Streams(7)));
});

test('a saved set with any one bit flipped is refused with an Error naming the fault', () => {
  const streams = new Streams(20);
  for (let i = 0; i < 60; ++i) streams.update({ AAPL: prices.A[i], 'BRK.B': prices.B[i] });
  const saved = streams.save();
  const faults = new Set();
  for (let bit = 0; bit < saved.length * 8; ++bit) {
    const damaged = Uint8Array.from(saved);
    damaged[bit >> 3] ^= 1 << (bit & 7);
    assert.throws(() => Streams.restore(damaged), (error) => {
      assert.ok(error instanceof Error && /^bytes are not a saved kestrafin Streams: /.test(error.message),
                `bit ${bit}: ${error.message}`);
      faults.add(error.message);
      return true;
    });
  }
  assert.ok(faults.has('bytes are not a saved kestrafin Streams: wrong tag'));
  assert.ok(faults.has('bytes are not a saved kestrafin Streams: wrong checksum'));
  for (const cut of [0, 23, saved.length - 1]) {
    assert.throws(() => Streams.restore(saved.subarray(0, cut)), /not a saved kestrafin Streams/);
  }
});
