// Colour maps, the automatic range and sample-to-colour lookup tables: the
// same tables and rule as the server's and the notebook's.

let maps = null;
let noData = [255, 0, 255];

export async function loadMaps(getJSON) {
  const body = await getJSON('/api/colormaps');
  maps = body.maps;
  noData = body.no_data;
}

export function mapNames() { return Object.keys(maps).filter((n) => n !== 'diverging'); }
export function mapColor(name, index) { return maps[name][index]; }
export function noDataColor() { return noData; }

function pack(r, g, b) { return (255 << 24 | b << 16 | g << 8 | r) >>> 0; }

// The colour index of value v for [low, high], the same double arithmetic
// as render.color_index.
export function colorIndex(v, low, high) {
  let i;
  if (high > low) i = Math.floor((v - low) * 255 / (high - low) + 0.5);
  else i = v >= high ? 255 : 0;
  return i < 0 ? 0 : i > 255 ? 255 : i;
}

// Packed RGBA (little-endian ImageData words) for every value 0..size-1;
// 0 is no data.
export function lookupTable(name, low, high, size) {
  const table = maps[name];
  const lut = new Uint32Array(size);
  for (let v = 0; v < size; v++) {
    const c = table[colorIndex(v, low, high)];
    lut[v] = pack(c[0], c[1], c[2]);
  }
  lut[0] = pack(noData[0], noData[1], noData[2]);
  return lut;
}

export function packed(c) { return pack(c[0], c[1], c[2]); }

// Counts of each value of channel `channel` of interleaved samples.
export function histogram(samples) {
  const { data, channels, bits } = samples;
  const counts = new Uint32Array(bits === 16 ? 65536 : 256);
  for (let i = 0; i < data.length; i += channels) counts[data[i]]++;
  return counts;
}

// The first values whose cumulative count of non-zero samples reaches 1% and
// 99% of them; [0, 0] when all are zero (render.auto_range).
export function autoRange(counts) {
  let total = 0;
  for (let v = 1; v < counts.length; v++) total += counts[v];
  if (total === 0) return [0, 0];
  const lowAt = 0.01 * total, highAt = 0.99 * total;
  let sum = 0, low = -1, high = -1;
  for (let v = 1; v < counts.length; v++) {
    sum += counts[v];
    if (low < 0 && sum >= lowAt) low = v;
    if (sum >= highAt) { high = v; break; }
  }
  return [low, high];
}
