// The package as an ES module: the same objects as its CommonJS entry point.
import kestrafin from './index.js';

export const { FIRST_OUTPUT_BAR, Stream, Streams, oscillator, oscillatorAsync } = kestrafin;
export default kestrafin;
