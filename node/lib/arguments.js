'use strict';
// The checks of every argument a user gives, each failure a TypeError (the wrong kind of value)
// or a RangeError (a number out of range) naming the argument and what was given.

const MAX_PERIOD = 2147483647;
// The routine takes series of up to 2^31 - 1 bars.
const MAX_BARS = 2147483647;
const MAX_THREADS = 65535;

function describe(value) {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'undefined': return 'undefined';
    case 'number': return Object.is(value, -0) ? '-0' : String(value);
    case 'bigint': return `the bigint ${value}n`;
    case 'string': {
      const shown = value.length > 24 ? `${value.slice(0, 24)}...` : value;
      return `the string ${JSON.stringify(shown)}`;
    }
    case 'boolean': return String(value);
    case 'symbol': return `the symbol ${String(value)}`;
    case 'function': return 'a function';
    default: {
      const name = value.constructor && value.constructor.name;
      if (!name || name === 'Object') return 'an object';
      return /^[AEIOU]/.test(name) ? `an ${name}` : `a ${name}`;
    }
  }
}

function integerIn(value, name, low, high) {
  if (typeof value !== 'number') {
    throw new TypeError(`${name} must be an integer; got ${describe(value)}`);
  }
  if (!Number.isInteger(value) || value < low || value > high) {
    throw new RangeError(`${name} must be an integer from ${low} to ${high}; got ${describe(value)}`);
  }
  return value;
}

function period(value, name = 'period') {
  return integerIn(value, name, 1, MAX_PERIOD);
}

// A list of periods for a sweep: a non-empty array of integers from 1, each given once.
function periods(value, name = 'period') {
  if (value.length === 0) {
    throw new RangeError(`${name} must hold at least one period; got an empty Array`);
  }
  const seen = new Map();
  value.forEach((each, i) => {
    period(each, `${name}[${i}]`);
    if (seen.has(each)) {
      throw new RangeError(`${name}[${i}] repeats ${name}[${seen.get(each)}] (${each}); each period is given once`);
    }
    seen.set(each, i);
  });
  return Int32Array.from(value);
}

// The options object: undefined, or an object of the named settings alone.
function options(value, settings) {
  if (value === undefined) return {};
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new TypeError(`options must be an object; got ${describe(value)}`);
  }
  for (const key of Object.keys(value)) {
    if (!settings.includes(key)) {
      throw new TypeError(`options has no setting ${JSON.stringify(key)}; it takes ${settings.join(', ')}`);
    }
  }
  return value;
}

// Whether NaN values are skipped (missing: 'skip') rather than propagated ('propagate').
function skips(missing) {
  if (missing === undefined || missing === 'propagate') return false;
  if (missing === 'skip') return true;
  throw new TypeError(`options.missing must be "propagate" or "skip"; got ${describe(missing)}`);
}

// Threads for a call; 0 asks for every processor the process may use.
function threads(value) {
  if (value === undefined) return 0;
  return integerIn(value, 'options.threads', 1, MAX_THREADS);
}

function isSeriesArray(value) {
  return value instanceof Float32Array || value instanceof Float64Array;
}

// A series as a Float32Array or Float64Array: typed arrays as they are, an array of numbers
// rounded once to float32.
function series(value, name) {
  let array = value;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; ++i) {
      if (typeof value[i] !== 'number') {
        throw new TypeError(`${name}[${i}] must be a number; got ${describe(value[i])}`);
      }
    }
    array = Float32Array.from(value);
  } else if (!isSeriesArray(value)) {
    throw new TypeError(
      `${name} must be a Float32Array, a Float64Array or an array of numbers; got ${describe(value)}`);
  }
  if (array.length > MAX_BARS) {
    throw new RangeError(`${name} has ${array.length} bars; a series has at most ${MAX_BARS}`);
  }
  return array;
}

// A series as a Float32Array, each value rounded once to float32.
function float32Series(value, name) {
  const array = series(value, name);
  return array instanceof Float32Array ? array : new Float32Array(array);
}

function number(value, name) {
  if (typeof value !== 'number') {
    throw new TypeError(`${name} must be a number; got ${describe(value)}`);
  }
  return value;
}

function bytes(value, name) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  throw new TypeError(`${name} must be a Uint8Array (or a Buffer or ArrayBuffer); got ${describe(value)}`);
}

module.exports = {
  MAX_BARS, bytes, describe, float32Series, integerIn, isSeriesArray, number, options, period,
  periods, series, skips, threads,
};
