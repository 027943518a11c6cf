// Settles, in the page, what the packages' injected stylesheets ask of a newer Chromium than
// QtWebEngine 6.4's: colours mixed from theme variables (color-mix(), rgb(from ...)) and container
// units. The build turned every such colour into a custom property; here each property is read
// from an element its rule applies to, with the theme's values substituted, computed, and written
// back as a plain colour by an override rule shared by every shadow root of the page.
import { resolveColorFunctions, splitTopLevel } from './colors.js';

const needsColor = /color-mix\(|rgb\(\s*from\s/;
const dynamicStates = /:(hover|focus-visible|focus-within|focus|active)\b/g;
const rulesBySheet = new WeakMap();
const roots = new Set();
const overrides = new Map(); // "selector\0property" -> colour
const overrideSheet = new CSSStyleSheet();
let resizeObserver;

function collectRules(list, out) {
  for (const rule of list) {
    if (rule.cssRules && !(rule instanceof CSSStyleRule)) collectRules(rule.cssRules, out);
    if (!(rule instanceof CSSStyleRule)) continue;
    for (let i = 0; i < rule.style.length; i++) {
      const name = rule.style[i];
      if (name.startsWith('--') && needsColor.test(rule.style.getPropertyValue(name))) {
        out.push({ selector: rule.selectorText, name });
      }
    }
  }
  return out;
}

function rulesOf(sheet) {
  let rules = rulesBySheet.get(sheet);
  if (!rules) {
    try {
      rules = collectRules(sheet.cssRules, []);
    } catch {
      rules = [];
    }
    rulesBySheet.set(sheet, rules);
  }
  return rules;
}

// An element of `root` that one of the selectors matches, hover and focus states aside.
function representative(root, selectorText) {
  for (let selector of splitTopLevel(selectorText, ',')) {
    selector = selector.replace(dynamicStates, '');
    try {
      const host = selector.match(/^:host(?:\(([^)]*)\))?/);
      if (host) {
        if (host[1] && !root.host.matches(host[1])) continue;
        const rest = selector.slice(host[0].length).trim();
        const found = rest === '' ? root.host : root.querySelector(rest);
        if (found) return found;
      } else {
        const found = root.querySelector(selector);
        if (found) return found;
      }
    } catch {
      // A selector this engine cannot parse matches nothing here either.
    }
  }
  return null;
}

function sheetsOf(root) {
  return [...root.adoptedStyleSheets, ...root.styleSheets].filter((s) => s !== overrideSheet);
}

function writeOverrides() {
  const bySelector = new Map();
  for (const [key, value] of overrides) {
    const [selector, name] = key.split('\0');
    if (!bySelector.has(selector)) bySelector.set(selector, []);
    bySelector.get(selector).push(`${name}: ${value};`);
  }
  overrideSheet.replaceSync([...bySelector].map(([s, decls]) => `${s} { ${decls.join(' ')} }`).join('\n'));
}

function adopt(root) {
  if (!root.adoptedStyleSheets.includes(overrideSheet)) {
    root.adoptedStyleSheets = [...root.adoptedStyleSheets, overrideSheet];
  }
}

// Resolves what `root` can show of the rules not settled yet. Returns how many were added.
export function resolveRoot(root) {
  adopt(root);
  let added = 0;
  for (const sheet of sheetsOf(root)) {
    for (const { selector, name } of rulesOf(sheet)) {
      const key = `${selector}\0${name}`;
      if (overrides.has(key)) continue;
      const element = representative(root, selector);
      if (!element) continue;
      const value = getComputedStyle(element).getPropertyValue(name);
      if (!needsColor.test(value)) continue;
      const resolved = resolveColorFunctions(value);
      if (resolved == null) continue;
      overrides.set(key, resolved.trim());
      added++;
    }
  }
  if (added) writeOverrides();
  observeContainers(root);
  return added;
}

function observeContainers(root) {
  resizeObserver ??= new ResizeObserver((entries) => {
    for (const entry of entries) {
      const width = entry.contentBoxSize?.[0]?.inlineSize ?? entry.contentRect.width;
      entry.target.style.setProperty('--kelvo-cqi', `${width / 100}px`);
    }
  });
  for (const element of root.querySelectorAll('[data-container-size]')) {
    if (!element.__kelvoObserved) {
      element.__kelvoObserved = true;
      resizeObserver.observe(element);
    }
  }
}

// Keeps `root` settled while its content changes (the packages render asynchronously).
export function watchRoot(root) {
  if (roots.has(root)) return;
  roots.add(root);
  let scheduled = false;
  const run = () => { scheduled = false; if (root.host.isConnected) resolveRoot(root); };
  const observer = new MutationObserver(() => {
    if (!root.host.isConnected) { observer.disconnect(); roots.delete(root); return; }
    if (!scheduled) { scheduled = true; requestAnimationFrame(run); }
  });
  observer.observe(root, { childList: true, subtree: true });
  resolveRoot(root);
}

// Every open shadow root at or under `element`.
export function shadowRootsUnder(element) {
  const found = [];
  const visit = (node) => {
    if (node.shadowRoot) { found.push(node.shadowRoot); node.shadowRoot.querySelectorAll('*').forEach(visit); }
  };
  visit(element);
  element.querySelectorAll('*').forEach(visit);
  return found;
}

// The theme changed: the settled colours belong to the old one.
export function forgetResolvedColors() {
  overrides.clear();
  overrideSheet.replaceSync('');
  for (const root of roots) {
    if (root.host.isConnected) resolveRoot(root); else roots.delete(root);
  }
}
