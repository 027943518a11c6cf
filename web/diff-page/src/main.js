// The diff page: a file tree beside the side-by-side diffs of one patch. The application hands
// it data through window.__kelvoCombined.setData(files, patch) (or, before this script has run,
// through the two pending globals) and hears back through the "kelvo" object of its web channel.
import './polyfills.js';
import { FileDiff, parsePatchFiles, getFiletypeFromFileName, preloadHighlighter } from '@pierre/diffs';
import { FileTree, prepareFileTreeInput } from '@pierre/trees';
import { forgetResolvedColors, shadowRootsUnder, watchRoot } from './cssCompat.js';

const keptLanguages = new Set(__KELVO_KEPT_LANGUAGES__);
const treePane = document.getElementById('tree-pane');
const diffPane = document.getElementById('diff-pane');
const statusWords = { M: 'modified', A: 'added', D: 'deleted', R: 'renamed', C: 'modified' };
// Files are mounted as they come near the visible part of the pane and dropped again when they
// are far from it, so that a large patch shows its first files at once and memory stays bounded.
const mountMargin = '600px 0px';
const keepMargin = '3000px 0px';
const rowHeight = 20;
// Without subgrid (Chromium 117) the old side's "N unmodified lines" box is only as wide as the
// line numbers; it spans its side as it does with subgrid.
const unsafeCSS = `[data-deletions] [data-gutter] [data-separator=line-info] [data-separator-wrapper] {
  width: calc(100 * var(--kelvo-cqi, 1vw) - var(--diffs-gap-inline, var(--diffs-gap-fallback)));
  z-index: 1;
}`;

const state = {
  theme: 'light',
  patch: undefined,
  files: [],
  tree: undefined,
  treeRoots: [],
  blocks: new Map(), // path -> block record
  lastSelection: '[]',
  lastFirst: undefined,
  generation: 0,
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
  });
  tree.render({ containerWrapper: treePane });
  state.tree = tree;
  for (const root of shadowRootsUnder(treePane)) watchRoot(root);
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

// --- diffs --------------------------------------------------------------------------------

const mountObserver = new IntersectionObserver(onNear, { root: diffPane, rootMargin: mountMargin });
const keepObserver = new IntersectionObserver(onFar, { root: diffPane, rootMargin: keepMargin });

