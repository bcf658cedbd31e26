'use strict';
// kestrafin: the Kestrafin oscillator for Node.js, computed by the library's own code with its
// floating-point rules (docs/node.md).
//
//   oscillator(values, period, {missing, threads})   Float32Array of results, NaN in bars 0-50
//   oscillatorAsync(...)                             the same, computed off the event loop
//   new Stream(period, {missing})                    one live series, a bar at a time
//   new Streams(period, {missing})                   many live series keyed by symbol

const { oscillator, oscillatorAsync } = require('./oscillator');
const { Stream } = require('./stream');
const { Streams } = require('./streams');

// The first bar that gets an output: 2 bars of lag plus a window of 50 differences.
const FIRST_OUTPUT_BAR = 51;

module.exports = { FIRST_OUTPUT_BAR, Stream, Streams, oscillator, oscillatorAsync };
