// color-mix() and relative rgb() as the CSS Color 5 rules define them, for the values that the
// packages' stylesheets compute from theme variables. Chromium 102 has neither.

let context;
// Any CSS colour to [r, g, b, alpha] (0..255, 0..1), or null. The canvas normalises every syntax
// the browser knows (names, hsl(), transparent ...) to #rrggbb or rgba().
export function parseColor(text) {
  context ??= document.createElement('canvas').getContext('2d');
  const sentinel = '#010203';
  context.fillStyle = sentinel;
  context.fillStyle = text.trim();
  const value = context.fillStyle;
  if (value === sentinel && text.trim().toLowerCase() !== sentinel) return null;
  if (value.startsWith('#')) {
    return [1, 3, 5].map((i) => parseInt(value.slice(i, i + 2), 16)).concat(1);
  }
  const m = value.match(/rgba?\(([^)]+)\)/);
  if (!m) return null;
  const parts = m[1].split(',').map((p) => parseFloat(p));
  return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
}

export function formatColor([r, g, b, a]) {
  const c = (v) => Math.round(Math.min(255, Math.max(0, v)));
  const alpha = Math.min(1, Math.max(0, a));
  return alpha >= 1 ? `rgb(${c(r)}, ${c(g)}, ${c(b)})` : `rgba(${c(r)}, ${c(g)}, ${c(b)}, ${+alpha.toFixed(4)})`;
}

const toLinear = (v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
const fromLinear = (v) => 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055);

// sRGB to CIE Lab (D50, as CSS uses it) and back.
function rgbToLab([r, g, b]) {
  const [lr, lg, lb] = [r, g, b].map(toLinear);
  const x65 = 0.4123907992659595 * lr + 0.357584339383878 * lg + 0.1804807884018343 * lb;
  const y65 = 0.21263900587151036 * lr + 0.7151686787677559 * lg + 0.07219231536073371 * lb;
  const z65 = 0.01933081871559185 * lr + 0.11919477979462599 * lg + 0.9505321522496606 * lb;
  const x = 1.0479298208405488 * x65 + 0.022946793341019088 * y65 - 0.05019222954313557 * z65;
  const y = 0.029627815688159344 * x65 + 0.990434484573249 * y65 - 0.01707382502938514 * z65;
  const z = -0.009243058152591178 * x65 + 0.015055144896577895 * y65 + 0.7518742899580008 * z65;
  const white = [0.3457 / 0.3585, 1, (1 - 0.3457 - 0.3585) / 0.3585];
  const e = 216 / 24389, k = 24389 / 27;
  const f = [x / white[0], y / white[1], z / white[2]].map((v) => (v > e ? Math.cbrt(v) : (k * v + 16) / 116));
  return [116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])];
}

function labToRgb([l, a, bb]) {
  const white = [0.3457 / 0.3585, 1, (1 - 0.3457 - 0.3585) / 0.3585];
  const e = 216 / 24389, k = 24389 / 27;
  const f1 = (l + 16) / 116, f0 = a / 500 + f1, f2 = f1 - bb / 200;
  const xyz = [
    (f0 ** 3 > e ? f0 ** 3 : (116 * f0 - 16) / k) * white[0],
    (l > k * e ? ((l + 16) / 116) ** 3 : l / k) * white[1],
    (f2 ** 3 > e ? f2 ** 3 : (116 * f2 - 16) / k) * white[2],
  ];
  const [x, y, z] = xyz;
  const x65 = 0.9554734527042182 * x - 0.023098536874261423 * y + 0.0632593086610217 * z;
  const y65 = -0.028369706963208136 * x + 1.0099954580058226 * y + 0.021041398966943008 * z;
  const z65 = 0.012314001688319899 * x - 0.020507696433477912 * y + 1.3303659366080753 * z;
  const lr = 3.2409699419045226 * x65 - 1.537383177570094 * y65 - 0.4986107602930034 * z65;
  const lg = -0.9692436362808796 * x65 + 1.8759675015077202 * y65 + 0.04155505740717559 * z65;
  const lb = 0.05563007969699366 * x65 - 0.20397695888897652 * y65 + 1.0569715142428786 * z65;
  return [lr, lg, lb].map(fromLinear);
}

function rgbToOklab([r, g, b]) {
  const [lr, lg, lb] = [r, g, b].map(toLinear);
  const l = Math.cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
  const m = Math.cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
  const s = Math.cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
  return [0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s];
}

