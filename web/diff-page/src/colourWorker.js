// The diff page's colour worker: works out the colours (the highlighter's tokens) of the code the
// page asks for on a thread of its own, so that the page neither stops while a grammar is first
// compiled nor while thousands of lines are coloured. It holds a highlighter of its own, made as
// the page's is, and answers a request in parts, some lines at a time, so that a request the page
// no longer wants can be given up between two of them.
//
// Page to worker: { type: 'colour', id, code, options } and { type: 'cancel', id }; a colour
// request with empty code only readies the highlighter for options.lang.
// Worker to page: { id, tokens, at } for each part (`at`: the row of its first line), then
// { id, done: true, result } (the rest of the highlighter's answer), or { id, error }.
import './polyfills.js';
import { getSharedHighlighter } from 'kelvo-shared-highlighter';
import { colourSome, startSlices } from './codeSlices.js';

// About this long per call, so that a cancel waits little.
const callMs = 50;
const cancelled = new Set();
const queue = [];
let running = false;

self.onmessage = ({ data }) => {
  if (data.type === 'cancel') {
    cancelled.add(data.id);
    return;
  }
  queue.push(data);
  if (!running) run();
};

// Gives way to the messages that came meanwhile (a cancel among them): a message to itself, queued
// behind them (a timer would wait at least 4 ms each time).
const turns = new MessageChannel();
let resume;
turns.port1.onmessage = () => resume();
const messagesFirst = () => new Promise((resolve) => {
  resume = resolve;
  turns.port2.postMessage(0);
});

async function run() {
  running = true;
  while (queue.length) {
    const request = queue.shift();
    try {
      await colour(request);
    } catch (error) {
      self.postMessage({ id: request.id, error: error && error.message ? error.message : String(error) });
    }
    cancelled.delete(request.id);
  }
  running = false;
}

async function colour({ id, code, options }) {
  if (cancelled.has(id)) return;
  const themes = options.themes ? Object.values(options.themes) : [options.theme];
  const highlighter = await getSharedHighlighter({ themes, langs: [options.lang], preferredHighlighter: 'shiki-wasm' });
  if (!code) {
    self.postMessage({ id, done: true, result: undefined });
    return;
  }
  const slices = startSlices(code, options);
  let row = 0;
  while (!slices.done) {
    if (cancelled.has(id)) return;
    const tokens = colourSome(slices, highlighter, callMs);
    self.postMessage({ id, tokens, at: row });
    row += tokens.length;
    await messagesFirst();
  }
  self.postMessage({ id, done: true, result: slices.last });
}
