// The diff page: a file tree beside the side-by-side diffs of one patch. The application hands
// it data through window.__kelvoCombined.setData(files, patch) (or, before this script has run,
// through the two pending globals) and hears back through the "kelvo" object of its web channel.
import './polyfills.js';
import { FileDiff, parsePatchFiles, getFiletypeFromFileName, getSharedHighlighter, preloadHighlighter } from '@pierre/diffs';
import { FileTree, prepareFileTreeInput } from '@pierre/trees';
import { forgetResolvedColors, shadowRootsUnder, watchRoot } from './cssCompat.js';
import { colourSome, startSlices } from './codeSlices.js';

const keptLanguages = new Set(__KELVO_KEPT_LANGUAGES__);
const treePane = document.getElementById('tree-pane');
const diffPane = document.getElementById('diff-pane');
const statusWords = { M: 'modified', A: 'added', D: 'deleted', R: 'renamed', C: 'modified' };
// Files are mounted as they come near the visible part of the pane and dropped again when they
// are far from it, so that a large patch shows its first files at once and memory stays bounded.
const mountMargin = '600px 0px';
const keepMargin = '3000px 0px';
const rowHeight = 20;
// Below this width of the diff pane, split panes show too little code beside their line numbers
// (two gutters of about 50px and under 50 characters each): the unified view is shown instead.
const splitMinWidth = 820;
// The tree's names are cut with a plain ellipsis: the packaged truncation measures with container
// queries, which Chromium 102 lacks, and overlaps the two halves of a cut name instead.
const treeCSS = `
[data-truncate-group-container="middle"] { display: flex; min-width: 0; overflow: hidden; white-space: nowrap; }
[data-truncate-group-container="middle"] > [data-truncate-segment-priority="2"] { flex: 0 1 auto; min-width: 0; overflow: hidden; }
[data-truncate-group-container="middle"] > [data-truncate-segment-priority="1"] { flex: 0 0 auto; max-width: 100%; overflow: hidden; }
[data-truncate-container] { height: auto; margin: 0; overflow: hidden; }
[data-truncate-grid] { display: block; }
[data-truncate-marker-cell], [data-truncate-content="overflow"], [data-truncate-fill] { display: none; }
[data-truncate-content="visible"] { display: block; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; direction: ltr; }
`;
// Without subgrid (Chromium 117) the old side's "N unmodified lines" box is only as wide as the
// line numbers; it spans its side as it does with subgrid.
const unsafeCSS = `[data-deletions] [data-gutter] [data-separator=line-info] [data-separator-wrapper] {
  width: calc(100 * var(--kelvo-cqi, 1vw) - var(--diffs-gap-inline, var(--diffs-gap-fallback)));
  z-index: 1;
}`;

const state = {
  theme: 'light',
  diffStyle: 'split',
  patch: undefined,
  files: [],
  tree: undefined,
  treeRoots: [],
  blocks: new Map(), // path -> block record
  lastSelection: '[]',
  lastFirst: undefined,
  generation: 0,
  // The page starts out waiting for its first patch: the document says "Loading…" until one comes.
  loading: true,
  stats: { setDataAt: 0, firstMountAt: 0, firstPaintAt: 0, mounts: 0, unmounts: 0 },
};

// Messages to the application. The channel may not be up yet (it connects asynchronously);
// what is posted before that waits for it.
let channelObject;
const waiting = [];
function post(message) {
  if (channelObject) channelObject.receive(message);
  else waiting.push(message);
}
if (typeof QWebChannel !== 'undefined' && window.qt && window.qt.webChannelTransport) {
  new QWebChannel(window.qt.webChannelTransport, (channel) => {
    channelObject = channel.objects.kelvo;
    while (waiting.length && channelObject) channelObject.receive(waiting.shift());
  });
}

function log(message) { post({ type: 'log', message: String(message) }); }

function clear(element) { while (element.firstChild) element.firstChild.remove(); }

// --- tree ---------------------------------------------------------------------------------

function rebuildTree(files) {
  if (state.tree) {
    try { state.tree.cleanUp(); } catch { /* a tree that fails to clean up is dropped anyway */ }
    state.tree = undefined;
  }
  clear(treePane);
  state.lastSelection = '[]';
  state.lastFirst = undefined;
  if (!Array.isArray(files) || files.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'no-files';
    empty.textContent = 'No files';
    treePane.append(empty);
    return;
  }
  const paths = files.map((f) => f.path);
  const gitStatus = files.map((f) => ({ path: f.path, status: statusWords[f.status] ?? 'modified' }));
  const tree = new FileTree({
    preparedInput: prepareFileTreeInput(paths, { flattenEmptyDirectories: true }),
    flattenEmptyDirectories: true,
    gitStatus,
    search: true,
    fileTreeSearchMode: 'hide-non-matches',
    icons: 'standard',
    density: 'compact',
    initialExpansion: 'open',
    unsafeCSS: treeCSS,
  });
  tree.render({ containerWrapper: treePane });
  state.tree = tree;
  for (const root of shadowRootsUnder(treePane)) {
    watchRoot(root);
    nameRowsIn(root);
  }
  // The listener gets no arguments and may run several times for one click.
  tree.subscribe(() => {
    const selected = [...tree.getSelectedPaths()];
    const key = JSON.stringify(selected);
    if (key === state.lastSelection) return;
    state.lastSelection = key;
    post({ type: 'selectionChanged', paths: selected });
    const first = selected[0];
    if (first !== undefined && first !== state.lastFirst) {
      state.lastFirst = first;
      post({ type: 'fileSelected', path: first });
      focusFile(first);
    }
  });
}

