// What the packages call that Chromium 102 (QtWebEngine 6.4) does not have yet.
function define(target, name, value) {
  if (!(name in target)) Object.defineProperty(target, name, { value, writable: true, configurable: true });
}

define(Array.prototype, 'toSorted', function toSorted(compare) { return Array.prototype.slice.call(this).sort(compare); });
define(Array.prototype, 'toReversed', function toReversed() { return Array.prototype.slice.call(this).reverse(); });
define(Array.prototype, 'toSpliced', function toSpliced(...args) {
  const copy = Array.prototype.slice.call(this);
  copy.splice(...args);
  return copy;
});
define(Array.prototype, 'with', function withAt(index, value) {
  const copy = Array.prototype.slice.call(this);
  copy[index < 0 ? copy.length + index : index] = value;
  return copy;
});
define(Array.prototype, 'findLast', function findLast(test, self) {
  for (let i = this.length - 1; i >= 0; i--) if (test.call(self, this[i], i, this)) return this[i];
  return undefined;
});
define(Array.prototype, 'findLastIndex', function findLastIndex(test, self) {
  for (let i = this.length - 1; i >= 0; i--) if (test.call(self, this[i], i, this)) return i;
  return -1;
});
if (typeof Response !== 'undefined') {
  define(Response.prototype, 'bytes', async function bytes() { return new Uint8Array(await this.arrayBuffer()); });
}
define(Promise, 'withResolvers', function withResolvers() {
  let resolve, reject;
  const promise = new this((a, b) => { resolve = a; reject = b; });
  return { promise, resolve, reject };
});
define(Object, 'groupBy', function groupBy(items, key) {
  const groups = Object.create(null);
  let i = 0;
  for (const item of items) (groups[key(item, i++)] ??= []).push(item);
  return groups;
});
define(Map, 'groupBy', function groupBy(items, key) {
  const groups = new Map();
  let i = 0;
  for (const item of items) {
    const k = key(item, i++);
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k).push(item);
  }
  return groups;
});
