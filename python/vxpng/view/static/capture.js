// The capture view: the picture colour-mapped with its range, the read-out
// under the cursor, the histogram, the records tree and the downloads.
import { download, getJSON, getSamples, keyPath } from './api.js';
import { $ } from './dom.js';
import { autoRange, histogram } from './colormap.js';
import { drawHistogram } from './histogram.js';
import { mark } from './metrics.js';
import { PictureView } from './picture.js';
import { paint, sampleText } from './render.js';
import { renderTree } from './tree.js';


export class CaptureView {
  constructor(showMessage) {
    this.showMessage = showMessage;
    this.samples = null;
    this.key = null;
    this.loading = 0;
    this.readout = $('capture-readout');
    this.view = new PictureView($('capture-canvas'), (at) => this.hover(at));
    $('colormap').addEventListener('change', () => this.repaint(true));
    $('range-low').addEventListener('change', () => this.setRange());
    $('range-high').addEventListener('change', () => this.setRange());
    $('range-auto').addEventListener('click', () => { this.range = this.auto; this.repaint(true); });
    $('fit').addEventListener('click', () => this.view.fit());
    $('download-png').addEventListener('click', () => this.downloadView());
    // The downloads are fetched with the token, then saved.
    for (const [id, route, suffix] of [['download-json', 'document', '.json'], ['download-raw', 'raw', '.raw']]) {
      $(id).addEventListener('click', (e) => {
        e.preventDefault();
        if (!this.key) return;
        download(`/api/${route}/${keyPath(this.key)}`, `capture${suffix}`)
          .catch((error) => this.showMessage(error.message));
      });
    }
  }

  get mapName() { return $('colormap').value; }

  async show(key, path) {
    if (key === this.key) return;
    this.key = key;
    this.path = path;
    const ticket = ++this.loading;
    const started = performance.now();
    $('capture-title').textContent = path;
    $('capture-title').title = path;
    this.readout.textContent = 'loading…';
    try {
      const [info, samples] = await Promise.all([getJSON(`/api/info/${keyPath(key)}`), getSamples(key)]);
      if (ticket !== this.loading) return;
      const steps = { fetched: performance.now() - started };
      this.samples = samples;
      renderTree($('records'), info.records, info.annotated);
      $('download-json').hidden = !info.annotated;
      this.counts = histogram(samples);
      this.auto = autoRange(this.counts);
      this.range = this.auto;
      steps.histogram = performance.now() - started;
      this.repaint(false);
      steps.painted = performance.now() - started;
      window.vxviewMetrics.pictureSteps = steps;
      const { width, height, channels, bits } = samples;
      $('capture-title').textContent = `${path} · ${width}×${height} · ${bits}-bit · ${channels} channel${channels > 1 ? 's' : ''}`;
      this.readout.textContent = ' ';
      // On screen at the next frame.
      requestAnimationFrame(() => {
        mark('pictureShown');
        window.vxviewMetrics.pictureMs = performance.now() - started;
      });
    } catch (error) {
      if (ticket !== this.loading) return;
      this.samples = null;
      this.view.setImage(null);
      renderTree($('records'), [], true);
      this.readout.textContent = `cannot show ${path}: ${error.message}`;
      this.showMessage(error.message);
    }
  }

  setRange() {
    const low = Number($('range-low').value), high = Number($('range-high').value);
    if (!Number.isFinite(low) || !Number.isFinite(high) || high < low) {
      this.showMessage('the range needs two numbers, low at most high');
      return;
    }
    this.range = [low, high];
    this.repaint(true);
  }

  repaint(keepView) {
    if (!this.samples) return;
    const [low, high] = this.range;
    $('range-low').value = low;
    $('range-high').value = high;
    this.view.setImage(paint(this.samples, this.mapName, low, high), keepView);
    const extent = drawHistogram($('histogram'), this.counts, low, high);
    const zeros = this.counts[0];
    const total = this.samples.width * this.samples.height;
    $('histogram-note').textContent =
      `samples ${extent.min}–${extent.max} · range ${low}–${high} · no data (0): ${zeros} (${(100 * zeros / total).toFixed(1)}%)`;
  }

  hover(at) {
    if (!this.samples || !at) { this.readout.textContent = ' '; return; }
    const [x, y] = at;
    this.readout.textContent = `x ${x}  y ${y}  value ${sampleText(this.samples, x, y)}`;
  }

  downloadView() {
    const canvas = $('capture-canvas');
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = `${(this.path || 'view').split('/').pop().replace(/\.png$/i, '')}-view.png`;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, 'image/png');
  }
}