// Every row of the tree carries its whole path as a tooltip: a cut name is still readable. Rows
// come and go as the tree scrolls, so new ones are named as they appear.
function nameRows(root) {
  for (const row of root.querySelectorAll('[data-item-path]')) {
    const path = row.getAttribute('data-item-path');
    if (row.title !== path) row.title = path;
  }
}

function nameRowsIn(root) {
  nameRows(root);
  new MutationObserver(() => nameRows(root)).observe(root, { childList: true, subtree: true });
}

// --- diffs --------------------------------------------------------------------------------

const mountObserver = new IntersectionObserver(onNear, { root: diffPane, rootMargin: mountMargin });
const keepObserver = new IntersectionObserver(onFar, { root: diffPane, rootMargin: keepMargin });

function diffOptions(path) {
  return {
    theme: { dark: 'pierre-dark', light: 'pierre-light' },
    themeType: state.theme,
    preferredHighlighter: 'shiki-wasm',
    diffStyle: state.diffStyle,
    hunkSeparators: 'line-info',
    lineDiffType: 'word-alt',
    disableFileHeader: true,
    unsafeCSS,
    onLineClick: (props) => {
      if (Number.isInteger(props.lineNumber)) {
        post({ type: 'diffLineClicked', lineNumber: props.lineNumber, side: String(props.annotationSide), path });
      }
    },
  };
}

function estimatedHeight(fileDiff) {
  const lines = state.diffStyle === 'split' ? fileDiff.splitLineCount : fileDiff.unifiedLineCount;
  return Math.max(1, lines + fileDiff.hunks.length) * rowHeight;
}

// A long file is drawn a part at a time: the rows around those the pane shows, the rest of its
// height held by empty buffers above and below, the part moving as the reader scrolls. Drawing
// thousands of rows of one file at once kept a large patch blank for seconds, and keeping every row
// once drawn held gigabytes after a scroll through one. The part keeps `marginRows` or more on
// either side of what the pane shows and moves in steps of `stepRows`: each step draws and lays out
// only the rows it adds and the few hundred kept, so a scroll costs by the rows it brings in, never
// by the file's length (steps of 300 rows among 900 drawn stopped the page for a second or two each).
const marginRows = 100;
const stepRows = 50;

function rowCount(fileDiff) {
  return state.diffStyle === 'split' ? fileDiff.splitLineCount : fileDiff.unifiedLineCount;
}

// The part of a long file to draw so that its rows from `firstRow` to `lastRow` are there, with
// `marginRows` or more on either side, or none for a file short enough to draw whole. A file the
// pane has scrolled past keeps its last rows: a part beyond its end would make it taller.
function rangeFor(record, firstRow, lastRow) {
  const total = rowCount(record.fileDiff) + record.fileDiff.hunks.length;
  firstRow = Math.min(firstRow, total);
  lastRow = Math.min(lastRow, total);
  const start = Math.max(0, Math.floor((firstRow - marginRows) / stepRows) * stepRows);
  const end = Math.ceil((lastRow + marginRows) / stepRows) * stepRows;
  return rowsBetween(record, start, end);
}

// The part of the record's file from row `start` to row `end` (not included), or none when that is
// all of it.
function rowsBetween(record, start, end) {
  const total = rowCount(record.fileDiff) + record.fileDiff.hunks.length;
  end = Math.min(total, end);
  if (start <= 0 && end >= total) return undefined;
  return { startingLine: start, totalLines: end - start, bufferBefore: start * rowHeight, bufferAfter: (total - end) * rowHeight };
}

function visibleRange(record) {
  return rangeFor(record, firstVisibleRow(record), lastVisibleRow(record));
}

// The first `lines` changed and context lines of one file's patch text, its last hunk's header
// counting only the lines kept: a valid patch of the file's first rows. Undefined when the file is
// not longer than that.
function patchHead(text, lines) {
  const out = [];
  let hunk = -1;
  let oldCount = 0;
  let newCount = 0;
  let kept = 0;
  let at = 0;
  while (at < text.length) {
    const end = text.indexOf('\n', at);
    const line = end < 0 ? text.slice(at) : text.slice(at, end + 1);
    at = end < 0 ? text.length : end + 1;
    if (hunk >= 0 && kept >= lines && line[0] !== '\\') {
      out[hunk] = out[hunk].replace(/^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/, `@@ -$1,${oldCount} +$2,${newCount} @@`);
      return out.join('');
    }
    if (line.startsWith('@@ ')) {
      hunk = out.length;
      oldCount = newCount = 0;
    } else if (hunk >= 0) {
      if (line[0] === ' ' || line[0] === '-') oldCount++;
      if (line[0] === ' ' || line[0] === '+') newCount++;
      if (line[0] === ' ' || line[0] === '-' || line[0] === '+') kept++;
    }
    out.push(line);
  }
  return undefined;
}