function diffOptions(path) {
  return {
    theme: { dark: 'pierre-dark', light: 'pierre-light' },
    themeType: state.theme,
    preferredHighlighter: 'shiki-wasm',
    diffStyle: 'split',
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
  return Math.max(1, fileDiff.splitLineCount + fileDiff.hunks.length) * rowHeight;
}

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
    renderer.render({ fileDiff: plainFirst ? plainCopy(record.fileDiff) : record.fileDiff, containerWrapper: record.body });
    record.renderer = renderer;
    record.highlighted = !plainFirst;
    state.stats.mounts++;
    if (!state.stats.firstMountAt) state.stats.firstMountAt = started;
    if (!state.stats.firstRenderedAt) state.stats.firstRenderedAt = performance.now();
    for (const root of shadowRootsUnder(record.body)) watchRoot(root);
    waitForRows(record, () => {
      if (!state.stats.firstPaintAt) state.stats.firstPaintAt = performance.now();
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
  if (record.renderer && !record.highlighted && record.generation === state.generation) {
    try {
      record.renderer.render({ fileDiff: record.fileDiff, containerWrapper: record.body });
      record.highlighted = true;
      waitForRows(record, () => noteHighlighted(record));
    } catch (error) {
      log(`highlighting ${record.path}: ${error && error.message ? error.message : error}`);
    }
  }
  setTimeout(highlightNext, 0);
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
  clear(diffPane);
}

function rebuildDiffs(patch) {
  state.generation++;
  removeBlocks();
  state.stats = { setDataAt: performance.now(), firstMountAt: 0, firstRenderedAt: 0, firstPaintAt: 0, firstHighlightAt: 0, mounts: 0, unmounts: 0 };
  highlightQueue.length = 0;
  try {
    const parsed = parsePatchFiles(patch ?? '', { cacheKeyPrefix: 'kelvo-combined' });
    state.stats.parsedAt = performance.now();
    const files = (parsed[0] && parsed[0].files) || [];
    // A file whose changes the application left out (too long to show) carries a note instead.
    const notes = new Map(state.files.filter((f) => f && typeof f.note === 'string').map((f) => [f.path, f.note]));
    for (const fileDiff of files) {
      const lang = fileDiff.lang ?? getFiletypeFromFileName(fileDiff.name);
      fileDiff.lang = keptLanguages.has(lang) ? lang : 'text';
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
      const record = { path: fileDiff.name, fileDiff, block, body, renderer: undefined, note, generation: state.generation };
      block.__kelvoBlock = record;
      if (!state.blocks.has(fileDiff.name)) state.blocks.set(fileDiff.name, record);
      mountObserver.observe(block);
      keepObserver.observe(block);
    }
    // What fills the first screen is mounted now rather than a frame later, when the observer
    // would report it.
    let top = 0;
    for (const record of state.blocks.values()) {
      if (top > diffPane.clientHeight) break;
      mount(record);
      top += estimatedHeight(record.fileDiff);
    }
  } catch (error) {
    console.error(error);
    removeBlocks();
    const pre = document.createElement('pre');
    pre.className = 'diff-error';
    pre.textContent = error && error.message ? error.message : String(error);
    diffPane.append(pre);
  }
}

function focusFile(path) {
  const record = state.blocks.get(path);
  if (!record) return;
  record.block.scrollIntoView({ behavior: 'smooth', block: 'start' });
  record.block.classList.add('focused');
  setTimeout(() => record.block.classList.remove('focused'), 900);
}

// --- entry point --------------------------------------------------------------------------

function setData(files, patch) {
  const calledAt = performance.now();
  state.patch = typeof patch === 'string' ? patch : '';
  state.files = Array.isArray(files) ? files : [];
  // The diffs first: they are what the reader waits for; the tree follows a moment later.
  rebuildDiffs(state.patch);
  state.stats.calledAt = calledAt;
  const generation = state.generation;
  setTimeout(() => { if (generation === state.generation) rebuildTree(state.files); }, 0);
}

function setTheme(theme) {
  const next = theme === 'dark' ? 'dark' : 'light';
  document.documentElement.dataset.theme = next;
  if (next === state.theme) return;
  state.theme = next;
  forgetResolvedColors();
  if (state.patch !== undefined) {
    const top = diffPane.scrollTop;
    rebuildDiffs(state.patch);
    diffPane.scrollTop = top;
  }
}

window.addEventListener('error', (event) => log(`${event.message} (${event.filename}:${event.lineno})`));
window.addEventListener('unhandledrejection', (event) => log(`unhandled rejection: ${event.reason && event.reason.stack ? event.reason.stack : event.reason}`));

window.__kelvoCombined = {
  setData,
  setTheme,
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
      unhighlighted: records.filter((r) => r.renderer && !r.highlighted).length,
    };
  },
};

// The highlighter (its WebAssembly engine and both themes) is made while the page waits for its
// first patch, so that a patch's first files show at once.
preloadHighlighter({ themes: ['pierre-dark', 'pierre-light'], langs: ['text'], preferredHighlighter: 'shiki-wasm' })
  .catch((error) => log(`highlighter: ${error && error.message ? error.message : error}`));

if (window.__kelvoPendingTheme !== undefined) setTheme(window.__kelvoPendingTheme);
if (window.__kelvoPendingCombinedFiles !== undefined && window.__kelvoPendingCombinedPatch !== undefined) {
  setData(window.__kelvoPendingCombinedFiles, window.__kelvoPendingCombinedPatch);
}
