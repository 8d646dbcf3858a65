// The histogram of a channel's samples over its non-zero extent, counts on a
// log scale, the chosen range marked.

export function drawHistogram(canvas, counts, low, high) {
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth * ratio, h = canvas.clientHeight * ratio;
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, w, h);
  let min = -1, max = -1;
  for (let v = 1; v < counts.length; v++) {
    if (counts[v]) { if (min < 0) min = v; max = v; }
  }
  if (min < 0) return { min: 0, max: 0 };
  const bins = Math.min(w, max - min + 1);
  const per = (max - min + 1) / bins;
  const sums = new Float64Array(bins);
  for (let v = min; v <= max; v++) sums[Math.min(bins - 1, Math.floor((v - min) / per))] += counts[v];
  let top = 0;
  for (const s of sums) top = Math.max(top, Math.log1p(s));
  const pad = 14 * ratio;
  const xOf = (v) => ((v - min) / (max - min + 1)) * w;
  ctx.fillStyle = '#eef1f5';
  ctx.fillRect(0, 0, w, h - pad);
  ctx.fillStyle = '#5f6b7a';
  const barW = w / bins;
  for (let b = 0; b < bins; b++) {
    const bh = (Math.log1p(sums[b]) / top) * (h - pad - 2);
    ctx.fillRect(b * barW, h - pad - bh, Math.max(1, barW), bh);
  }
  ctx.fillStyle = 'rgba(31, 111, 235, 0.12)';
  ctx.fillRect(xOf(low), 0, Math.max(1, xOf(high + 1) - xOf(low)), h - pad);
  ctx.fillStyle = '#1f6feb';
  ctx.fillRect(Math.round(xOf(low)), 0, ratio * 2, h - pad);
  ctx.fillRect(Math.round(xOf(high + 1)) - 2 * ratio, 0, ratio * 2, h - pad);
  ctx.fillStyle = '#1d232b';
  ctx.font = `${11 * ratio}px system-ui, sans-serif`;
  ctx.textBaseline = 'bottom';
  ctx.textAlign = 'left';
  ctx.fillText(String(min), 0, h);
  ctx.textAlign = 'right';
  ctx.fillText(String(max), w, h);
  return { min, max };
}