// The first rows of a file longer than what the pane shows of it, drawn before the file itself:
// drawing costs by the row (600 rows of a long file took about 0.4 s on a busy machine, a screen of
// them about 0.15 s), and the renderer makes its rows from the whole file even when it draws only
// the first ones.
function firstPart(record) {
  if (record.text === undefined) return undefined;
  // A row of the split view may hold two changed lines; a little more than the pane, for a frame
  // that shows no gap at its foot.
  const head = patchHead(record.text, 2 * lastVisibleRow(record) + 20);
  if (head === undefined) return undefined;
  try {
    const parsed = parsePatchFiles(head);
    const part = parsed[0] && parsed[0].files[0];
    return part ? { ...part, lang: 'text', cacheKey: undefined } : undefined;
  } catch {
    return undefined;
  }
}

// The first row of `record` that the visible part of the pane shows (0 when below it).
function firstVisibleRow(record) {
  const top = diffPane.getBoundingClientRect().top - record.body.getBoundingClientRect().top;
  return Math.max(0, Math.floor(top / rowHeight));
}

// The last row of `record` that the visible part of the pane reaches (0 when above it).
function lastVisibleRow(record) {
  const bottom = diffPane.getBoundingClientRect().bottom - record.body.getBoundingClientRect().top;
  return Math.max(0, Math.ceil(bottom / rowHeight));
}

let extendQueued = false;
diffPane.addEventListener('scroll', () => {
  if (extendQueued) return;
  extendQueued = true;
  requestAnimationFrame(() => {
    extendQueued = false;
    for (const record of state.blocks.values()) {
      if (!record.renderer || !record.range) continue;
      const { startingLine, totalLines } = record.range;
      const first = firstVisibleRow(record);
      const last = lastVisibleRow(record);
      const total = rowCount(record.fileDiff) + record.fileDiff.hunks.length;
      const nearTop = startingLine > 0 && first - marginRows / 2 < startingLine;
      const nearBottom = startingLine + totalLines < total && last + marginRows / 2 > startingLine + totalLines;
      if (!nearTop && !nearBottom) continue;
      record.range = rangeFor(record, first, last);
      draw(record, record.highlighted ? record.fileDiff : plainCopy(record.fileDiff));
    }
  });
}, { passive: true });

function draw(record, fileDiff) {
  record.renderer.render({ fileDiff, containerWrapper: record.body, renderRange: record.range, forceRender: true });
}

function wantedDiffStyle() {
  return diffPane.clientWidth >= splitMinWidth ? 'split' : 'unified';
}

// A narrower or wider pane may call for the other view: the files are drawn again in it, where the
// reader was.
let restyleQueued = false;
new ResizeObserver(() => {
  if (restyleQueued || diffPane.clientWidth === 0) return;
  restyleQueued = true;
  requestAnimationFrame(() => {
    restyleQueued = false;
    if (wantedDiffStyle() === state.diffStyle || state.patch === undefined) return;
    rebuildDiffs(state.patch, diffPane.scrollTop, state.complete);
  });
}).observe(diffPane);

// A file is first drawn as plain text, which costs little, and highlighted right after its rows
// are on screen: the reader sees the first files at once, their colours a moment later.
function plainCopy(fileDiff) {
  return { ...fileDiff, lang: 'text', cacheKey: fileDiff.cacheKey === undefined ? undefined : `${fileDiff.cacheKey}:plain` };
}

function mount(record) {
  if (record.renderer || record.note || record.generation !== state.generation) return;
  const started = performance.now();
  try {
    const renderer = new FileDiff(diffOptions(record.path));
    const plainFirst = record.fileDiff.lang !== 'text';
    record.renderer = renderer;
    record.range = visibleRange(record);
    // Only where the pane shows the file's top: a file come back into view lower down (scrolled back
    // to, or jumped to from the tree) would draw every row above the place from its first part.
    const part = record.range && record.range.startingLine > 0 ? undefined : firstPart(record);
    if (record.partial) {
      // Its colours come with the whole file.
      draw(record, plainCopy(record.fileDiff));
      record.highlighted = false;
    } else if (part) {
      // The whole file, in its colours, follows from the highlighting queue.
      renderer.render({ fileDiff: part, containerWrapper: record.body, forceRender: true });
      record.highlighted = false;
      state.stats.parts++;
    } else {
      draw(record, plainFirst ? plainCopy(record.fileDiff) : record.fileDiff);
      record.highlighted = !plainFirst;
    }
    state.stats.mounts++;
    if (!state.stats.firstMountAt) state.stats.firstMountAt = started;
    if (!state.stats.firstRenderedAt) state.stats.firstRenderedAt = performance.now();
    for (const root of shadowRootsUnder(record.body)) watchRoot(root);
    waitForRows(record, () => {
      if (!state.stats.firstPaintAt) state.stats.firstPaintAt = performance.now();
      if (record.partial) return;
      if (record.highlighted) noteHighlighted(record);
      else queueHighlight(record);
    });
  } catch (error) {
    console.error(error);
    record.body.textContent = '';
    const pre = document.createElement('pre');
    pre.className = 'diff-error';
    pre.textContent = error && error.message ? error.message : String(error);
    record.body.append(pre);
  }
}

function noteHighlighted(record) {
  record.body.style.minHeight = '';
  if (!state.stats.firstHighlightAt && record === state.blocks.values().next().value) {
    state.stats.firstHighlightAt = performance.now();
  }
}

