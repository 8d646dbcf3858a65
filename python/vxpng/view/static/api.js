// Requests to the server. The token comes in the address of the first page
// load; the page keeps it in sessionStorage (this origin's alone, unlike a
// cookie, which every port of the host receives), takes it out of the
// address and history, and sends it in a header with every request.

const TOKEN_KEY = 'vxview-token';
const THUMBS_KEPT = 4000;

// Storage a browser refuses (some private modes) leaves the token to this
// page alone: a reload then needs the printed address again.
function stored(name, value) {
  try {
    if (value !== undefined) sessionStorage.setItem(name, value);
    return sessionStorage.getItem(name);
  } catch (error) {
    return value === undefined ? null : value;
  }
}

function takeToken() {
  const url = new URL(location.href);
  const given = url.searchParams.get('token');
  let token = null;
  if (given !== null) {
    token = stored(TOKEN_KEY, given);
    url.searchParams.delete('token');
    history.replaceState(history.state, '', `${url.pathname}${url.search}${url.hash}`);
  }
  return token || stored(TOKEN_KEY) || '';
}

const token = takeToken();

// `extra`: more request headers.
export function request(url, extra = {}) {
  return fetch(url, { headers: { ...extra, 'X-Vxview-Token': token }, credentials: 'omit' });
}

// The error of a reply that is not ok, with the server's message.
export async function failure(response) {
  const body = await response.json().catch(() => ({ error: response.statusText }));
  const error = new Error(body.error || `HTTP ${response.status}`);
  error.status = response.status;
  return error;
}

export async function getJSON(url) {
  const response = await request(url);
  if (!response.ok) throw await failure(response);
  return response.json();
}

// A file's key is opaque (its row): it goes into URLs as it is.
export function keyPath(key) {
  return encodeURIComponent(key);
}

// A capture's samples: { width, height, channels, bits, data } with data a
// Uint8Array or Uint16Array of height*width*channels samples, row by row.
export async function getSamples(key) {
  const response = await request(`/api/samples/${keyPath(key)}`);
  if (!response.ok) throw await failure(response);
  const [height, width, channels] = response.headers.get('X-Samples-Shape').split(',').map(Number);
  const bits = response.headers.get('X-Samples-Type') === 'uint16' ? 16 : 8;
  const buffer = await response.arrayBuffer();
  const data = bits === 16 ? new Uint16Array(buffer) : new Uint8Array(buffer);
  return { width, height, channels, bits, data };
}

// Thumbnails as object URLs (an <img> cannot send the header), the most
// recently asked for kept.
const thumbs = new Map();

export function thumbnail(key, map) {
  const id = `${key} ${map}`;
  let url = thumbs.get(id);
  if (url) {
    thumbs.delete(id);
  } else {
    url = request(`/api/thumb/${keyPath(key)}?map=${encodeURIComponent(map)}`).then(async (response) => {
      if (!response.ok) throw await failure(response);
      return URL.createObjectURL(await response.blob());
    });
    // A file that cannot be shown is not asked for again at every redraw;
    // a busy server (503) is.
    url.catch((error) => { if (error.status === 503) thumbs.delete(id); });
  }
  thumbs.set(id, url);
  while (thumbs.size > THUMBS_KEPT) {
    const [oldest, old] = thumbs.entries().next().value;
    thumbs.delete(oldest);
    old.then((u) => URL.revokeObjectURL(u), () => {});
  }
  return url;
}

// The thumbnail of `key` if it was asked for before (as `thumbnail`), or null.
export function knownThumbnail(key, map) {
  return thumbs.has(`${key} ${map}`) ? thumbnail(key, map) : null;
}

// Saves the reply of `url` as a file, named as its Content-Disposition says.
export async function download(url, fallbackName) {
  const response = await request(url);
  if (!response.ok) throw await failure(response);
  const disposition = response.headers.get('Content-Disposition') || '';
  const utf8 = /filename\*=UTF-8''([^;]+)/.exec(disposition);
  const plain = /filename="([^"]*)"/.exec(disposition);
  const a = document.createElement('a');
  a.href = URL.createObjectURL(await response.blob());
  a.download = utf8 ? decodeURIComponent(utf8[1]) : plain ? plain[1] : fallbackName;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}
