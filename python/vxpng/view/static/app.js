// The page: the set table, the capture, compare and plot views, the address
// naming what is shown, and the arrow keys moving between captures.
import { getJSON } from './api.js';
import { $, option } from './dom.js';
import { CaptureView } from './capture.js';
import { loadMaps } from './colormap.js';
import { CompareView } from './compare.js';
import { setUpExport } from './export.js';
import { mark } from './metrics.js';
import { PlotView } from './plot.js';
import { PointsView } from './points.js';
import { SetTable } from './table.js';
import { followVerify } from './verify.js';

const VIEWS = ['set', 'capture', 'compare', 'plot', 'points'];

function showMessage(text) {
  $('message').textContent = text;
  clearTimeout(showMessage.timer);
  showMessage.timer = setTimeout(() => { $('message').textContent = ''; }, 8000);
}

class App {
  async start() {
    mark('start');
    const [set] = await Promise.all([getJSON('/api/set'), loadMaps(getJSON)]);
    this.set = set;
    this.row = -1;
    this.view = 'set';
    this.table = new SetTable(set, (row) => this.select(row, 'capture'), () => $('colormap').value);
    this.capture = new CaptureView(showMessage);
    this.compare = new CompareView(set, showMessage, () => this.go('compare'));
    this.plot = new PlotView(set, set.record_columns, (row) => this.select(row, 'capture'));
    this.points = new PointsView(set, showMessage);
    this.about = new Map([...set.record_columns, ...set.derived_columns].map((c) => [c.name, c]));
    this.fillPicker(set.record_columns, set.derived_columns);
    for (const name of ['VX_PNG_INFO.name', 'DEVICE_INFO.dev_serial', 'IR_SENSOR_INFO.fx']) {
      if (set.record_columns.some((c) => c.name === name)) await this.addColumn(name);
    }
    $('clear-filters').addEventListener('click', () => this.table.clearFilters());
    await this.loadFindings();
    $('findings-filter').addEventListener('change', () => this.table.filterFindings($('findings-filter').value));
    this.verified = Boolean(set.verified);
    setUpExport(() => this.table, () => this.verified, $('export-note'));
    followVerify(this.table, async () => {
      this.verified = true;
      await this.loadFindings();
    }, showMessage);
    for (const tab of document.querySelectorAll('.tab')) {
      tab.addEventListener('click', () => this.go(tab.dataset.view));
    }
    document.addEventListener('keydown', (e) => this.key(e));
    window.addEventListener('hashchange', () => this.fromAddress());
    this.fromAddress();
    document.body.dataset.ready = 'true';
  }

  fillPicker(columns, derived) {
    const picker = $('column-picker');
    for (const c of columns) {
      const o = option(c.name);
      if (c.meaning) o.title = c.meaning;
      picker.append(o);
    }
    const group = document.createElement('optgroup');
    group.label = 'derived (camera)';
    for (const c of derived) {
      const o = option(c.name, `${c.label} [${c.unit}]`);
      o.title = c.meaning;
      group.append(o);
    }
    picker.append(group);
    picker.addEventListener('change', async () => {
      if (picker.value) await this.addColumn(picker.value);
      picker.value = '';
    });
  }

  // The checks' findings: marked in the table, and the rules found in the
  // findings filter (again once the pictures are verified).
  async loadFindings() {
    const picker = $('findings-filter');
    try {
      const found = await getJSON('/api/findings');
      this.table.setFindings(found);
      mark('findings');
      for (const o of [...picker.querySelectorAll('option[data-rule]')]) o.remove();
      for (const rule of [...new Set(found.columns.rule)].sort()) {
        const o = option(rule, `rule ${rule}`);
        o.dataset.rule = 'true';
        picker.append(o);
      }
      this.table.filterFindings(picker.value);
      $('findings-count').textContent = `${found.count} findings`;
    } catch (error) {
      showMessage(`the checks did not run: ${error.message}`);
    }
  }

  async addColumn(name) {
    try {
      this.table.addRecordColumn(name, await getJSON(`/api/column?name=${encodeURIComponent(name)}`),
        this.about.get(name));
    } catch (error) {
      showMessage(error.message);
    }
  }

  rowOf(key) {
    const i = this.set.columns.key.indexOf(key);
    return i;
  }

  // Shows `view` ('set', 'capture', 'compare', 'plot', 'points') and records it in the address.
  go(view) {
    this.view = view;
    for (const v of VIEWS) {
      $(`${v}-view`).classList.toggle('active', v === view);
      document.querySelector(`.tab[data-view=${v}]`).classList.toggle('active', v === view);
    }
    const params = new URLSearchParams({ view });
    if (this.row >= 0) params.set('c', this.set.columns.key[this.row] || '');
    if (view === 'compare') {
      this.compare.prepare();
      const [a, b] = this.compare.keys;
      if (a) params.set('a', a);
      if (b) params.set('b', b);
      this.compare.show();
    }
    if (view === 'plot') {
      if ($('plot-y').value) params.set('y', $('plot-y').value);
      if ($('plot-x').value) params.set('x', $('plot-x').value);
      this.plot.show();
    }
    if (view === 'capture' && this.row >= 0) this.showCapture();
    if (view === 'points' && this.row >= 0) this.showCapture(this.points);
    const hash = `#${params}`;
    if (location.hash !== hash) history.replaceState(null, '', hash);
  }

  select(row, view) {
    this.row = row;
    this.table.select(row, true);
    const key = this.set.columns.key[row];
    if (key) this.compare.choose(key);
    this.go(view || this.view);
  }

  // The selected row in the capture view (or `target`, the 3D view).
  showCapture(target = this.capture) {
    const c = this.set.columns;
    const row = this.row;
    if (!c.key[row]) {
      showMessage(`${c.path[row]}: ${c.error[row] || 'not served'}`);
      return;
    }
    target.show(c.key[row], c.path[row]);
  }

  fromAddress() {
    const params = new URLSearchParams(location.hash.slice(1));
    const view = VIEWS.includes(params.get('view')) ? params.get('view') : 'set';
    const row = params.get('c') ? this.rowOf(params.get('c')) : -1;
    if (row >= 0) {
      this.row = row;
      this.table.select(row, true);
    }
    if (params.get('a')) this.compare.choose(params.get('a'), params.get('b'));
    else if (row >= 0 && this.set.columns.key[row]) this.compare.choose(this.set.columns.key[row]);
    if (params.get('y')) $('plot-y').value = params.get('y');
    if (params.has('x')) $('plot-x').value = params.get('x');
    this.go(view);
  }

  key(e) {
    const target = e.target;
    if (target && (target.tagName === 'INPUT' || target.tagName === 'SELECT')) return;
    const delta = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[e.key];
    if (delta && ['set', 'capture', 'points'].includes(this.view)) {
      e.preventDefault();
      const next = this.table.neighbour(this.row, delta);
      if (next >= 0) this.select(next);
    } else if (e.key === 'Enter' && this.view === 'set' && this.row >= 0) {
      this.go('capture');
    } else if (e.key === 'Escape' && this.view !== 'set') {
      this.go('set');
    }
  }
}

new App().start().catch((error) => {
  showMessage(`cannot load the set: ${error.message}`);
  document.body.dataset.ready = 'error';
});