// One file at a time, so that scrolling stays smooth while files are highlighted.
const highlightQueue = [];
let highlighting = false;
function queueHighlight(record) {
  highlightQueue.push(record);
  if (!highlighting) {
    highlighting = true;
    setTimeout(highlightNext, 0);
  }
}

function highlightNext() {
  const record = highlightQueue.shift();
  if (!record) {
    highlighting = false;
    return;
  }
  const next = () => setTimeout(highlightNext, 0);
  if (!wantsColours(record)) {
    next();
  } else if (record.fileDiff.lang !== 'text' && colourWorker() !== null) {
    colourInWorker(record, next);
  } else if (lineCount(record.fileDiff) > sliceAboveLines && record.fileDiff.lang !== 'text') {
    colourInSlices(record, next);
  } else {
    colourNow(record);
    next();
  }
}

// A record still waiting for its colours, of the patch shown, and drawn.
function wantsColours(record) {
  return record.renderer !== undefined && !record.highlighted && record.generation === state.generation;
}

function colourNow(record) {
  try {
    // A long file's drawn part in colour: the rows the pane shows first, the rest in the turns after.
    const drawn = record.range;
    if (drawn) {
      const drawnEnd = drawn.startingLine + drawn.totalLines;
      const first = Math.max(drawn.startingLine, firstVisibleRow(record) - widenRows / 5);
      const last = Math.min(drawnEnd, lastVisibleRow(record) + widenRows / 5);
      if (first < last && (first - drawn.startingLine) + (drawnEnd - last) > widenRows) {
        record.range = rowsBetween(record, first, last);
        record.widening = record.range;
      }
    }
    draw(record, record.fileDiff);
    record.highlighted = true;
    if (record.widening) {
      const { renderer, widening } = record;
      setTimeout(() => widen(record, renderer, widening), 0);
    }
    waitForRows(record, () => noteHighlighted(record));
  } catch (error) {
    log(`highlighting ${record.path}: ${error && error.message ? error.message : error}`);
  }
}

// Colours go onto a long file's drawn rows a part at a time: the rows the pane shows, then
// `widenRows` more on either side per turn, up to the part the file keeps drawn. Each turn draws only
// the rows it adds: drawing hundreds of rows in colour at once stopped the page for a second or two.
// A scroll meanwhile draws the part it needs at once, and this stops.
const widenRows = 100;

function widen(record, renderer, widening) {
  if (record.widening !== widening) return;
  record.widening = undefined;
  if (record.renderer !== renderer || record.range !== widening) return;
  try {
    const wanted = visibleRange(record);
    const total = rowCount(record.fileDiff) + record.fileDiff.hunks.length;
    const wantedStart = wanted ? wanted.startingLine : 0;
    const wantedEnd = wanted ? wanted.startingLine + wanted.totalLines : total;
    const start = Math.max(wantedStart, Math.min(widening.startingLine, widening.startingLine - widenRows));
    const end = Math.min(wantedEnd, widening.startingLine + widening.totalLines + widenRows);
    const done = start <= wantedStart && end >= wantedEnd;
    // The last turn draws exactly the part a drawing at once would have.
    record.range = done ? wanted : rowsBetween(record, start, end);
    if (!done) record.widening = record.range;
    draw(record, record.fileDiff);
  } catch (error) {
    record.widening = undefined;
    log(`highlighting ${record.path}: ${error && error.message ? error.message : error}`);
    return;
  }
  const next = record.widening;
  if (next) setTimeout(() => widen(record, renderer, next), 0);
}

// --- colours worked out ahead ---------------------------------------------------------------
//
// The renderer colours a file in one call of the highlighter per side: for a file of thousands of
// lines that held the page for tens of seconds on a busy machine, and the first use of a grammar
// (compiling its expressions) held it for up to a second or two even for a short file. A file's
// colours are worked out ahead instead, and the file is drawn in them once they are all there: the
// renderer's own calls of the highlighter then find their answers ready (`tokenCache`).
//
// They are worked out by the colour worker (diff-colours.js), on a thread of its own, some lines at
// a time; where no worker can be made, by the page itself, a long file some lines per call in
// turns of about 40 ms with the page free in between, a short one at once. A file whose patch is
// replaced, or that scrolls away, stops being worked on.
const sliceAboveLines = 200;
const sliceTurnMs = 40;

function lineCount(fileDiff) {
  return fileDiff.additionLines.length + fileDiff.deletionLines.length;
}

// Answers of the highlighter worked out ahead, by the code asked for; the oldest go first past a
// bound, so that the same file drawn again (other theme, other width, scrolled back to) is not
// worked out again while memory stays bounded.
const tokenCache = new Map();
const tokenCacheChars = 8 * 1024 * 1024;
let tokenCacheSize = 0;

function optionsKey(options) {
  const { grammarState, ...rest } = options;
  return JSON.stringify(rest);
}

function rememberTokens(code, options, result) {
  if (tokenCache.has(code)) return;
  tokenCache.set(code, { key: optionsKey(options), result });
  tokenCacheSize += code.length;
  for (const [oldest] of tokenCache) {
    if (tokenCacheSize <= tokenCacheChars || oldest === code) break;
    tokenCacheSize -= oldest.length;
    tokenCache.delete(oldest);
  }
}

