'use strict';
// KESTRAFIN_LANES: every kind of lanes gives the same bits, and a kind that cannot be had is an
// Error naming the variable at every call that computes.

const assert = require('assert');
const { spawnSync } = require('child_process');
const test = require('node:test');

// A child Node with KESTRAFIN_LANES set, printing the bits of a call (or its error) as JSON.
function inChild(lanes, script) {
  const child = spawnSync(process.execPath, ['-e', script], {
    encoding: 'utf8',
    env: { ...process.env, KESTRAFIN_LANES: lanes },
  });
  assert.strictEqual(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}

const BITS = `
  const k = require(process.env.KESTRAFIN_NODE_PACKAGE);
  const values = Float64Array.from({ length: 3000 }, (_, i) => 100 + Math.sin(i / 7) * 5 + (i % 13) / 10);
  const columns = k.oscillator([values, values.subarray(17)], 20, { threads: 2 });
  const stream = k.Stream.fromHistory(values.subarray(0, 2000), 20);
  const tail = Float32Array.from(values.subarray(2000), (v) => stream.update(v));
  const bits = (a) => Array.from(new Uint32Array(a.buffer, a.byteOffset, a.length));
  console.log(JSON.stringify({ one: bits(k.oscillator(values, 20)), columns: columns.map(bits), tail: bits(tail) }));`;

test('every kind of lanes gives the same bits through every door', () => {
  const reference = inChild('', BITS);
  for (const lanes of ['pairs', 'wide', 'widest']) {
    assert.deepStrictEqual(inChild(lanes, BITS), reference, lanes);
  }
});

test('an unknown kind of lanes is an Error naming KESTRAFIN_LANES', () => {
  const errors = inChild('sideways', `
    const k = require(process.env.KESTRAFIN_NODE_PACKAGE);
    const calls = {
      oscillator: () => k.oscillator([1, 2, 3], 5),
      Stream: () => new k.Stream(5),
      fromHistory: () => k.Stream.fromHistory([1, 2], 5),
      Streams: () => new k.Streams(5),
    };
    const seen = {};
    for (const [name, call] of Object.entries(calls)) {
      try { call(); seen[name] = 'no error'; } catch (error) { seen[name] = error.constructor.name + ': ' + error.message; }
    }
    k.oscillatorAsync([1, 2, 3], 5).then(() => { seen.async = 'no error'; }, (error) => { seen.async = error.constructor.name + ': ' + error.message; })
      .then(() => console.log(JSON.stringify(seen)));`);
  for (const [name, seen] of Object.entries(errors)) {
    assert.match(seen, /^Error: kestrafin: KESTRAFIN_LANES="sideways" names no kind of lanes/, name);
  }
  assert.strictEqual(Object.keys(errors).length, 5);
});
