'use strict';
// oscillator and oscillatorAsync: the shapes a user gives, as the one typed array of bars x
// series values that the addon hands to the library, and the results in the same shape. An array
// of periods is a sweep: the addon's results are then one such block a period, and the result an
// array of one a period, each what the call of that period alone returns.

const argue = require('./arguments');
const native = require('./native');

const SETTINGS = ['missing', 'threads', 'series', 'bars', 'order'];

function layoutCount(value, name) {
  return value === undefined ? undefined : argue.integerIn(value, name, 0, argue.MAX_BARS);
}

// One typed array holding series x bars values, one series after another (order 'series') or
// one bar after another (order 'bars').
function laidOut(values, settings) {
  const data = argue.series(values, 'values');
  let series = layoutCount(settings.series, 'options.series');
  let bars = layoutCount(settings.bars, 'options.bars');
  if (series === undefined) series = bars === 0 ? 0 : data.length / bars;
  if (bars === undefined) bars = series === 0 ? 0 : data.length / series;
  if (!Number.isInteger(series) || !Number.isInteger(bars) || series * bars !== data.length) {
    throw new RangeError(
      `values has ${data.length} elements, which is not options.series x options.bars ` +
      `(${describe(settings.series)} x ${describe(settings.bars)})`);
  }
  const order = settings.order === undefined ? 'series' : settings.order;
  if (order !== 'series' && order !== 'bars') {
    throw new TypeError(`options.order must be "series" or "bars"; got ${argue.describe(order)}`);
  }
  return { data, bars, series, barMajor: order === 'bars', finish: (results) => results };
}

function describe(value) {
  return value === undefined ? 'not given' : argue.describe(value);
}

// An array of series, each computed on its own; series of different lengths are computed as
// long as the longest (the oscillator of a bar depends on no later bar), each result cut to
// its own length. The results are views on one buffer.
function separate(values) {
  const parts = values.map((part, i) => argue.series(part, `values[${i}]`));
  const bars = parts.reduce((longest, part) => Math.max(longest, part.length), 0);
  const Type = parts.every((part) => part instanceof Float32Array) ? Float32Array : Float64Array;
  const data = new Type(bars * parts.length);
  parts.forEach((part, i) => data.set(part, i * bars));
  const finish = (results) =>
    parts.map((part, i) => results.subarray(i * bars, i * bars + part.length));
  return { data, bars, series: parts.length, barMajor: false, finish };
}

function prepared(values, period, options) {
  const settings = argue.options(options, SETTINGS);
  const sweep = Array.isArray(period) ? argue.periods(period) : null;
  if (sweep === null) argue.period(period);
  const skip = argue.skips(settings.missing);
  const threads = argue.threads(settings.threads);
  let shape;
  if (settings.series !== undefined || settings.bars !== undefined || settings.order !== undefined) {
    shape = laidOut(values, settings);
  } else if (Array.isArray(values) && values.length > 0 && typeof values[0] === 'object') {
    shape = separate(values);
  } else {
    const data = argue.series(values, 'values');
    shape = { data, bars: data.length, series: 1, barMajor: false, finish: (results) => results };
  }
  const call = [shape.data, shape.bars, shape.series, shape.barMajor, sweep || period, skip, threads];
  return { shape: sweep === null ? shape : periodByPeriod(shape, sweep.length), call };
}

// The shape of a sweep's results: the block of each period finished as a single call's results.
function periodByPeriod(shape, count) {
  const size = shape.bars * shape.series;
  const finish = (results) => Array.from({ length: count }, (unused, j) =>
    shape.finish(results.subarray(j * size, (j + 1) * size)));
  return { ...shape, finish };
}

function oscillator(values, period, options) {
  const { shape, call } = prepared(values, period, options);
  return shape.finish(native.oscillator(...call));
}

async function oscillatorAsync(values, period, options) {
  const { shape, call } = prepared(values, period, options);
  return shape.finish(await native.oscillatorAsync(...call));
}

module.exports = { oscillator, oscillatorAsync };