function answerFromCache(highlighter) {
  if (highlighter.__kelvoCached) return;
  highlighter.__kelvoCached = true;
  const compute = highlighter.codeToTokens.bind(highlighter);
  highlighter.codeToTokens = (code, options) => {
    const known = tokenCache.get(code);
    return known && known.key === optionsKey(options) ? known.result : compute(code, options);
  };
}

// What the renderer will ask the highlighter for to colour the record's file, in its order: its
// own rendering, run against a highlighter that only notes the questions.
function tokenRequests(record, highlighter) {
  const requests = [];
  const noting = Object.create(highlighter);
  noting.codeToTokens = (code, options) => {
    requests.push({ code, options });
    return { tokens: [] };
  };
  record.renderer.hunksRenderer.renderDiffWithHighlighter(record.fileDiff, noting, false, true);
  return requests.filter((r) => !tokenCache.has(r.code));
}

// What the benchmark and the tests read of the long files (over `sliceAboveLines` lines) coloured
// ahead: how many were started, given up (a newer patch, scrolled away) or finished; how many parts
// came (`turns`); the longest the page spent on one part and the longest wait between two, and the
// last drawing in colour, in ms; the file being worked on; where the parts of the last finished
// file's first code began (as its row numbers, from 0); and whether the worker did the work.
const slicing = { started: 0, finished: 0, abandoned: 0, turns: 0, longestTurnMs: 0, longestGapMs: 0, lastDrawMs: 0, colouring: '', sliceStarts: [], worker: false };

function mainHighlighter(record) {
  return getSharedHighlighter({ themes: ['pierre-dark', 'pierre-light'], langs: [record.fileDiff.lang], preferredHighlighter: 'shiki-wasm' });
}

// The colour worker, made at its first use; null once it could not be made or failed.
let worker;
let workerRequests = 0;
const workerAnswers = new Map(); // request id -> what takes its messages
function colourWorker() {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker('diff-colours.js');
    worker.onmessage = ({ data }) => {
      const answer = workerAnswers.get(data.id);
      if (answer) answer(data);
    };
    worker.onerror = (event) => {
      log(`colour worker: ${event.message || 'failed'}`);
      event.preventDefault();
      worker.terminate();
      worker = null;
      // What it was working on is worked out by the page.
      const waiting = [...workerAnswers.values()];
      workerAnswers.clear();
      for (const answer of waiting) answer({ error: 'the colour worker failed' });
    };
  } catch (error) {
    log(`colour worker: ${error && error.message ? error.message : error}`);
    worker = null;
  }
  return worker;
}

// Works out the record's colours in the worker, one request after the other, then draws the file
// in them. Where the worker fails, the page goes on with the work itself.
function colourInWorker(record, done) {
  const long = lineCount(record.fileDiff) > sliceAboveLines;
  const job = { fileDiff: record.fileDiff, requests: undefined, at: 0, tokens: [], starts: [], id: 0, lastPartEnd: undefined };
  record.job = job;
  if (long) {
    slicing.started++;
    slicing.colouring = record.path;
    slicing.worker = true;
  }
  const stop = () => {
    if (job.id) workerAnswers.delete(job.id);
    if (long) slicing.colouring = '';
    done();
  };
  const stillWanted = () => {
    if (wantsColours(record) && record.job === job) return true;
    if (job.id && worker) worker.postMessage({ type: 'cancel', id: job.id });
    if (long) slicing.abandoned++;
    record.job = undefined;
    stop();
    return false;
  };
  const finish = () => {
    record.job = undefined;
    if (long) {
      slicing.finished++;
      slicing.sliceStarts = job.starts;
    }
    const drawn = performance.now();
    colourNow(record);
    if (long) slicing.lastDrawMs = performance.now() - drawn;
    stop();
  };
  const ask = () => {
    if (job.at >= job.requests.length) {
      finish();
      return;
    }
    const { code, options } = job.requests[job.at];
    job.id = ++workerRequests;
    job.tokens = [];
    workerAnswers.set(job.id, answer);
    worker.postMessage({ type: 'colour', id: job.id, code, options });
  };
  const answer = (data) => {
    const started = performance.now();
    if (!stillWanted()) return;
    if (data.error !== undefined) {
      log(`highlighting ${record.path}: ${data.error}`);
      workerAnswers.delete(job.id);
      job.id = 0;
      record.job = undefined;
      // The page works the colours out itself.
      if (long) {
        slicing.started--;
        colourInSlices(record, done);
      } else {
        colourNow(record);
        stop();
      }
      return;
    }
    if (data.done) {
      const { code, options } = job.requests[job.at];
      workerAnswers.delete(job.id);
      rememberTokens(code, options, { ...data.result, tokens: job.tokens });
      job.at++;
      ask();
      return;
    }
    if (job.at === 0 && job.starts.length < 64) job.starts.push(data.at);
    for (const line of data.tokens) job.tokens.push(line);
    if (long) {
      slicing.turns++;
      if (job.lastPartEnd !== undefined) slicing.longestGapMs = Math.max(slicing.longestGapMs, started - job.lastPartEnd);
      job.lastPartEnd = performance.now();
      slicing.longestTurnMs = Math.max(slicing.longestTurnMs, job.lastPartEnd - started);
    }
  };
  mainHighlighter(record).then((highlighter) => {
    answerFromCache(highlighter);
    if (!stillWanted()) return;
    try {
      job.requests = tokenRequests(record, highlighter);
    } catch (error) {
      log(`highlighting ${record.path}: ${error && error.message ? error.message : error}`);
      job.requests = [];
    }
    ask();
  }, (error) => {
    log(`highlighter: ${error && error.message ? error.message : error}`);
    record.job = undefined;
    stop();
  });
}

