'use strict';
// Streams: many live series of one period and policy, keyed by symbol (kestrafin::Streams, its
// streams numbered here in the order their symbols came).

const argue = require('./arguments');
const native = require('./native');
const { wrap } = require('./stream');

// A saved set: TAG, the format's version (uint32), the byte length of the symbols (uint64), the
// symbols as a JSON array of strings in UTF-8, the library's own saved set, then a CRC-32 of
// every byte before it; all little-endian (docs/node.md).
const TAG = 'KFSYMJSN';
const VERSION = 1;
const HEAD_BYTES = 20;
const CRC_BYTES = 4;

const HANDLE = Symbol('kestrafin native streams');

// The (symbol, value) pairs of one bar: an object or a Map of numbers keyed by symbol.
function barEntries(values) {
  let entries;
  if (values instanceof Map) {
    entries = Array.from(values);
    for (const [symbol] of entries) {
      if (typeof symbol !== 'string') {
        throw new TypeError(`values' keys must be strings (symbols); got ${argue.describe(symbol)}`);
      }
    }
  } else if (values !== null && typeof values === 'object' && !Array.isArray(values) &&
             !ArrayBuffer.isView(values)) {
    entries = Object.entries(values);
  } else {
    throw new TypeError(`values must be an object or a Map of numbers keyed by symbol; got ${argue.describe(values)}`);
  }
  for (const [symbol, value] of entries) {
    if (typeof value !== 'number') {
      throw new TypeError(`values[${JSON.stringify(symbol)}] must be a number; got ${argue.describe(value)}`);
    }
  }
  return entries;
}

function corrupt(fault) {
  return new Error(`bytes are not a saved kestrafin Streams: ${fault}`);
}

class Streams {
  #native;
  #positions = new Map();  // symbol -> position of its stream
  #symbols = [];           // in the order of the streams

  constructor(period, options) {
    if (period === HANDLE) {
      this.#native = options.native;
      this.#symbols = options.symbols;
      this.#symbols.forEach((symbol, position) => this.#positions.set(symbol, position));
      return;
    }
    argue.period(period);
    const settings = argue.options(options, ['missing']);
    this.#native = new native.NativeStreams(0, period, argue.skips(settings.missing));
  }

  get period() { return this.#native.period(); }

  get missing() { return this.#native.skip() ? 'skip' : 'propagate'; }

  get size() { return this.#symbols.length; }

  get symbols() { return this.#symbols.slice(); }

  has(symbol) { return this.#positions.has(symbol); }

  // A copy of the symbol's stream, or undefined for a symbol without one.
  get(symbol) {
    const position = this.#positions.get(symbol);
    return position === undefined ? undefined : wrap(this.#native.stream(position));
  }

  update(values) { return this.#bar(values, true); }

  peek(values) { return this.#bar(values, false); }

  copy() {
    return new Streams(HANDLE, { native: this.#native.copy(), symbols: this.#symbols.slice() });
  }

  equals(other) {
    return other instanceof Streams && other.#symbols.length === this.#symbols.length &&
      other.#symbols.every((symbol, i) => symbol === this.#symbols[i]) &&
      this.#native.equals(other.#native);
  }

  save() {
    const symbols = new TextEncoder().encode(JSON.stringify(this.#symbols));
    const set = this.#native.save();
    const bytes = new Uint8Array(HEAD_BYTES + symbols.length + set.length + CRC_BYTES);
    const view = new DataView(bytes.buffer);
    for (let i = 0; i < TAG.length; ++i) bytes[i] = TAG.charCodeAt(i);
    view.setUint32(8, VERSION, true);
    view.setBigUint64(12, BigInt(symbols.length), true);
    bytes.set(symbols, HEAD_BYTES);
    bytes.set(set, HEAD_BYTES + symbols.length);
    const body = bytes.length - CRC_BYTES;
    view.setUint32(body, native.crc32(bytes.subarray(0, body)), true);
    return bytes;
  }

  static restore(bytes) {
    const data = argue.bytes(bytes, 'bytes');
    if (data.length < HEAD_BYTES + CRC_BYTES) {
      throw corrupt(`${data.length} bytes is too short`);
    }
    const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
    if (String.fromCharCode(...data.subarray(0, TAG.length)) !== TAG) throw corrupt('wrong tag');
    const version = view.getUint32(8, true);
    if (version !== VERSION) {
      throw corrupt(`format version ${version}; this release reads version ${VERSION}`);
    }
    const body = data.length - CRC_BYTES;
    if (native.crc32(data.subarray(0, body)) !== view.getUint32(body, true)) {
      throw corrupt('wrong checksum');
    }
    const length = view.getBigUint64(12, true);
    if (length > BigInt(body - HEAD_BYTES)) throw corrupt('its symbols run past its end');
    const end = HEAD_BYTES + Number(length);
    let symbols;
    try {
      symbols = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(data.subarray(HEAD_BYTES, end)));
    } catch (error) {
      throw corrupt(`its symbols do not read (${error.message})`);
    }
    if (!Array.isArray(symbols) || !symbols.every((symbol) => typeof symbol === 'string')) {
      throw corrupt('its symbols are not an array of strings');
    }
    if (new Set(symbols).size !== symbols.length) throw corrupt('a symbol comes twice');
    const set = native.NativeStreams.restore(data.slice(end, body));
    if (set.size() !== symbols.length) {
      throw corrupt(`${symbols.length} symbols for ${set.size()} streams`);
    }
    return new Streams(HANDLE, { native: set, symbols });
  }

  get [Symbol.toStringTag]() { return 'Streams'; }

  // Every check comes before a new symbol gets its stream, so that a refused bar leaves the set
  // as it was. A symbol without a stream peeks as a stream before its first bar: NaN.
  #bar(values, commit) {
    const entries = barEntries(values);
    const count = entries.length;
    const positions = new Uint32Array(count);
    const bar = new Float32Array(count);
    const results = new Float32Array(count);
    let inOrder = count === this.#symbols.length;
    let added = 0;
    for (let i = 0; i < count; ++i) {
      const [symbol, value] = entries[i];
      let position = this.#positions.get(symbol);
      if (position === undefined) {
        if (commit) {
          position = this.#symbols.length + added++;
        } else {
          position = -1;
        }
      }
      inOrder = inOrder && position === i;
      positions[i] = position;
      bar[i] = value;
    }
    if (added > 0) {
      const first = this.#symbols.length;
      this.#native.add(added);
      for (let i = 0; i < count; ++i) {
        if (positions[i] >= first) {
          this.#positions.set(entries[i][0], positions[i]);
          this.#symbols.push(entries[i][0]);
        }
      }
    }
    if (inOrder) {
      (commit ? this.#native.update : this.#native.peek).call(this.#native, bar, results);
    } else if (commit) {
      this.#native.updateAt(positions, bar, results);
    } else {
      this.#peekKnown(positions, bar, results);
    }
    const outputs = {};
    for (let i = 0; i < count; ++i) outputs[entries[i][0]] = results[i];
    return outputs;
  }

  #peekKnown(positions, bar, results) {
    const known = [];
    for (let i = 0; i < positions.length; ++i) {
      if (positions[i] === 0xffffffff) results[i] = NaN; else known.push(i);
    }
    const at = Uint32Array.from(known, (i) => positions[i]);
    const peeked = new Float32Array(known.length);
    this.#native.peekAt(at, Float32Array.from(known, (i) => bar[i]), peeked);
    known.forEach((i, k) => { results[i] = peeked[k]; });
  }
}

module.exports = { Streams };
