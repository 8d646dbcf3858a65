// The set table: one row per scanned file, sortable and filterable by any
// column; only the rows in sight are in the document.
import { knownThumbnail, thumbnail } from './api.js';
import { el } from './dom.js';
import { mark } from './metrics.js';

const ROW = 30;
const OVERSCAN = 6;
// Thumbnails not fetched before are asked for once the rows drawn have
// stayed for this long (ms): rows scrolled past queue no requests ahead of
// the rows in sight.
const THUMB_SETTLE = 120;

function formatSize(bytes) {
  if (bytes === null || bytes === undefined) return null;
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / 1048576).toFixed(1)} MiB`;
}

// The scanner's status as shown: a file that is not "ok" shows why.
function statusText(status, error, code) {
  if (status === 'ok') return 'ok';
  const why = error || (code === null ? '' : `code ${code}`);
  return `${status === 'not-annotated' ? 'not annotated' : status}: ${why}`;
}

// A filter: "<5", ">=1.5", "=3", "2..8" on numbers, otherwise a
// case-insensitive substring of the shown text ("NA" finds absent values).
export function makeFilter(text, numeric) {
  const t = text.trim();
  if (!t) return null;
  if (numeric) {
    let m = /^(<=|>=|<|>|=)\s*(-?[\d.]+(?:e[-+]?\d+)?)$/i.exec(t);
    if (m) {
      const n = Number(m[2]);
      const op = m[1];
      return (v) => v !== null && (op === '<' ? v < n : op === '>' ? v > n : op === '<=' ? v <= n :
        op === '>=' ? v >= n : v === n);
    }
    m = /^(-?[\d.]+(?:e[-+]?\d+)?)\s*\.\.\s*(-?[\d.]+(?:e[-+]?\d+)?)$/i.exec(t);
    if (m) {
      const a = Number(m[1]), b = Number(m[2]);
      return (v) => v !== null && v >= a && v <= b;
    }
  }
  const needle = t.toLowerCase();
  return (v, shown) => (shown === null ? 'na' : shown).toLowerCase().includes(needle);
}

// What the fixed columns hold (the record columns say it from the catalogue).
const FIXED_MEANING = {
  path: 'The file as scanned, below the root it was given under.',
  status: 'ok, not annotated or error, and why the file was not read as annotated.',
  size: 'The file\'s size.',
  width: 'The picture\'s width in pixels.',
  height: 'The picture\'s height in pixels.',
  bit_depth: 'bit_depth: bits per sample of the picture.',
};

// A unit with a factor ("0.1 degC") as [factor, unit]; [1, unit] otherwise.
function unitParts(unit) {
  const m = /^(\d+(?:\.\d+)?)\s+(.+)$/.exec(unit || '');
  return m ? [Number(m[1]), m[2]] : [1, unit || ''];
}

// A number in its unit as shown: stored units of "0.1 degC" read "25.3 degC".
export function inUnit(value, unit, kind) {
  const [factor, name] = unitParts(unit);
  if (!name || kind === 'text') return String(value);
  const shown = factor === 1 ? value : Number((value * factor).toPrecision(12));
  return `${shown} ${name}`;
}

// Figures the camera code computes carry float noise past six digits.
function roundDerived(value, basis) {
  return basis === 'derived' && typeof value === 'number' ? Number(value.toPrecision(6)) : value;
}

// The header's tooltip: the column's whole name, what it means, its unit.
export function headerTitle(column) {
  const lines = [column.full || column.label];
  if (column.meaning) lines.push(column.meaning);
  if (column.unit) {
    const why = column.basis === 'convention' ? ' (by the toolkit\'s conventions; the format states none)'
      : column.basis === 'derived' ? ' (computed by the camera code)' : '';
    lines.push(`unit: ${column.unit}${why}`);
  }
  lines.push('click to sort');
  return lines.join('\n');
}

export class SetTable {
  constructor(set, onSelect, thumbMap) {
    this.set = set;
    this.count = set.count;
    this.onSelect = onSelect;
    this.thumbMap = thumbMap;
    this.head = document.getElementById('table-head');
    this.scroll = document.getElementById('table-scroll');
    this.spacer = document.getElementById('table-spacer');
    this.selected = -1;
    this.sort = null;   // { id, dir }
    this.filters = {};
    this.records = {};  // name -> { kind, values }
    const c = set.columns;
    this.columns = [
      { id: 'thumb', label: '', width: 60, thumb: true },
      { id: 'path', label: 'path', width: 340, kind: 'text', values: c.path },
      { id: 'status', label: 'status', width: 260, kind: 'text',
        values: c.status.map((s, i) => statusText(s, c.error[i], c.code[i])) },
      { id: 'size', label: 'size', width: 90, kind: 'integer', values: c.size, show: formatSize },
      { id: 'width', label: 'width', width: 70, kind: 'integer', values: c.width },
      { id: 'height', label: 'height', width: 70, kind: 'integer', values: c.height },
      { id: 'bit_depth', label: 'bits', width: 50, kind: 'integer', values: c.bit_depth },
    ];
    for (const column of this.columns) column.meaning = FIXED_MEANING[column.id];
    this.marks = new Map();   // "row column" -> [finding index]
    this.byRow = new Map();   // row -> [finding index]
    this.worst = [];          // row -> index of its worst finding
    this.findingTest = null;  // the findings filter, or null
    // Scrolling redraws only when other rows come into sight: the rows a
    // horizontal scroll shows are the same elements, so a click that
    // scrolls the table (its mouse down and up) lands on one row.
    this.scroll.addEventListener('scroll', () => {
      this.head.scrollLeft = this.scroll.scrollLeft;
      this.render(false);
    });
    new ResizeObserver(() => this.render(false)).observe(this.scroll);
    this.order = [...Array(this.count).keys()];
    this.buildHead();
    this.render();
    mark('tableRows');
  }

  // Takes the findings of the set's checks (/api/findings): a column with
  // each row's worst finding after the status, and the marks on the cells
  // whose member broke a rule.
  setFindings(found) {
    const f = found.columns;
    this.found = f;
    const rank = (i) => found.severities.indexOf(f.severity[i]);
    const count = new Array(this.count).fill(0);
    this.worst = new Array(this.count).fill(-1);
    this.marks = new Map();
    this.byRow = new Map();   // row -> [finding index]
    for (let i = 0; i < found.count; i++) {
      const row = f.row[i];
      count[row]++;
      if (!this.byRow.has(row)) this.byRow.set(row, []);
      this.byRow.get(row).push(i);
      if (this.worst[row] < 0 || rank(i) < rank(this.worst[row])) this.worst[row] = i;
      if (f.member[i]) {
        const id = `${row} ${f.member[i]}`;
        if (!this.marks.has(id)) this.marks.set(id, []);
        this.marks.get(id).push(i);
      }
    }
    const values = this.worst.map((i, row) => (i < 0 ? 'none' :
      `${f.severity[i]}: ${f.rule[i]}${count[row] > 1 ? ` (+${count[row] - 1})` : ''}`));
    const column = { id: 'findings', label: 'findings', width: 230, kind: 'text', values,
      meaning: 'The worst of the file\'s findings by the checks\' rules (vxpng-check), errors first.',
      title: (row) => this.rowFindings(row) };
    const at = this.columns.findIndex((c) => c.id === 'status') + 1;
    this.columns = this.columns.filter((c) => c.id !== 'findings');
    this.columns.splice(at, 0, column);
    this.buildHead();
    this.refresh();
  }

  // The row's status as the --verify pass found it (the shown columns are
  // redrawn by the caller).
  setStatus(row, status, error, code) {
    const c = this.set.columns;
    c.status[row] = status;
    c.error[row] = error;
    c.code[row] = code;
    const column = this.columns.find((x) => x.id === 'status');
    column.values[row] = statusText(status, error, code);
  }

  // Marks `row` as a file whose picture is damaged (`why`).
  markPicture(row, why) {
    this.damaged = this.damaged || new Map();
    this.damaged.set(row, why);
  }

  // Every finding of `row`, one a line.
  rowFindings(row) {
    const f = this.found;
    return (this.byRow.get(row) || []).map((i) =>
      `${f.severity[i]} ${f.rule[i]}${f.member[i] ? ` ${f.member[i]}` : ''}: ${f.message[i]}`).join('\n');
  }

  // Shows only the rows with a finding (`which` "any"), with an error
  // ("error"), or with a finding of the rule `which`; "" shows all.
  filterFindings(which) {
    const f = this.found;
    if (!which || !f) {
      this.findingTest = null;
    } else {
      const rows = new Set();
      for (let i = 0; i < f.row.length; i++) {
        if (which === 'any' || f.rule[i] === which || f.severity[i] === which) rows.add(f.row[i]);
      }
      this.findingTest = (row) => rows.has(row);
    }
    this.refresh();
  }

  // Adds the column `name` with its values (`column`, as /api/column gives
  // it) and its description `about` (meaning, unit, basis, label).
  addRecordColumn(name, column, about = {}) {
    if (this.columns.some((c) => c.id === name)) return;
    const dot = name.indexOf('.');
    const group = about.label ? 'derived' : name.slice(0, dot);
    const label = about.label || name.slice(dot + 1);
    const unit = about.unit || '';
    const width = Math.max(110, Math.max(group.length * 7.5, (label.length + unit.length + 3) * 8) + 40);
    this.columns.push({ id: name, label, group, full: name, width, kind: column.kind,
      values: column.values, removable: true, meaning: about.meaning || '', unit,
      basis: about.basis || '', show: unit ? (v) => inUnit(roundDerived(v, about.basis), unit, column.kind) : undefined });
    this.buildHead();
    this.refresh();
  }

  removeColumn(id) {
    this.columns = this.columns.filter((c) => c.id !== id);
    delete this.filters[id];
    if (this.sort && this.sort.id === id) this.sort = null;
    this.buildHead();
    this.refresh();
  }

  shown(column, row) {
    const v = column.values[row];
    if (v === null || v === undefined) return null;
    return column.show ? column.show(v) : String(v);
  }

  get width() { return this.columns.reduce((sum, c) => sum + c.width, 0); }

  buildHead() {
    const names = el('div', 'trow names');
    const filters = el('div', 'trow');
    names.style.width = filters.style.width = `${this.width + 20}px`;
    for (const column of this.columns) {
      const h = el('div', 'cell hcell');
      h.style.width = `${column.width}px`;
      h.dataset.column = column.id;
      if (!column.thumb) {
        // Two lines: the record (or "derived") above, the member and its unit.
        h.append(el('span', 'hgroup', column.group || '\u00a0'));
        const unit = unitParts(column.unit)[1];
        h.append(el('span', 'hname', unit ? `${column.label} [${unit}]` : column.label));
      }
      const f = el('div', 'cell fcell');
      f.style.width = `${column.width}px`;
      if (!column.thumb) {
        if (this.sort && this.sort.id === column.id) {
          h.lastChild.textContent += this.sort.dir > 0 ? ' ▲' : ' ▼';
        }
        h.title = headerTitle(column);
        h.addEventListener('click', () => this.toggleSort(column.id));
        if (column.removable) {
          h.classList.add('removable');
          const x = el('button', 'remove', '×');
          x.title = 'remove column';
          x.addEventListener('click', (e) => { e.stopPropagation(); this.removeColumn(column.id); });
          h.append(x);
        }
        const input = el('input');
        input.placeholder = column.kind === 'text' ? 'contains' : '<, >, a..b';
        input.value = this.filters[column.id] || '';
        input.dataset.column = column.id;
        input.addEventListener('input', () => {
          this.filters[column.id] = input.value;
          this.refresh();
        });
        f.append(input);
      }
      names.append(h);
      filters.append(f);
    }
    this.head.replaceChildren(names, filters);
  }

  toggleSort(id) {
    if (this.sort && this.sort.id === id) this.sort = { id, dir: -this.sort.dir };
    else this.sort = { id, dir: 1 };
    this.buildHead();
    this.refresh();
  }

  clearFilters() {
    this.filters = {};
    this.buildHead();
    this.refresh();
  }

  refresh() {
    const tests = [];
    for (const column of this.columns) {
      const f = makeFilter(this.filters[column.id] || '', column.kind !== 'text');
      if (f) tests.push([column, f]);
    }
    let order = [...Array(this.count).keys()];
    if (this.findingTest) order = order.filter(this.findingTest);
    if (tests.length) {
      order = order.filter((row) => tests.every(([column, f]) => f(column.values[row], this.shown(column, row))));
    }
    if (this.sort) {
      const column = this.columns.find((c) => c.id === this.sort.id);
      const dir = this.sort.dir;
      const values = column.values;
      const text = column.kind === 'text';
      order.sort((a, b) => {
        const va = values[a], vb = values[b];
        const na = va === null || va === undefined, nb = vb === null || vb === undefined;
        if (na || nb) return na === nb ? a - b : na ? 1 : -1;
        const c = text ? String(va).localeCompare(String(vb)) : va - vb;
        return c !== 0 ? c * dir : a - b;
      });
    }
    this.order = order;
    this.render();
    document.getElementById('row-count').textContent =
      `${order.length} of ${this.count} files`;
  }

  // Draws the rows in sight; unless `always`, only when they are not the
  // rows drawn last.
  render(always = true) {
    const total = this.order.length;
    const first = Math.max(0, Math.floor(this.scroll.scrollTop / ROW) - OVERSCAN);
    const last = Math.min(total, Math.ceil((this.scroll.scrollTop + this.scroll.clientHeight) / ROW) + OVERSCAN);
    const drawn = `${first} ${last}`;
    if (!always && this.drawn === drawn) return;
    this.drawn = drawn;
    this.spacer.style.height = `${total * ROW}px`;
    this.spacer.style.width = `${this.width + 20}px`;
    const rows = [];
    this.waiting = [];
    for (let i = first; i < last; i++) rows.push(this.renderRow(this.order[i], i));
    this.spacer.replaceChildren(...rows);
    clearTimeout(this.thumbTimer);
    if (this.waiting.length) this.thumbTimer = setTimeout(() => this.askThumbs(), THUMB_SETTLE);
  }

  // Fetches the thumbnails the rows still drawn wait for.
  askThumbs() {
    for (const [img, key, show, failed] of this.waiting) {
      if (img.isConnected) thumbnail(key, this.thumbMap()).then(show, failed);
    }
    this.waiting = [];
  }

  renderRow(row, position) {
    const div = el('div', 'trow tbody-row');
    div.style.top = `${position * ROW}px`;
    div.style.width = `${this.width}px`;
    div.dataset.row = row;
    if (row === this.selected) div.classList.add('selected');
    const key = this.set.columns.key[row];
    const status = this.set.columns.status[row];
    for (const column of this.columns) {
      const cell = el('div', 'cell');
      cell.style.width = `${column.width}px`;
      if (column.thumb) {
        cell.classList.add('thumb');
        if (key && status !== 'error') {
          const img = el('img');
          img.alt = '';
          img.title = 'no picture';
          const failed = () => img.replaceWith(el('span', 'status-error', '✕'));
          img.addEventListener('error', failed);
          const show = (url) => { img.src = url; };
          const known = knownThumbnail(key, this.thumbMap());
          if (known) known.then(show, failed);
          else this.waiting.push([img, key, show, failed]);
          cell.append(img);
        } else {
          cell.append(el('span', 'status-error', '✕'));
        }
      } else {
        const text = this.shown(column, row);
        if (text === null) {
          cell.textContent = 'NA';
          cell.classList.add('na');
        } else {
          cell.textContent = text;
          // A derived figure shows six digits; its tooltip keeps every one.
          cell.title = column.basis === 'derived' ? `${column.values[row]} ${column.unit}` : text;
        }
        if (column.kind !== 'text') cell.classList.add('num');
        if (column.id === 'status') {
          cell.classList.add(`status-${status}`);
          if (this.damaged && this.damaged.has(row)) {
            cell.classList.add('picture-damaged');
            cell.title = `picture damaged: ${this.damaged.get(row)}`;
          }
        }
        if (column.title && this.byRow.has(row)) cell.title = column.title(row);
        if (column.id === 'findings' && this.worst[row] >= 0) {
          cell.classList.add(`finding-${this.found.severity[this.worst[row]]}`);
        }
        const marked = this.marks.get(`${row} ${column.id}`);
        if (marked) {
          const f = this.found;
          const worst = marked.reduce((a, i) => (f.severity[i] === 'error' ? i : a), marked[0]);
          cell.classList.add('marked', `finding-${f.severity[worst]}`);
          if (marked.some((i) => f.rule[i] === 'fleet.outlier')) cell.classList.add('outlier');
          cell.dataset.rules = marked.map((i) => f.rule[i]).join(' ');
          cell.title = `${text === null ? 'NA' : text}\n` +
            marked.map((i) => `${f.severity[i]} ${f.rule[i]}: ${f.message[i]}`).join('\n');
        }
      }
      div.append(cell);
    }
    div.addEventListener('click', () => this.onSelect(row));
    return div;
  }

  select(row, scrollIntoView) {
    this.selected = row;
    if (scrollIntoView) {
      const position = this.order.indexOf(row);
      if (position >= 0) {
        const top = position * ROW;
        if (top < this.scroll.scrollTop || top + ROW > this.scroll.scrollTop + this.scroll.clientHeight) {
          this.scroll.scrollTop = Math.max(0, top - this.scroll.clientHeight / 2);
        }
      }
    }
    this.render();
  }

  // The row `delta` places from `row` in the shown order (the ends stay put).
  neighbour(row, delta) {
    if (!this.order.length) return -1;
    const position = this.order.indexOf(row);
    if (position < 0) return this.order[0];
    return this.order[Math.min(this.order.length - 1, Math.max(0, position + delta))];
  }
}
