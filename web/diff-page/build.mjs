// Builds the diff page: one HTML file with the bundled script inline, for the application's
// resources. Usage: node build.mjs <output directory>
//
// The page runs on the Chromium that QtWebEngine 6.4 ships (102). esbuild lowers the JavaScript,
// but the stylesheets that @pierre/diffs and @pierre/trees inject into their shadow roots at run
// time are plain strings it never sees, and they use CSS that 102 lacks. They are rewritten here,
// as the modules that hold them are bundled; what cannot be settled without the theme's colours
// (color-mix over theme variables) is left for src/cssCompat.js to resolve in the page.
import * as esbuild from 'esbuild';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const outDir = process.argv[2] ?? join(here, 'dist');
const target = 'chrome102';

// Grammars kept for highlighting, keyed by the names the diff renderer asks for. Every other
// language renders as plain text; keeping all of Shiki's grammars triples the page's size.
export const keptLanguages = {
  c: 'c', cpp: 'cpp', csharp: 'csharp', css: 'css', diff: 'diff', dockerfile: 'docker', go: 'go',
  graphql: 'graphql', html: 'html', java: 'java', javascript: 'javascript', jsx: 'jsx', json: 'json',
  jsonc: 'jsonc', kotlin: 'kotlin', less: 'less', lua: 'lua', makefile: 'make', markdown: 'markdown',
  nix: 'nix', python: 'python', ruby: 'ruby', rust: 'rust', scss: 'scss', sql: 'sql', swift: 'swift',
  toml: 'toml', tsx: 'tsx', typescript: 'typescript', xml: 'xml', yaml: 'yaml', zig: 'zig',
  cmake: 'cmake', ini: 'ini', zsh: 'shellscript', shellscript: 'shellscript', dart: 'dart',
  scala: 'scala', haskell: 'haskell', php: 'php',
};

// light-dark(A, B) becomes `var(--kelvo-if-light, A) var(--kelvo-if-dark, B)`: the page sets one
// of the two switches to `initial` (its fallback shows) and the other to an empty value, so the
// pair follows the page's theme, through shadow roots, as light-dark() would.
function splitTopLevel(text) {
  const parts = [];
  let depth = 0, start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === ',' && depth === 0) { parts.push(text.slice(start, i)); start = i + 1; }
  }
  parts.push(text.slice(start));
  return parts;
}

function closingParen(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '(') depth++;
    else if (text[i] === ')' && --depth === 0) return i;
  }
  throw new Error('unbalanced parentheses in an injected stylesheet');
}

export function rewriteLightDark(css) {
  let out = '';
  let at = 0;
  for (;;) {
    const found = css.indexOf('light-dark(', at);
    if (found < 0) return out + css.slice(at);
    const open = found + 'light-dark'.length;
    const close = closingParen(css, open);
    const args = splitTopLevel(css.slice(open + 1, close));
    if (args.length !== 2) throw new Error('light-dark() without two arguments');
    const [light, dark] = args.map((a) => rewriteLightDark(a.trim()));
    out += css.slice(at, found) + `var(--kelvo-if-light, ${light}) var(--kelvo-if-dark, ${dark})`;
    at = close + 1;
  }
}

// `lh` is the element's line height; both packages set it from a variable of their own.
export function rewriteLineHeightUnits(css, lineHeight) {
  return css.replace(/(^|[^\w.-])(-?\d*\.?\d+)lh\b/g, (_, before, n) => `${before}calc(${n} * ${lineHeight})`);
}

// Container units: 102 has no container queries, so `@supports (width:1cqi)` blocks always apply
// and `cqi` is read from --kelvo-cqi, which the page keeps at 1 % of each container's width.
export function rewriteContainerUnits(css) {
  return css
    .replace(/@supports\s*\(\s*width\s*:\s*1cqi\s*\)/g, '@supports (width: 1px)')
    .replace(/(^|[^\w.-])(-?\d*\.?\d+)cqi\b/g, (_, before, n) => `${before}calc(${n} * var(--kelvo-cqi, 1vw))`);
}

