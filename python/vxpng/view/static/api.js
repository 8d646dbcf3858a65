// Requests to the server; the token travels as a cookie set by the first page load.

export async function getJSON(url) {
  const response = await fetch(url, { credentials: 'same-origin' });
  const body = await response.json().catch(() => ({ error: response.statusText }));
  if (!response.ok) throw new Error(body.error || `HTTP ${response.status}`);
  return body;
}

export function keyPath(key) {
  return key.split('/').map(encodeURIComponent).join('/');
}

// A capture's samples: { width, height, channels, bits, data } with data a
// Uint8Array or Uint16Array of height*width*channels samples, row by row.
export async function getSamples(key) {
  const response = await fetch(`/api/samples/${keyPath(key)}`, { credentials: 'same-origin' });
  if (!response.ok) {
    const body = await response.json().catch(() => ({ error: response.statusText }));
    throw new Error(body.error || `HTTP ${response.status}`);
  }
  const [height, width, channels] = response.headers.get('X-Samples-Shape').split(',').map(Number);
  const bits = response.headers.get('X-Samples-Type') === 'uint16' ? 16 : 8;
  const buffer = await response.arrayBuffer();
  const data = bits === 16 ? new Uint16Array(buffer) : new Uint8Array(buffer);
  return { width, height, channels, bits, data };
}
