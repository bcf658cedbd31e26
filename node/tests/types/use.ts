// The package's declarations as a TypeScript user meets them: each call's result typed by the
// shape given, and what the package refuses refused by the compiler too.
import kestrafin, { FIRST_OUTPUT_BAR, Stream, Streams, oscillator, oscillatorAsync } from 'kestrafin';
import type { Bar, Missing, Series } from 'kestrafin';

const closes: Series = new Float64Array(300);
const one: Float32Array = oscillator(closes, 20);
const skipped: Float32Array = oscillator([1, 2, 3], 5, { missing: 'skip', threads: 2 });
const many: Float32Array[] = oscillator([new Float32Array(10), [1, 2, 3]], 20);
const laid: Float32Array = oscillator(new Float32Array(300), 20, { series: 3, order: 'bars' });
const swept: Float32Array[] = oscillator(closes, [10, 20, 30]);
const sweptMany: Float32Array[][] = oscillator([closes, [1, 2]], [10, 20], { missing: 'skip' });
const sweptLaid: Float32Array[] = oscillator(new Float32Array(300), [5, 6], { series: 3 });
const first: 51 = FIRST_OUTPUT_BAR;

async function later(): Promise<number> {
  const result: Float32Array = await oscillatorAsync(closes, 20);
  const results: Float32Array[] = await oscillatorAsync([closes], 20);
  const sweep: Float32Array[][] = await oscillatorAsync([closes], [5, 10]);
  return result.length + results.length + sweep.length;
}

const stream: Stream = Stream.fromHistory(closes, 20, { missing: 'propagate' });
const value: number = stream.update(1.5) + stream.peek(1.6) + stream.bars + stream.period;
const policy: Missing = stream.missing;
const saved: Uint8Array = stream.save();
const resumed: boolean = Stream.restore(saved).equals(stream.copy());

const universe = new Streams(20);
const bar: Bar = new Map([['AAPL', 187.2]]);
const outputs: Record<string, number> = universe.update({ AAPL: 187.2, MSFT: 402.1 });
const peeked: Record<string, number> = universe.peek(bar);
const symbols: string[] = universe.symbols;
const forked: Stream | undefined = Streams.restore(universe.save()).get('AAPL');
const same: boolean = kestrafin.Streams === Streams;

// @ts-expect-error a string is not a series
oscillator('1,2,3', 20);
// @ts-expect-error periods are numbers
oscillator(closes, ['20']);
// @ts-expect-error a policy that is none
new Stream(20, { missing: 'drop' });
// @ts-expect-error a bar is numbers keyed by symbol
universe.update({ AAPL: '187.2' });
// @ts-expect-error bars is read only
stream.bars = 3;

export { one, skipped, many, laid, first, later, value, policy, resumed, outputs, peeked, symbols, forked, same };
