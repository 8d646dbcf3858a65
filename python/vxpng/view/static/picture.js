// A picture on a canvas: zoom with the wheel about the cursor, pan by
// dragging, pixels drawn as crisp squares, and the sample under the cursor.
import { timed } from './metrics.js';

const MAX_SCALE = 128;

export class PictureView {
  // onHover(x, y) is called with the sample coordinates under the cursor
  // (or null when it leaves the picture).
  constructor(canvas, onHover) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.onHover = onHover;
    this.image = null;
    this.scale = 1;
    this.ox = 0;
    this.oy = 0;
    this.drag = null;
    canvas.addEventListener('wheel', timed((e) => this.wheel(e)), { passive: false });
    canvas.addEventListener('pointerdown', (e) => this.down(e));
    canvas.addEventListener('pointermove', timed((e) => this.move(e)));
    canvas.addEventListener('pointerup', (e) => this.up(e));
    canvas.addEventListener('pointerleave', () => { this.onHover(null); });
    new ResizeObserver(() => this.resize()).observe(canvas.parentElement);
  }

  // Device pixels per CSS pixel.
  get ratio() { return window.devicePixelRatio || 1; }

  resize() {
    const box = this.canvas.parentElement.getBoundingClientRect();
    const w = Math.max(1, Math.round(box.width * this.ratio));
    const h = Math.max(1, Math.round(box.height * this.ratio));
    if (w === this.canvas.width && h === this.canvas.height) return;
    const fitted = this.fitted;
    this.canvas.width = w;
    this.canvas.height = h;
    if (fitted) this.fit(); else this.draw();
  }

  // image: a canvas (or ImageBitmap) with the colour-mapped picture.
  setImage(image, keepView) {
    const same = this.image && image && this.image.width === image.width &&
      this.image.height === image.height;
    this.image = image;
    if (keepView && same) this.draw(); else this.fit();
  }

  fit() {
    this.resize();
    if (!this.image) return this.draw();
    const { width, height } = this.canvas;
    this.scale = Math.min(width / this.image.width, height / this.image.height, MAX_SCALE);
    this.ox = Math.round((width - this.image.width * this.scale) / 2);
    this.oy = Math.round((height - this.image.height * this.scale) / 2);
    this.fitted = true;
    this.draw();
  }

  draw() {
    const { ctx, canvas } = this;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    if (this.image) {
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(this.image, this.ox, this.oy, this.image.width * this.scale,
        this.image.height * this.scale);
    }
    // The transform, for tests and tools: device pixels of the picture's origin and per sample.
    canvas.dataset.scale = this.scale;
    canvas.dataset.ox = this.ox;
    canvas.dataset.oy = this.oy;
  }

  point(e) {
    const rect = this.canvas.getBoundingClientRect();
    return [(e.clientX - rect.left) * this.ratio, (e.clientY - rect.top) * this.ratio];
  }

  sampleAt(px, py) {
    if (!this.image) return null;
    const x = Math.floor((px - this.ox) / this.scale);
    const y = Math.floor((py - this.oy) / this.scale);
    if (x < 0 || y < 0 || x >= this.image.width || y >= this.image.height) return null;
    return [x, y];
  }

  wheel(e) {
    e.preventDefault();
    if (!this.image) return;
    const [px, py] = this.point(e);
    const factor = Math.pow(1.0015, -e.deltaY);
    const minScale = Math.min(1, Math.min(this.canvas.width / this.image.width,
      this.canvas.height / this.image.height) / 2);
    const scale = Math.min(MAX_SCALE, Math.max(minScale, this.scale * factor));
    this.ox = px - (px - this.ox) * (scale / this.scale);
    this.oy = py - (py - this.oy) * (scale / this.scale);
    this.scale = scale;
    this.fitted = false;
    this.draw();
    this.hover(px, py);
  }

  down(e) {
    if (e.button !== 0) return;
    this.drag = { x: e.clientX, y: e.clientY, ox: this.ox, oy: this.oy };
    this.canvas.setPointerCapture(e.pointerId);
    this.canvas.classList.add('dragging');
  }

  move(e) {
    const [px, py] = this.point(e);
    if (this.drag) {
      this.ox = this.drag.ox + (e.clientX - this.drag.x) * this.ratio;
      this.oy = this.drag.oy + (e.clientY - this.drag.y) * this.ratio;
      this.fitted = false;
      this.draw();
    }
    this.hover(px, py);
  }

  up(e) {
    this.drag = null;
    if (this.canvas.hasPointerCapture(e.pointerId)) this.canvas.releasePointerCapture(e.pointerId);
    this.canvas.classList.remove('dragging');
  }

  hover(px, py) {
    const at = this.sampleAt(px, py);
    this.onHover(at);
  }
}
