// A numeric record member across the set: against the row order or another
// member; a click on a point opens its capture.
import { getJSON } from './api.js';
import { $, option } from './dom.js';

const PAD = { left: 70, right: 20, top: 16, bottom: 40 };

function ticks(min, max, count) {
  if (min === max) return [min];
  const step0 = (max - min) / count;
  const mag = Math.pow(10, Math.floor(Math.log10(step0)));
  const step = [1, 2, 5, 10].map((m) => m * mag).find((s) => s >= step0);
  const out = [];
  for (let v = Math.ceil(min / step) * step; v <= max + step * 1e-9; v += step) out.push(Number(v.toPrecision(12)));
  return out;
}

export class PlotView {
  constructor(set, recordColumns, onPick) {
    this.set = set;
    this.onPick = onPick;
    this.canvas = $('plot-canvas');
    this.points = [];
    this.cache = {};
    const numeric = recordColumns.filter((c) => c.kind !== 'text');
    for (const select of [$('plot-y'), $('plot-x')]) {
      for (const c of numeric) {
        select.append(option(c.name));
      }
    }
    $('plot-y').addEventListener('change', () => this.show());
    $('plot-x').addEventListener('change', () => this.show());
    this.canvas.addEventListener('pointermove', (e) => this.hover(e));
    this.canvas.addEventListener('click', (e) => {
      const p = this.nearest(e);
      if (p) this.onPick(p.row);
    });
    new ResizeObserver(() => this.draw()).observe(this.canvas.parentElement);
  }

  async column(name) {
    if (!this.cache[name]) this.cache[name] = getJSON(`/api/column?name=${encodeURIComponent(name)}`);
    return this.cache[name];
  }

  async show() {
    const yName = $('plot-y').value, xName = $('plot-x').value;
    if (!yName) { $('plot-note').textContent = 'the set has no numeric record member'; return; }
    const y = await this.column(yName);
    const x = xName ? await this.column(xName) : null;
    this.points = [];
    for (let row = 0; row < this.set.count; row++) {
      const vy = y.values[row], vx = x ? x.values[row] : row;
      if (vy !== null && vx !== null) this.points.push({ row, x: vx, y: vy });
    }
    this.labels = [xName || 'row', yName];
    $('plot-note').textContent = `${this.points.length} of ${this.set.count} files have ${xName ? 'both members' : 'this member'}`;
    this.draw();
  }

  draw() {
    const ratio = window.devicePixelRatio || 1;
    const box = this.canvas.parentElement.getBoundingClientRect();
    const w = this.canvas.width = Math.round(box.width * ratio);
    const h = this.canvas.height = Math.round(box.height * ratio);
    const ctx = this.canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const cw = w / ratio, chh = h / ratio;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, cw, chh);
    if (!this.points.length) return;
    let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
    for (const p of this.points) {
      x0 = Math.min(x0, p.x); x1 = Math.max(x1, p.x); y0 = Math.min(y0, p.y); y1 = Math.max(y1, p.y);
    }
    if (x0 === x1) { x0 -= 1; x1 += 1; }
    if (y0 === y1) { y0 -= 1; y1 += 1; }
    const sx = (v) => PAD.left + (v - x0) / (x1 - x0) * (cw - PAD.left - PAD.right);
    const sy = (v) => chh - PAD.bottom - (v - y0) / (y1 - y0) * (chh - PAD.top - PAD.bottom);
    ctx.strokeStyle = '#d9dee5';
    ctx.fillStyle = '#5f6b7a';
    ctx.font = '11px system-ui, sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (const t of ticks(x0, x1, 8)) {
      ctx.beginPath(); ctx.moveTo(sx(t), PAD.top); ctx.lineTo(sx(t), chh - PAD.bottom); ctx.stroke();
      ctx.fillText(String(t), sx(t), chh - PAD.bottom + 4);
    }
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    for (const t of ticks(y0, y1, 6)) {
      ctx.beginPath(); ctx.moveTo(PAD.left, sy(t)); ctx.lineTo(cw - PAD.right, sy(t)); ctx.stroke();
      ctx.fillText(String(t), PAD.left - 6, sy(t));
    }
    ctx.fillStyle = '#1d232b';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'bottom';
    ctx.fillText(this.labels[0], PAD.left + (cw - PAD.left - PAD.right) / 2, chh - 2);
    ctx.save();
    ctx.translate(12, PAD.top + (chh - PAD.top - PAD.bottom) / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textBaseline = 'top';
    ctx.fillText(this.labels[1], 0, -8);
    ctx.restore();
    ctx.fillStyle = 'rgba(31, 111, 235, 0.75)';
    for (const p of this.points) {
      p.px = sx(p.x); p.py = sy(p.y);
      ctx.beginPath(); ctx.arc(p.px, p.py, 3.5, 0, 2 * Math.PI); ctx.fill();
    }
  }

  nearest(e) {
    const rect = this.canvas.getBoundingClientRect();
    const mx = e.clientX - rect.left, my = e.clientY - rect.top;
    let best = null, bestD = 64;
    for (const p of this.points) {
      const d = (p.px - mx) ** 2 + (p.py - my) ** 2;
      if (d < bestD) { best = p; bestD = d; }
    }
    return best;
  }

  hover(e) {
    const p = this.nearest(e);
    this.canvas.style.cursor = p ? 'pointer' : 'default';
    $('plot-readout').textContent = p
      ? `${this.set.columns.path[p.row]}  ${this.labels[0]} ${p.x}  ${this.labels[1]} ${p.y}  (click to open)`
      : ' ';
  }
}
