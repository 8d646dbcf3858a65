// Two captures of the same shape: A − B of their first channels through a
// diverging map, symmetric about zero; a sample that is 0 (no data) in
// either is shown in the no-data colour.
import { getJSON, getSamples, keyPath } from './api.js';
import { $, el, option } from './dom.js';
import { mapColor, noDataColor, packed } from './colormap.js';
import { PictureView } from './picture.js';
import { sampleText } from './render.js';


function shapeOf(c, row) {
  return `${c.width[row]}x${c.height[row]}x${c.bit_depth[row]}x${c.color_type[row]}`;
}

// A value a 32-bit real holds exactly, as its shortest text that reads
// back as that real (578.4, not 578.4000244140625); the cell's tooltip
// keeps the exact value. Any other value as it is.
function short(v) {
  if (typeof v !== 'number' || !Number.isFinite(v) || Number.isInteger(v) || Math.fround(v) !== v) return v;
  for (let p = 1; p < 17; p++) {
    const s = Number(v.toPrecision(p));
    if (Math.fround(s) === v) return s;
  }
  return v;
}

export class CompareView {
  constructor(set, showMessage, onChange) {
    this.set = set;
    this.showMessage = showMessage;
    this.onChange = onChange;
    this.a = $('compare-a');
    this.b = $('compare-b');
    this.pair = null;
    this.view = new PictureView($('compare-canvas'), (at) => this.hover(at));
    this.readable = [];
    const c = set.columns;
    for (let row = 0; row < set.count; row++) {
      if (c.key[row] && c.status[row] !== 'error') this.readable.push(row);
    }
    // The lists are filled when the view is first shown: with 10,000 files
    // they cost more than a selection should.
    this.filled = false;
    this.want = [null, null];
    this.a.addEventListener('change', () => { this.fillB(); this.onChange(); });
    this.b.addEventListener('change', () => this.onChange());
    $('compare-fit').addEventListener('click', () => this.view.fit());
  }

  fill(select, rows, keep) {
    const c = this.set.columns;
    const options = document.createDocumentFragment();
    for (const row of rows) {
      options.append(option(c.key[row], c.path[row]));
    }
    select.replaceChildren(options);
    if (keep && rows.some((r) => c.key[r] === keep)) select.value = keep;
  }

  fillB(keep) {
    const c = this.set.columns;
    const rowA = this.readable.find((r) => c.key[r] === this.a.value);
    if (rowA === undefined) { this.b.replaceChildren(); return; }
    const shape = shapeOf(c, rowA);
    const same = this.readable.filter((r) => r !== rowA && shapeOf(c, r) === shape);
    this.fill(this.b, same, keep);
  }

  // Selects the pair (B defaults to the next capture of A's shape).
  choose(keyA, keyB) {
    if (!this.filled) {
      this.want = [keyA || this.want[0], keyB || null];
      return;
    }
    if (keyA) this.a.value = keyA;
    this.fillB(keyB);
  }

  // Fills the lists with the chosen pair selected.
  prepare() {
    if (this.filled) return;
    this.filled = true;
    this.fill(this.a, this.readable, this.want[0]);
    this.fillB(this.want[1]);
  }

  get keys() {
    return this.filled ? [this.a.value, this.b.value] : [this.want[0] || '', this.want[1] || ''];
  }

  async show() {
    const [keyA, keyB] = this.keys;
    if (!keyA || !keyB) {
      $('compare-note').textContent = 'pick two captures of the same size and format';
      this.view.setImage(null);
      this.pair = null;
      return;
    }
    if (this.pair && this.pair.keyA === keyA && this.pair.keyB === keyB) return;
    $('compare-note').textContent = 'loading…';
    this.showRecords(keyA, keyB);
    try {
      const [a, b] = await Promise.all([getSamples(keyA), getSamples(keyB)]);
      if (a.width !== b.width || a.height !== b.height || a.channels !== b.channels) {
        throw new Error('the two captures differ in shape');
      }
      this.pair = { keyA, keyB, a, b };
      this.paint();
    } catch (error) {
      $('compare-note').textContent = error.message;
      this.showMessage(error.message);
    }
  }