// A declaration of an ordinary property whose value mixes colours is dropped by 102's parser. It
// is moved into a custom property (kept as text, resolved in the page) that the property reads.
export function moveColorMixesIntoVariables(css) {
  return css.replace(/^(\s*)([a-z][a-z-]*)\s*:\s*(.*(?:color-mix\(|rgb\(from).*?);?$/gm,
    (_, indent, property, value) => `${indent}--kelvo-mix-${property}: ${value};\n${indent}${property}: var(--kelvo-mix-${property});`);
}

export async function rewriteInjectedCss(css, lineHeight) {
  // Nesting flattened by esbuild; one declaration per line from here on.
  const flat = (await esbuild.transform(css, { loader: 'css', target })).code;
  return moveColorMixesIntoVariables(rewriteContainerUnits(rewriteLineHeightUnits(rewriteLightDark(flat), lineHeight)));
}

const lineHeights = {
  diffs: 'var(--diffs-line-height, 20px)',
  trees: 'var(--trees-row-height, 1.2em)',
};

const injectedCss = {
  name: 'injected-css',
  setup(build) {
    build.onLoad({ filter: /[\\/]@pierre[\\/](diffs|trees)[\\/]dist[\\/]style\.js$/ }, async (args) => {
      const source = readFileSync(args.path, 'utf8');
      const literal = source.match(/var style_default = ("(?:[^"\\]|\\.)*")/);
      if (!literal) throw new Error(`no stylesheet text in ${args.path}`);
      const pkg = /[\\/]@pierre[\\/]diffs[\\/]/.test(args.path) ? 'diffs' : 'trees';
      const css = await rewriteInjectedCss(JSON.parse(literal[1]), lineHeights[pkg]);
      return { contents: `export default ${JSON.stringify(css)};`, loader: 'js' };
    });
  },
};

const keptGrammars = {
  name: 'kept-grammars',
  setup(build) {
    build.onResolve({ filter: /^shiki\/langs$/ }, () => ({ path: 'kept-languages', namespace: 'kelvo' }));
    build.onLoad({ filter: /^kept-languages$/, namespace: 'kelvo' }, () => ({
      contents: 'export const bundledLanguages = {\n' + Object.entries(keptLanguages)
        .map(([name, file]) => `  ${JSON.stringify(name)}: () => import(${JSON.stringify(`@shikijs/langs/${file}`)}),`)
        .join('\n') + '\n};\n',
      resolveDir: here,
      loader: 'js',
    }));
    // The page shows the Pierre themes only: the catalogue of Shiki's themes (1.3 MB) stays out.
    build.onLoad({ filter: /[\\/]@pierre[\\/]theming[\\/]dist[\\/]collections[\\/]shiki\.js$/ }, (args) => ({
      contents: readFileSync(args.path, 'utf8')
        .replace(/^\s*[\w"-]+: \(\) => import\("@shikijs\/themes\/[\w-]+"\),?$/gm, '')
        .replace(/const (LIGHT|DARK)_SHIKI_THEMES = \[[^\]]*\];/g, 'const $1_SHIKI_THEMES = [];'),
      loader: 'js',
    }));
    // The page highlights with Shiki's Oniguruma engine only; the other backends are never asked for.
    build.onResolve({ filter: /^@pierre\/highlights(\/.*)?$/ }, () => ({ path: 'unused', namespace: 'kelvo-empty' }));
    build.onLoad({ filter: /.*/, namespace: 'kelvo-empty' }, () => ({ contents: 'module.exports = {};', loader: 'js' }));
  },
};

// The colour worker reaches the packaged highlighter alone, without the rest of the package (which
// needs a document); it resolves its own grammars and themes from its own bundle.
const sharedHighlighter = {
  name: 'shared-highlighter',
  setup(build) {
    build.onResolve({ filter: /^kelvo-shared-highlighter$/ }, () => ({
      path: join(here, 'node_modules/@pierre/diffs/dist/highlighter/shared_highlighter.js'),
    }));
  },
};

const common = {
  bundle: true,
  format: 'iife',
  target,
  minify: true,
  write: false,
  legalComments: 'none',
  logLevel: 'warning',
};
const [result, worker] = await Promise.all([
  esbuild.build({
    ...common,
    entryPoints: [join(here, 'src/main.js')],
    define: { 'process.env.NODE_ENV': '"production"', __KELVO_KEPT_LANGUAGES__: JSON.stringify(Object.keys(keptLanguages)) },
    plugins: [injectedCss, keptGrammars],
  }),
  esbuild.build({
    ...common,
    entryPoints: [join(here, 'src/colourWorker.js')],
    define: { 'process.env.NODE_ENV': '"production"', __DIFFS_WORKER__: 'false' },
    plugins: [sharedHighlighter, keptGrammars],
  }),
]);
// The script is a file of its own beside the page, not inline: Chromium then parses and compiles it
// on a background thread while it arrives, where an inline script of this size is read by the page's
// parser and compiled on the page's own thread after it has all come (about twice as long).
const script = result.outputFiles[0].text;
const style = readFileSync(join(here, 'src/page.css'), 'utf8');
const csp = [
  "default-src 'none'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'unsafe-inline'",
  'img-src data:',
  'font-src data:',
].join('; ');
const html = `<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${csp}">
<style>${style}</style>
</head>
<body>
<div id="page"><div id="tree-pane"><div class="no-files loading-note">Loading\u2026</div></div><div id="diff-pane"></div></div>
<script src="diff.js"></script>
</body>
</html>
`;
mkdirSync(outDir, { recursive: true });
writeFileSync(join(outDir, 'diff.html'), html);
writeFileSync(join(outDir, 'diff.js'), script);
writeFileSync(join(outDir, 'diff-colours.js'), worker.outputFiles[0].text);
console.log(`diff page: ${(script.length / 1e6).toFixed(2)} MB of script, ${(worker.outputFiles[0].text.length / 1e6).toFixed(2)} MB in its colour worker`);
