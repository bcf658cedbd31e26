'use strict';
// The Node package against the library called from C++, paired round by round in one run on the
// same 10^6 bars (benchmarks/node_pair.cpp writes them and times its side), and against a plain
// JavaScript streaming indicator in doubles. Prints medians; docs/node.md keeps the figures.
//
//   cmake --build --preset linux --target kestrafin-node-pair
//   bash scripts/check-node   # or any install of the package
//   node benchmarks/node_bench.js [build/linux/kestrafin-node-pair]
//
// The package is the one installed in build/node/consumer unless KESTRAFIN_NODE_PACKAGE names
// another folder.

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const checkout = path.resolve(__dirname, '..');
const kestrafin = require(process.env.KESTRAFIN_NODE_PACKAGE ||
                          path.join(checkout, 'build', 'node', 'consumer', 'node_modules', 'kestrafin'));
const pairProgram = process.argv[2] || path.join(checkout, 'build', 'linux', 'kestrafin-node-pair');

const PERIOD = 20;
const ROUNDS = 21;

// The most common approach of plain JavaScript indicator libraries: an object that takes a bar
// and keeps its window in an array, all in doubles, with Math.exp and Math.cos. Its outputs are
// close to the library's, not its bits (no float32 difference, another exp).
class PlainOscillator {
  constructor(period) {
    const decay = Math.exp(-4.442208259999999 / period);
    this.feedback1 = Math.cos(4.442212012049 / period) * (decay + decay);
    this.feedback2 = -decay * decay;
    this.inputGain = 1 - this.feedback1 - this.feedback2;
    this.window = new Float64Array(50);
    this.bars = 0;
    this.last = 0;
    this.beforeLast = 0;
    this.previousTransformed = 0;
    this.smoothed1 = 0;
    this.smoothed2 = 0;
  }

  update(value) {
    const bar = this.bars++;
    const beforeLast = this.beforeLast;
    this.beforeLast = this.last;
    this.last = value;
    if (bar < 2) return NaN;
    const difference = value - beforeLast;
    this.window[bar % 50] = difference;
    if (bar < 51) return NaN;
    let sum = 0;
    for (let k = 0; k < 50; ++k) sum += this.window[k] * this.window[k];
    const normalised = sum === 0 ? difference / 0 : difference / Math.sqrt(sum / 50);
    const e = Math.exp(normalised + normalised);
    const transformed = (e - 1) / (e + 1);
    const smoothed = this.inputGain * (this.previousTransformed + transformed) * 0.5 +
      this.feedback1 * this.smoothed1 + this.feedback2 * this.smoothed2;
    this.previousTransformed = transformed;
    this.smoothed2 = this.smoothed1;
    this.smoothed1 = smoothed;
    return smoothed;
  }
}

function median(samples) {
  const sorted = samples.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timed(body) {
  const start = process.hrtime.bigint();
  body();
  return Number(process.hrtime.bigint() - start);
}

async function main() {
  const seriesFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kestrafin-bench-')), 'series.f32');
  const pair = spawn(pairProgram, [seriesFile], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: pair.stdout })[Symbol.asyncIterator]();
  const next = async () => (await lines.next()).value;
  const bars = Number(await next());
  const values = new Float32Array(fs.readFileSync(seriesFile).buffer.slice(0));
  if (values.length !== bars) throw new Error(`${values.length} bars read, ${bars} written`);
  const cxx = async (command) => {
    pair.stdin.write(`${command}\n`);
    return Number((await next()).split(' ')[0]);
  };

  const samples = { nodeCall: [], nodeCallOne: [], exportCall: [], nodeStream: [], cxxStream: [], emptyCall: [], plain: [] };
  let sink = 0;
  // Two phases, each of paired rounds: the whole series, then a bar at a time.
  for (let round = 0; round < ROUNDS; ++round) {
    samples.nodeCall.push(timed(() => { sink += kestrafin.oscillator(values, PERIOD)[bars - 1]; }));
    samples.exportCall.push(await cxx('export'));
    samples.nodeCallOne.push(timed(() => { sink += kestrafin.oscillator(values, PERIOD, { threads: 1 })[bars - 1]; }));
  }
  for (let round = 0; round < ROUNDS; ++round) {
    // Each loop sums its outputs in a local, which the engine keeps unboxed, as C++ does.
    samples.nodeStream.push(timed(() => {
      const stream = new kestrafin.Stream(PERIOD);
      let sum = 0;
      for (let i = 0; i < bars; ++i) sum += stream.update(values[i]);
      sink += sum;
    }));
    samples.cxxStream.push(await cxx('stream'));
    samples.emptyCall.push(timed(() => {
      const stream = new kestrafin.Stream(PERIOD);
      let sum = 0;
      for (let i = 0; i < bars; ++i) sum += stream.period;
      sink += sum;
    }));
    samples.plain.push(timed(() => {
      const indicator = new PlainOscillator(PERIOD);
      let sum = 0;
      for (let i = 0; i < bars; ++i) sum += indicator.update(values[i]);
      sink += sum;
    }));
  }
  pair.stdin.end();
  fs.rmSync(path.dirname(seriesFile), { recursive: true, force: true });

  const m = Object.fromEntries(Object.entries(samples).map(([name, list]) => [name, median(list)]));
  const perBar = (ns) => (ns / bars).toFixed(2);
  const bound = 2 * m.cxxStream + m.emptyCall;
  console.log(`node ${process.version} (${process.arch}), ${os.cpus()[0].model}, ${bars} bars, period ${PERIOD}, medians of ${ROUNDS} paired rounds`);
  console.log(`whole series: oscillator(Float32Array) ${(m.nodeCall / 1e6).toFixed(2)} ms, with threads: 1 ${(m.nodeCallOne / 1e6).toFixed(2)} ms, Kestrafin() from C++ ${(m.exportCall / 1e6).toFixed(2)} ms: ${(m.nodeCall / m.exportCall).toFixed(3)} x and ${(m.nodeCallOne / m.exportCall).toFixed(3)} x (goal 1.15 x)`);
  console.log(`per bar: Stream.update ${perBar(m.nodeStream)} ns, C++ Stream::update ${perBar(m.cxxStream)} ns, an empty addon call (stream.period) ${perBar(m.emptyCall)} ns: ${(m.nodeStream / bound).toFixed(3)} of 2 x C++ plus the call (goal at most 1)`);
  console.log(`per bar: plain JavaScript doubles ${perBar(m.plain)} ns: Stream.update takes ${(m.nodeStream / m.plain).toFixed(2)} x its time; oscillator() over the series ${(m.nodeCall / m.plain).toFixed(3)} x`);
  if (Number.isNaN(sink)) console.log('');  // keeps every output in use
}

main().catch((error) => { console.error(error); process.exit(1); });