  // The records of A and B member by member, from the server's diff (the
  // core vxpng-diff runs).
  async showRecords(keyA, keyB) {
    const table = $('record-diff');
    const note = $('record-diff-note');
    table.replaceChildren();
    note.textContent = 'comparing…';
    let found;
    try {
      found = await getJSON(`/api/diff/${keyPath(keyA)}?with=${encodeURIComponent(keyB)}`);
    } catch (error) {
      note.textContent = error.message;
      return;
    }
    if (this.keys[0] !== keyA || this.keys[1] !== keyB) return;  // another pair since
    const text = (v) => (v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v));
    note.textContent = found.equal ? 'the records are the same' :
      `${found.differences.length} ${found.differences.length === 1 ? 'difference' : 'differences'}`;
    const head = el('tr');
    for (const name of ['record', 'member', 'change', 'A', 'B']) head.append(el('th', '', name));
    table.append(head);
    // A record added or removed whole is shown as its members, one a row.
    const members = (value, prefix) => Object.entries(value).flatMap(([key, v]) =>
      (v !== null && typeof v === 'object' ? members(v, `${prefix}${key}/`) : [[`${prefix}${key}`, v]]));
    const rows = found.differences.flatMap((d) => {
      const whole = d.change === 'added' ? d.b : d.change === 'removed' ? d.a : null;
      if (d.member || whole === null || typeof whole !== 'object') return [d];
      return members(whole, '').map(([member, v]) => ({
        record: d.record, member, change: d.change,
        a: d.change === 'removed' ? v : null, b: d.change === 'added' ? v : null }));
    });
    // The member without its record's name, which the first column gives.
    const inRecord = (d) => (d.member && d.member.startsWith(`${d.record}.`) ? d.member.slice(d.record.length + 1) : d.member);
    for (const d of rows) {
      const row = el('tr', `change-${d.change}`);
      for (const [v, shown] of [[d.record], [d.member, inRecord(d)], [d.change], [d.a, short(d.a)], [d.b, short(d.b)]]) {
        const cell = el('td', '', shown === undefined ? text(v) : text(shown));
        cell.title = text(v);
        row.append(cell);
      }
      table.append(row);
    }
  }

  paint() {
    const { a, b } = this.pair;
    const n = a.width * a.height, ch = a.channels;
    const diff = new Float64Array(n);
    const valid = new Uint8Array(n);
    const magnitudes = [];
    for (let i = 0, j = 0; i < n; i++, j += ch) {
      const va = a.data[j], vb = b.data[j];
      if (va !== 0 && vb !== 0) {
        valid[i] = 1;
        diff[i] = va - vb;
        magnitudes.push(Math.abs(va - vb));
      }
    }
    magnitudes.sort((x, y) => x - y);
    const limit = Math.max(1, magnitudes.length ? magnitudes[Math.floor(0.99 * (magnitudes.length - 1))] : 1);
    const canvas = document.createElement('canvas');
    canvas.width = a.width;
    canvas.height = a.height;
    const ctx = canvas.getContext('2d');
    const image = ctx.createImageData(a.width, a.height);
    const out = new Uint32Array(image.data.buffer);
    const none = packed(noDataColor());
    const table = new Uint32Array(256);
    for (let k = 0; k < 256; k++) table[k] = packed(mapColor('diverging', k));
    for (let i = 0; i < n; i++) {
      if (!valid[i]) { out[i] = none; continue; }
      let k = Math.floor((diff[i] + limit) * 255 / (2 * limit) + 0.5);
      k = k < 0 ? 0 : k > 255 ? 255 : k;
      out[i] = table[k];
    }
    ctx.putImageData(image, 0, 0);
    this.view.setImage(canvas, true);
    $('compare-note').textContent = `A − B, blue −${limit} … white 0 … red +${limit} (99th percentile of |A − B|)`;
  }

  hover(at) {
    const readout = $('compare-readout');
    if (!this.pair || !at) { readout.textContent = ' '; return; }
    const [x, y] = at;
    const { a, b } = this.pair;
    const i = (y * a.width + x) * a.channels;
    readout.textContent = `x ${x}  y ${y}  A ${sampleText(a, x, y)}  B ${sampleText(b, x, y)}  A − B ${a.data[i] - b.data[i]}`;
  }
}
