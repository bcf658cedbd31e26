'use strict';
// oscillatorAsync computes off the event loop: timers keep firing while a long call runs.

const assert = require('assert');
const test = require('node:test');
const { assertSameBits, kestrafin, walk } = require('./support');

const { oscillator, oscillatorAsync } = kestrafin;

test('timers keep firing while oscillatorAsync computes', async () => {
  // Series long enough that the whole call takes tens of milliseconds on one thread.
  let values = walk(1 << 20, 31);
  let took = 0;
  for (;;) {
    const start = process.hrtime.bigint();
    oscillator(values, 20, { threads: 1 });
    took = Number(process.hrtime.bigint() - start) / 1e6;
    if (took >= 40 || values.length >= 1 << 26) break;
    const longer = new Float64Array(values.length * 2);
    longer.set(values);
    longer.set(values, values.length);
    values = longer;
  }
  let ticks = 0;
  const timer = setInterval(() => { ticks += 1; }, 1);
  const start = process.hrtime.bigint();
  const results = await oscillatorAsync(values, 20, { threads: 1 });
  const waited = Number(process.hrtime.bigint() - start) / 1e6;
  clearInterval(timer);
  // A call that blocked the loop would let the timer fire no time before the promise settles;
  // a few ticks leave room for a machine busy with other work.
  assert.ok(ticks >= 3, `${ticks} ticks of a 1 ms timer in ${waited.toFixed(1)} ms (the sync call took ${took.toFixed(1)} ms)`);
  assertSameBits(assert, results, oscillator(values, 20), 'results');
});

test('many calls at once each settle with their own results', async () => {
  const series = Array.from({ length: 12 }, (_, i) => walk(5000, 40 + i));
  const results = await Promise.all(series.map((values, i) => oscillatorAsync(values, 5 + i)));
  results.forEach((result, i) => assertSameBits(assert, result, oscillator(series[i], 5 + i), `call ${i}`));
});

test('worker threads each have the package to themselves, streams and all', async () => {
  const { Worker } = require('worker_threads');
  const script = `
    const { parentPort, workerData } = require('worker_threads');
    const { Stream, oscillator } = require(workerData.pkg);
    const values = Float64Array.from({ length: 20000 }, (_, i) => 100 + Math.sin(i / (7 + workerData.seed)));
    const stream = new Stream(20);
    const outputs = Float32Array.from(values, (value) => stream.update(value));
    parentPort.postMessage({ outputs, whole: oscillator(values, 20) });`;
  const runs = await Promise.all([1, 2, 3].map((seed) => new Promise((resolve, reject) => {
    const worker = new Worker(script, { eval: true, workerData: { pkg: process.env.KESTRAFIN_NODE_PACKAGE, seed } });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  for (const [i, { outputs, whole }] of runs.entries()) {
    assertSameBits(assert, Float32Array.from(outputs.subarray(51)), whole.subarray(51), `worker ${i}`);
  }
});
