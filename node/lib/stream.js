'use strict';
// Stream: one live series, a bar at a time (kestrafin::Stream, held by the addon).

const argue = require('./arguments');
const native = require('./native');

// Passed as the period by the package itself, with the addon's stream as the options.
const HANDLE = Symbol('kestrafin native stream');

// update and peek leave their output in output[0] (src/objects.h says why).
const { streamUpdate, streamPeek, streamOutput: output } = native;

class Stream {
  #native;

  constructor(period, options) {
    if (period === HANDLE) {
      this.#native = options;
      return;
    }
    argue.period(period);
    const settings = argue.options(options, ['missing']);
    this.#native = native.streamNew(period, argue.skips(settings.missing));
  }

  static fromHistory(values, period, options) {
    argue.period(period);
    const settings = argue.options(options, ['missing']);
    const skip = argue.skips(settings.missing);
    const history = argue.float32Series(values, 'values');
    return new Stream(HANDLE, native.streamFromHistory(history, period, skip));
  }

  static restore(bytes) {
    return new Stream(HANDLE, native.streamRestore(argue.bytes(bytes, 'bytes')));
  }

  update(value) {
    if (typeof value !== 'number') argue.number(value, 'value');
    streamUpdate(this.#native, value);
    return output[0];
  }

  peek(value) {
    if (typeof value !== 'number') argue.number(value, 'value');
    streamPeek(this.#native, value);
    return output[0];
  }

  get bars() { return native.streamBars(this.#native); }

  get period() { return native.streamPeriod(this.#native); }

  get missing() { return native.streamSkip(this.#native) ? 'skip' : 'propagate'; }

  copy() { return new Stream(HANDLE, native.streamCopy(this.#native)); }

  save() { return native.streamSave(this.#native); }

  equals(other) {
    return other instanceof Stream && native.streamEquals(this.#native, other.#native);
  }

  get [Symbol.toStringTag]() { return 'Stream'; }
}

// A Stream around one of the addon's, for the package's Streams.
const wrap = (handle) => new Stream(HANDLE, handle);

module.exports = { Stream, wrap };
