// Colours of long code worked out some lines per call of the highlighter, each call going on from
// where the grammar stood at the end of the one before (a comment or string open at a cut stays
// one): the colours are those of the whole code at once, and whoever calls can stop between calls.

// The first call's lines: the time it takes sizes the next calls to `callMs`, and never under
// `leastCallLines` (each call costs about a millisecond of its own, whatever its size).
const firstCallLines = 20;
const leastCallLines = 10;

export function startSlices(code, options) {
  return { code, options, offset: 0, grammar: undefined, linesPerCall: firstCallLines, done: false, last: undefined };
}

// One call of the highlighter: the next lines of the code, as their tokens (offsets counted from
// the start of the whole code) and the row the first of them is.
export function colourSome(slices, highlighter, callMs) {
  const { code, options } = slices;
  // Where the call's last line ends: its `linesPerCall`-th line end, or the end of the code.
  let end = slices.offset - 1;
  for (let line = 0; line < slices.linesPerCall && (line === 0 || end >= 0); line++) end = code.indexOf('\n', end + 1);
  const last = end < 0;
  const cut = last ? code.length : end;
  // The highlighter takes "\r\n" for a line's end, as in the whole code.
  const text = code.slice(slices.offset, cut > slices.offset && code.charCodeAt(cut - 1) === 13 && !last ? cut - 1 : cut);
  const started = performance.now();
  const result = highlighter.codeToTokens(text, slices.grammar ? { ...options, grammarState: slices.grammar } : options);
  const took = performance.now() - started;
  const lines = result.tokens.length;
  slices.linesPerCall = Math.max(leastCallLines, Math.min(2000, Math.round(lines * callMs / Math.max(took, 0.1))));
  if (slices.offset > 0) for (const line of result.tokens) for (const token of line) token.offset += slices.offset;
  slices.grammar = result.grammarState;
  slices.offset = cut + 1;
  slices.done = last;
  if (last) {
    const { grammarState, tokens, ...rest } = result;
    slices.last = rest;
  }
  return result.tokens;
}
