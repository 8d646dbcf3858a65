// Samples to a colour-mapped picture (an offscreen canvas), and the read-out text.
import { lookupTable } from './colormap.js';

// One channel (channels 1-2: the first) through the map; RGB(A) pictures as
// their colours, 16-bit scaled to 8.
export function paint(samples, mapName, low, high) {
  const { width, height, channels, bits, data } = samples;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  const image = ctx.createImageData(width, height);
  const out = new Uint32Array(image.data.buffer);
  const n = width * height;
  if (channels >= 3) {
    const shift = bits === 16 ? 8 : 0;
    for (let i = 0, j = 0; i < n; i++, j += channels) {
      out[i] = (255 << 24 | (data[j + 2] >> shift) << 16 | (data[j + 1] >> shift) << 8 | (data[j] >> shift)) >>> 0;
    }
  } else {
    const lut = lookupTable(mapName, low, high, bits === 16 ? 65536 : 256);
    if (channels === 1) {
      for (let i = 0; i < n; i++) out[i] = lut[data[i]];
    } else {
      for (let i = 0, j = 0; i < n; i++, j += channels) out[i] = lut[data[j]];
    }
  }
  ctx.putImageData(image, 0, 0);
  return canvas;
}

// "x 12  y 34  value 1234" (all channels, as imread gives them).
export function sampleText(samples, x, y) {
  const { width, channels, data } = samples;
  const at = (y * width + x) * channels;
  const values = Array.from(data.subarray(at, at + channels));
  return values.length === 1 ? String(values[0]) : `(${values.join(', ')})`;
}