function oklabToRgb([L, a, b]) {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s].map(fromLinear);
}

const spaces = {
  srgb: [(c) => c.slice(0, 3), (c) => c],
  'srgb-linear': [(c) => c.slice(0, 3).map(toLinear), (c) => c.map(fromLinear)],
  lab: [rgbToLab, labToRgb],
  lch: [rgbToLab, labToRgb],
  oklab: [rgbToOklab, oklabToRgb],
  oklch: [rgbToOklab, oklabToRgb],
};

// Splits at top-level separators (whitespace or commas), keeping parenthesised groups whole.
export function splitTopLevel(text, separator) {
  const parts = [];
  const isSeparator = separator === ',' ? (c) => c === ',' : (c) => /\s/.test(c);
  let depth = 0, current = '';
  for (const c of text) {
    if (c === '(') depth++;
    else if (c === ')') depth--;
    if (depth === 0 && isSeparator(c)) { parts.push(current.trim()); current = ''; } else current += c;
  }
  parts.push(current.trim());
  return separator === ',' ? parts : parts.filter((p) => p !== '');
}

function colorAndPercent(text) {
  const tokens = splitTopLevel(text, ' ');
  let percent = null;
  const rest = [];
  for (const t of tokens) {
    if (/^-?[\d.]+%$/.test(t)) percent = parseFloat(t);
    else rest.push(t);
  }
  const color = parseColor(rest.join(' '));
  return color && { color, percent };
}

export function mix(args) {
  const parts = splitTopLevel(args, ',');
  if (parts.length !== 3) return null;
  const space = splitTopLevel(parts[0], ' ');
  if (space[0] !== 'in' || !spaces[space[1]]) return null;
  const first = colorAndPercent(parts[1]);
  const second = colorAndPercent(parts[2]);
  if (!first || !second) return null;
  let p1 = first.percent, p2 = second.percent;
  if (p1 == null && p2 == null) { p1 = 50; p2 = 50; } else if (p1 == null) p1 = 100 - p2; else if (p2 == null) p2 = 100 - p1;
  const sum = p1 + p2;
  if (sum <= 0) return null;
  const alphaScale = sum < 100 ? sum / 100 : 1;
  const w1 = p1 / sum, w2 = p2 / sum;
  const [to, from] = spaces[space[1]];
  const a1 = first.color[3], a2 = second.color[3];
  const c1 = to(first.color), c2 = to(second.color);
  const alpha = a1 * w1 + a2 * w2;
  if (alpha <= 0) return [0, 0, 0, 0];
  const mixed = c1.map((v, i) => (v * a1 * w1 + c2[i] * a2 * w2) / alpha);
  return [...from(mixed), alpha * alphaScale];
}

// rgb(from <colour> r g b / <alpha>): the forms the packages use keep the channels.
export function relativeRgb(args) {
  const tokens = splitTopLevel(args, ' ');
  if (tokens[0] !== 'from') return null;
  const color = parseColor(tokens[1]);
  if (!color) return null;
  const channels = tokens.slice(2);
  if (channels.slice(0, 3).join(' ') !== 'r g b') return null;
  let alpha = color[3];
  if (channels.length === 5 && channels[3] === '/') {
    const a = channels[4];
    alpha = a === 'alpha' ? alpha : a.endsWith('%') ? parseFloat(a) / 100 : parseFloat(a);
    if (Number.isNaN(alpha)) return null;
  } else if (channels.length !== 3) return null;
  return [color[0], color[1], color[2], alpha];
}

// Replaces every color-mix() and rgb(from ...) in a computed value with the colour it stands for,
// innermost first. Null when one of them cannot be computed.
export function resolveColorFunctions(value) {
  const pattern = /color-mix\(|rgb\(\s*from\s/g;
  let match;
  while ((match = pattern.exec(value))) {
    const open = match.index + match[0].indexOf('(');
    let depth = 0, close = -1;
    for (let i = open; i < value.length; i++) {
      if (value[i] === '(') depth++;
      else if (value[i] === ')' && --depth === 0) { close = i; break; }
    }
    if (close < 0) return null;
    const inner = resolveColorFunctions(value.slice(open + 1, close));
    if (inner == null) return null;
    const color = match[0].startsWith('color-mix') ? mix(inner) : relativeRgb(inner);
    if (!color) return null;
    value = value.slice(0, match.index) + formatColor(color) + value.slice(close + 1);
    pattern.lastIndex = 0;
  }
  return value;
}