function colourInSlices(record, done) {
  if (!record.job || record.job.fileDiff !== record.fileDiff) {
    record.job = { fileDiff: record.fileDiff, requests: undefined, at: 0, slices: undefined, tokens: [], starts: [] };
    slicing.started++;
  }
  const job = record.job;
  job.lastTurnEnd = undefined;
  slicing.colouring = record.path;
  const stop = () => {
    slicing.colouring = '';
    done();
  };
  mainHighlighter(record)
    .then((highlighter) => {
      answerFromCache(highlighter);
      const turn = () => {
        if (!wantsColours(record) || record.job !== job) {
          slicing.abandoned++;
          stop();
          return;
        }
        const started = performance.now();
        if (job.lastTurnEnd !== undefined) slicing.longestGapMs = Math.max(slicing.longestGapMs, started - job.lastTurnEnd);
        try {
          if (job.requests === undefined) job.requests = tokenRequests(record, highlighter);
          while (job.at < job.requests.length && performance.now() - started < sliceTurnMs) workOutSome(job, highlighter);
        } catch (error) {
          log(`highlighting ${record.path}: ${error && error.message ? error.message : error}`);
          job.at = job.requests ? job.requests.length : 0;
        }
        slicing.turns++;
        slicing.longestTurnMs = Math.max(slicing.longestTurnMs, performance.now() - started);
        if (job.requests !== undefined && job.at < job.requests.length) {
          job.lastTurnEnd = performance.now();
          setTimeout(turn, 0);
          return;
        }
        record.job = undefined;
        slicing.finished++;
        slicing.sliceStarts = job.starts;
        const drawn = performance.now();
        colourNow(record);
        slicing.lastDrawMs = performance.now() - drawn;
        stop();
      };
      turn();
    }, (error) => {
      log(`highlighter: ${error && error.message ? error.message : error}`);
      stop();
    });
}

// One call of the highlighter: the next lines of the job's current request, for about a third of
// a turn.
function workOutSome(job, highlighter) {
  const { code, options } = job.requests[job.at];
  job.slices ??= startSlices(code, options);
  if (job.at === 0 && job.starts.length < 64) job.starts.push(job.tokens.length);
  for (const line of colourSome(job.slices, highlighter, sliceTurnMs / 3)) job.tokens.push(line);
  if (!job.slices.done) return;
  rememberTokens(code, options, { ...job.slices.last, tokens: job.tokens });
  job.at++;
  job.slices = undefined;
  job.tokens = [];
}

