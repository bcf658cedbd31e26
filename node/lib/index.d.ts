// kestrafin: the Kestrafin oscillator for Node.js (docs/node.md).

/** The first bar that gets an output: 2 bars of lag plus a window of 50 differences. */
export declare const FIRST_OUTPUT_BAR: 51;

/** What a NaN value is: a value like any other ("propagate") or no bar at all ("skip"). */
export type Missing = 'propagate' | 'skip';

/** A series: each value is rounded once to float32. */
export type Series = Float32Array | Float64Array | readonly number[];

export interface OscillatorOptions {
  /** "propagate" (the default) or "skip". */
  missing?: Missing;
  /** Threads for many series, from 1; every processor the process may use when absent. */
  threads?: number;
}

export interface LayoutOptions extends OscillatorOptions {
  /** The number of series in one typed array of series x bars values. */
  series?: number;
  /** The number of bars of each series. */
  bars?: number;
  /** "series" (the default): one series after another; "bars": one bar after another. */
  order?: 'series' | 'bars';
}

/** One series: its oscillator, NaN in bars 0 to 50 (and, under "skip", at NaN values). */
export declare function oscillator(values: Series, period: number, options?: OscillatorOptions): Float32Array;
/** Many series, each on its own: one result each, of its own length. */
export declare function oscillator(values: readonly Series[], period: number, options?: OscillatorOptions): Float32Array[];
/** Many series in one typed array: the results laid out as the values. */
export declare function oscillator(values: Series, period: number, options: LayoutOptions): Float32Array;
/** Every period of a list (non-empty, each once): a result a period, in the order given, each
 *  what the call of that period alone returns. */
export declare function oscillator(values: Series, periods: readonly number[], options?: OscillatorOptions): Float32Array[];
/** Many series, every period: a result a period, each an array of one result a series. */
export declare function oscillator(values: readonly Series[], periods: readonly number[], options?: OscillatorOptions): Float32Array[][];
/** Many series in one typed array, every period: a result a period, laid out as the values. */
export declare function oscillator(values: Series, periods: readonly number[], options: LayoutOptions): Float32Array[];

/** oscillator, computed off the event loop. Leave the values as they are until it settles. */
export declare function oscillatorAsync(values: Series, period: number, options?: OscillatorOptions): Promise<Float32Array>;
export declare function oscillatorAsync(values: readonly Series[], period: number, options?: OscillatorOptions): Promise<Float32Array[]>;
export declare function oscillatorAsync(values: Series, period: number, options: LayoutOptions): Promise<Float32Array>;
export declare function oscillatorAsync(values: Series, periods: readonly number[], options?: OscillatorOptions): Promise<Float32Array[]>;
export declare function oscillatorAsync(values: readonly Series[], periods: readonly number[], options?: OscillatorOptions): Promise<Float32Array[][]>;
export declare function oscillatorAsync(values: Series, periods: readonly number[], options: LayoutOptions): Promise<Float32Array[]>;

export interface StreamOptions {
  missing?: Missing;
}

/** One live series, a bar at a time: bar i's output is exactly what oscillator gives at bar i. */
export declare class Stream {
  constructor(period: number, options?: StreamOptions);
  /** The stream after the bars of values, computed a block at a time. */
  static fromHistory(values: Series, period: number, options?: StreamOptions): Stream;
  /** The stream saved in bytes; an Error naming the fault for bytes that are not one. */
  static restore(bytes: Uint8Array | ArrayBuffer): Stream;
  /** Commits a closed bar; its output, NaN before bar 51. */
  update(value: number): number;
  /** What update(value) would return; changes nothing. */
  peek(value: number): number;
  /** The bars committed so far. */
  readonly bars: number;
  readonly period: number;
  readonly missing: Missing;
  /** An independent fork. */
  copy(): Stream;
  /** The library's saved state: 460 bytes, checksummed. */
  save(): Uint8Array;
  /** The same state, bit for bit. */
  equals(other: Stream): boolean;
}

/** One bar of many symbols. */
export type Bar = Readonly<Record<string, number>> | ReadonlyMap<string, number>;

/** Many live series of one period and policy, keyed by symbol. */
export declare class Streams {
  constructor(period: number, options?: StreamOptions);
  /** The set saved in bytes, with its symbols; an Error naming the fault otherwise. */
  static restore(bytes: Uint8Array | ArrayBuffer): Streams;
  readonly period: number;
  readonly missing: Missing;
  /** The number of symbols. */
  readonly size: number;
  /** The symbols, in the order they came. */
  readonly symbols: string[];
  has(symbol: string): boolean;
  /** A copy of the symbol's stream. */
  get(symbol: string): Stream | undefined;
  /** Commits a bar for the symbols given (a new one starts a stream; an absent one is not
   *  updated); their outputs keyed by symbol. */
  update(values: Bar): Record<string, number>;
  /** What update(values) would return; changes nothing. */
  peek(values: Bar): Record<string, number>;
  copy(): Streams;
  /** The symbols and every stream's state, checksummed. */
  save(): Uint8Array;
  equals(other: Streams): boolean;
}
