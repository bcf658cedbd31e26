'use strict';
// Stream: one live series, a bar at a time (kestrafin::Stream).

const argue = require('./arguments');
const native = require('./native');

// Passed as the period by the package itself, with a native stream as the options.
const HANDLE = Symbol('kestrafin native stream');

class Stream {
  #native;

  constructor(period, options) {
    if (period === HANDLE) {
      this.#native = options;
      return;
    }
    argue.period(period);
    const settings = argue.options(options, ['missing']);
    this.#native = new native.NativeStream(period, argue.skips(settings.missing));
  }

  static fromHistory(values, period, options) {
    argue.period(period);
    const settings = argue.options(options, ['missing']);
    const skip = argue.skips(settings.missing);
    const history = argue.float32Series(values, 'values');
    return new Stream(HANDLE, native.NativeStream.fromHistory(history, period, skip));
  }

  static restore(bytes) {
    return new Stream(HANDLE, native.NativeStream.restore(argue.bytes(bytes, 'bytes')));
  }

  update(value) {
    if (typeof value !== 'number') argue.number(value, 'value');
    return this.#native.update(value);
  }

  peek(value) {
    if (typeof value !== 'number') argue.number(value, 'value');
    return this.#native.peek(value);
  }

  get bars() { return this.#native.bars(); }

  get period() { return this.#native.period(); }

  get missing() { return this.#native.skip() ? 'skip' : 'propagate'; }

  copy() { return new Stream(HANDLE, this.#native.copy()); }

  save() { return this.#native.save(); }

  equals(other) {
    return other instanceof Stream && this.#native.equals(other.#native);
  }

  get [Symbol.toStringTag]() { return 'Stream'; }
}

// A Stream around a native one, for the package's Streams.
const wrap = (handle) => new Stream(HANDLE, handle);

module.exports = { Stream, wrap };