// Calls `then` once the record's rows are in its shadow root and a frame has drawn them.
function waitForRows(record, then) {
  const generation = state.generation;
  const renderer = record.renderer;
  const check = () => {
    if (generation !== state.generation || record.renderer !== renderer) return;
    if (shadowRootsUnder(record.body).some((r) => r.querySelector('[data-line]'))) then();
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}

function unmount(record) {
  if (!record.renderer) return;
  record.body.style.minHeight = `${record.body.offsetHeight}px`;
  try { record.renderer.cleanUp(); } catch { /* dropped below either way */ }
  record.renderer = undefined;
  record.range = undefined;
  record.widening = undefined;
  record.highlighted = false;
  clear(record.body);
  state.stats.unmounts++;
}

function onNear(entries) {
  for (const entry of entries) {
    if (entry.isIntersecting) mount(entry.target.__kelvoBlock);
  }
}

function onFar(entries) {
  for (const entry of entries) {
    if (!entry.isIntersecting) unmount(entry.target.__kelvoBlock);
  }
}

function removeBlocks() {
  for (const record of state.blocks.values()) {
    mountObserver.unobserve(record.block);
    keepObserver.unobserve(record.block);
    unmount(record);
  }
  state.blocks.clear();
  state.early = undefined;
  clear(diffPane);
}

// The files of a patch, cut at their "diff --git" lines without parsing them.
function splitPatch(patch) {
  const starts = patch.startsWith('diff --git ') ? [0] : [];
  for (let at = patch.indexOf('\ndiff --git '); at >= 0; at = patch.indexOf('\ndiff --git ', at + 1)) starts.push(at + 1);
  if (starts.length === 0) return patch ? [patch] : [];
  // Text before the first file (none in jj's output) stays with it.
  starts[0] = 0;
  return starts.map((start, i) => patch.slice(start, i + 1 < starts.length ? starts[i + 1] : patch.length));
}

// A large patch is parsed a few files at a time, the first ones before anything else: its first
// rows never wait for the parsing of the whole patch.
const chunkChars = 96 * 1024;

// Where the text's last file begins (after its "diff --git" line's newline), 0 when it holds one file
// or none: what comes before is whole files, what follows may still be arriving.
function lastFileStart(text) {
  const at = text.lastIndexOf('\ndiff --git ');
  return at < 0 ? 0 : at + 1;
}

function addBlocks(files, texts) {
  // A file whose changes the application left out (too long to show) carries a note instead.
  const notes = new Map(state.files.filter((f) => f && typeof f.note === 'string').map((f) => [f.path, f.note]));
  files.forEach((fileDiff, index) => {
    const lang = fileDiff.lang ?? getFiletypeFromFileName(fileDiff.name);
    fileDiff.lang = keptLanguages.has(lang) ? lang : 'text';
    // The file's own text, when the parsed files match the texts one to one.
    const text = texts && texts.length === files.length ? texts[index] : undefined;
    const early = state.early;
    if (early && early.path === fileDiff.name) {
      // The whole of the file whose first rows are already drawn: it takes their place.
      state.early = undefined;
      early.fileDiff = fileDiff;
      early.text = text;
      early.partial = false;
      early.body.style.minHeight = `${estimatedHeight(fileDiff)}px`;
      if (early.renderer) {
        early.range = visibleRange(early);
        queueHighlight(early);
      }
      return;
    }
    const block = document.createElement('div');
    block.className = 'diff-block';
    block.dataset.path = fileDiff.name;
    const header = document.createElement('div');
    header.className = 'diff-header';
    header.textContent = fileDiff.name;
    header.title = fileDiff.prevName && fileDiff.prevName !== fileDiff.name ? `${fileDiff.prevName} → ${fileDiff.name}` : fileDiff.name;
    header.addEventListener('click', () => post({ type: 'fileSelected', path: fileDiff.name }));
    const body = document.createElement('div');
    body.className = 'diff-body';
    const note = notes.get(fileDiff.name);
    if (note) {
      const text = document.createElement('p');
      text.className = 'diff-note';
      text.textContent = note;
      body.append(text);
    } else {
      body.style.minHeight = `${estimatedHeight(fileDiff)}px`;
    }
    block.append(header, body);
    diffPane.append(block);
    const record = { path: fileDiff.name, fileDiff, text, block, body, renderer: undefined, note, generation: state.generation };
    block.__kelvoBlock = record;
    if (!state.blocks.has(fileDiff.name)) state.blocks.set(fileDiff.name, record);
    mountObserver.observe(block);
    keepObserver.observe(block);
  });
}

function showError(error) {
  console.error(error);
  removeBlocks();
  const pre = document.createElement('pre');
  pre.className = 'diff-error';
  pre.textContent = error && error.message ? error.message : String(error);
  diffPane.append(pre);
}

// Shows `patch`, scrolled to `restoreTop` once the files above it are there. Unless `complete`, more
// of it follows through feed().
function rebuildDiffs(patch, restoreTop = 0, complete = true) {
  state.generation++;
  if (diffPane.clientWidth > 0) state.diffStyle = wantedDiffStyle();
  removeBlocks();
  // (The file whose colours were being worked out when this began, if any: they give way.)
  state.stats = { setDataAt: performance.now(), firstMountAt: 0, firstRenderedAt: 0, firstPaintAt: 0, firstHighlightAt: 0, mounts: 0, unmounts: 0, parts: 0, early: 0, begunWhileColouring: slicing.colouring };
  highlightQueue.length = 0;
  state.stream = { generation: state.generation, pending: '', texts: [], complete: false, chunk: 0, count: 0, restoreTop, busy: false };
  feed(patch ?? '', complete);
}

// More of the patch being shown. Whole files are parsed a chunk at a time as they come; while the
// first file is still arriving, its first rows are drawn from what has come of it.
function feed(text, complete) {
  const stream = state.stream;
  stream.pending += text;
  stream.complete = complete;
  const cut = complete ? stream.pending.length : lastFileStart(stream.pending);
  if (cut > 0) {
    const files = splitPatch(stream.pending.slice(0, cut));
    stream.pending = stream.pending.slice(cut);
    stream.texts.push(...files);
    stream.count += files.length;
  }
  if (!stream.busy) addChunk();
}

function addChunk() {
  const stream = state.stream;
  if (stream.generation !== state.generation) return;
  if (stream.texts.length === 0) {
    stream.busy = false;
    if (stream.complete) {
      state.stats.files = stream.count;
      state.stats.parsedAt = performance.now();
    } else {
      showEarlyRows(stream);
    }
    return;
  }
  stream.busy = true;
  let text = '';
  const texts = [];
  while (stream.texts.length && (text.length === 0 || text.length + stream.texts[0].length <= chunkChars)) {
    texts.push(stream.texts[0]);
    text += stream.texts.shift();
  }
  try {
    const parsed = parsePatchFiles(text, { cacheKeyPrefix: `kelvo-combined-${stream.generation}-${stream.chunk++}` });
    addBlocks((parsed[0] && parsed[0].files) || [], texts);
  } catch (error) {
    stream.busy = false;
    stream.texts.length = 0;
    showError(error);
    return;
  }
  if (stream.chunk === 1) {
    state.stats.firstParsedAt = performance.now();
    mountFirstScreen();
  }
  if (stream.restoreTop > 0) {
    diffPane.scrollTop = stream.restoreTop;
    if (diffPane.scrollTop >= stream.restoreTop - 1) stream.restoreTop = 0;
  }
  setTimeout(addChunk, 0);
}

// What fills the first screen is mounted now rather than a frame later, when the observer would
// report it.
function mountFirstScreen() {
  let top = 0;
  for (const record of state.blocks.values()) {
    if (top > diffPane.clientHeight) break;
    mount(record);
    top += estimatedHeight(record.fileDiff);
  }
}

// The first rows of a patch whose first file is still arriving: a block for that file, drawn from
// the part of it that has come, which the whole file replaces when it is there.
function showEarlyRows(stream) {
  if (state.blocks.size > 0 || !stream.pending) return;
  const head = patchHead(stream.pending, 2 * Math.ceil(diffPane.clientHeight / rowHeight) + 20);
  if (head === undefined) return;
  let part;
  try {
    const parsed = parsePatchFiles(head, { cacheKeyPrefix: `kelvo-early-${stream.generation}` });
    part = parsed[0] && parsed[0].files[0];
  } catch {
    return; // the whole file will show once it is there
  }
  if (!part) return;
  addBlocks([part], [undefined]);
  const record = state.blocks.get(part.name);
  if (!record) return;
  record.partial = true;
  state.early = record;
  state.stats.early++;
  mountFirstScreen();
}

function focusFile(path) {
  const record = state.blocks.get(path);
  if (!record) return;
  record.block.scrollIntoView({ behavior: 'smooth', block: 'start' });
  record.block.classList.add('focused');
  setTimeout(() => record.block.classList.remove('focused'), 900);
}

// --- entry point --------------------------------------------------------------------------

// A patch arrives in pieces, in order, each tagged with the push it belongs to: the first with the
// file list, through beginPatch(), the others through appendPatch(), the last one saying so. A piece
// of any push but the latest begun is dropped, so a newer patch never shows files of an older one.
function beginPatch(push, files, text, last) {
  const calledAt = performance.now();
  endLoading();
  state.push = push;
  state.patch = typeof text === 'string' ? text : '';
  state.complete = last === true;
  state.files = Array.isArray(files) ? files : [];
  // The diffs first: they are what the reader waits for; the tree follows a moment later.
  rebuildDiffs(state.patch, 0, state.complete);
  state.stats.calledAt = calledAt;
  const generation = state.generation;
  setTimeout(() => { if (generation === state.generation && !state.loading) rebuildTree(state.files); }, 0);
}

function appendPatch(push, text, last) {
  if (push !== state.push || state.complete || typeof text !== 'string') return;
  state.patch += text;
  state.complete = last === true;
  feed(text, state.complete);
}

// While the application reads a newer patch, the file list says so and the diffs it had fade:
// an empty list there would read as a commit without files.
function endLoading() {
  if (!state.loading) return false;
  state.loading = false;
  document.documentElement.classList.remove('kelvo-loading');
  return true;
}

function setLoading(on) {
  if (on === true) {
    if (state.loading) return;
    state.loading = true;
    document.documentElement.classList.add('kelvo-loading');
    if (state.tree) {
      try { state.tree.cleanUp(); } catch { /* dropped anyway */ }
      state.tree = undefined;
    }
    clear(treePane);
    const note = document.createElement('div');
    note.className = 'no-files loading-note';
    note.textContent = 'Loading\u2026';
    treePane.append(note);
    return;
  }
  // The read ended without a new patch (it gave the one already shown): show that one's files again.
  if (endLoading()) rebuildTree(state.files);
}

function setData(files, patch) {
  beginPatch(undefined, files, patch, true);
}

function setTheme(theme) {
  const next = theme === 'dark' ? 'dark' : 'light';
  document.documentElement.dataset.theme = next;
  if (next === state.theme) return;
  state.theme = next;
  forgetResolvedColors();
  if (state.patch !== undefined) rebuildDiffs(state.patch, diffPane.scrollTop, state.complete);
}

window.addEventListener('error', (event) => log(`${event.message} (${event.filename}:${event.lineno})`));
window.addEventListener('unhandledrejection', (event) => log(`unhandled rejection: ${event.reason && event.reason.stack ? event.reason.stack : event.reason}`));

window.__kelvoCombined = {
  setData,
  beginPatch,
  appendPatch,
  setTheme,
  setLoading,
  // What the application's tests and benchmarks read back, and the one road of every message
  // this page sends (so that they can send what a page gone wrong would).
  lastPatch: () => state.patch,
  post,
  stats: () => {
    const records = [...state.blocks.values()];
    return {
      ...state.stats,
      blocks: records.length,
      mounted: records.filter((r) => r.renderer).length,
      // (A long file whose colours are still going onto its drawn rows counts.)
      unhighlighted: records.filter((r) => r.renderer && (!r.highlighted || r.widening)).length,
      diffStyle: state.diffStyle,
      push: state.push,
      complete: state.complete === true,
      slicing: { ...slicing },
    };
  },
};

// The highlighter (its WebAssembly engine and both themes) is made while the page waits for its
// first patch, so that a patch's first files show at once.
preloadHighlighter({ themes: ['pierre-dark', 'pierre-light'], langs: ['text'], preferredHighlighter: 'shiki-wasm' })
  .catch((error) => log(`highlighter: ${error && error.message ? error.message : error}`));

if (window.__kelvoPendingTheme !== undefined) setTheme(window.__kelvoPendingTheme);
if (window.__kelvoPendingCombinedFiles !== undefined && window.__kelvoPendingCombinedPatch !== undefined) {
  beginPatch(window.__kelvoPendingPush, window.__kelvoPendingCombinedFiles, window.__kelvoPendingCombinedPatch,
    window.__kelvoPendingComplete !== false);
}
// The application parks its latest word on loading after any data it parked.
if (window.__kelvoPendingLoading !== undefined) setLoading(window.__kelvoPendingLoading);
