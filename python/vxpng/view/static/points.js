// The 3D view: a depth capture's points, as the server's camera code gives
// them (float32 x y z in metres, the camera's frame), coloured by depth
// through the page's colour map, drawn by the vendored three.js; the wheel
// zooms, dragging orbits, the right button (or shift) pans. While the view
// moves, a share of the points is drawn, so that a software renderer keeps
// up; all of them as soon as it stops. Where the browser has no WebGL 2 the
// panel says so and the rest of the page works on.
import { failure, keyPath, request } from './api.js';
import { $, option } from './dom.js';
import { autoRange, lookupTable } from './colormap.js';
import { mark } from './metrics.js';

// The canvas boxes' background, #2a2f36, as the bytes written out.
const BACKGROUND = [0x2a, 0x2f, 0x36];
const MAX_BUDGET = 1 << 24;
const MAX_CALIBRATION = 32 << 10;
// While the view moves, at most this many points are drawn (an even share
// of them); all of them once it has been still for SETTLE_MS.
const MOVING_POINTS = 250000;
const SETTLE_MS = 150;
const number = (n) => n.toLocaleString('en-US');

// WebGL 2 (three.js needs it) on a scratch canvas: the context is not kept.
function hasWebGL2() {
  try {
    return !!document.createElement('canvas').getContext('webgl2');
  } catch (error) {
    return false;
  }
}

export class PointsView {
  constructor(set, showMessage) {
    this.set = set;
    this.showMessage = showMessage;
    this.canvas = $('points-canvas');
    this.note = $('points-note');
    this.count = $('points-count');
    this.key = null;
    this.loading = 0;
    this.three = null;
    this.filled = false;
    this.webgl = hasWebGL2();
    if (!this.webgl) {
      this.say('3D needs WebGL 2, which this browser does not offer here (switched off, or no ' +
        'graphics driver it accepts). The other views work without it.');
    }
    $('points-colormap').value = $('colormap').value;
    // One colour map for the page: the capture view's select and this one
    // follow each other (the capture view's change event recolours both).
    $('points-colormap').addEventListener('change', () => {
      $('colormap').value = $('points-colormap').value;
      $('colormap').dispatchEvent(new Event('change'));
    });
    $('colormap').addEventListener('change', () => {
      $('points-colormap').value = $('colormap').value;
      this.recolour();
    });
    for (const id of ['points-sensor', 'points-scale', 'points-budget']) {
      $(id).addEventListener('change', () => this.reload());
    }
    $('points-camera').addEventListener('change', () => {
      if ($('points-camera').value === 'file') $('points-file').click(); else this.reload();
    });
    $('points-file').addEventListener('change', () => this.takeFile());
    $('points-file').addEventListener('cancel', () => {
      $('points-camera').value = this.calibration ? 'calibration' : '';
    });
    $('points-scale-reset').addEventListener('click', () => {
      $('points-scale').value = '';
      this.reload();
    });
    $('points-reset').addEventListener('click', () => this.sensorView());
  }

  say(text) {
    const box = $('points-message');
    box.textContent = text;
    box.hidden = !text;
  }

  // A calibration file from this computer (OpenCV FileStorage or ROS
  // camera_info): sent with each request, in a header, for the server to read.
  async takeFile() {
    const file = $('points-file').files[0];
    $('points-file').value = '';
    const select = $('points-camera');
    if (!file) { select.value = this.calibration ? 'calibration' : ''; return; }
    if (file.size > MAX_CALIBRATION) {
      this.showMessage(`${file.name}: ${number(file.size)} bytes; a calibration file is at ` +
        `most ${number(MAX_CALIBRATION)}`);
      select.value = this.calibration ? 'calibration' : '';
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    let binary = '';
    for (const b of bytes) binary += String.fromCharCode(b);
    this.calibration = { name: file.name, data: btoa(binary) };
    let chosen = select.querySelector('option[value="calibration"]');
    if (!chosen) {
      chosen = option('calibration', '');
      select.querySelector('option[value="file"]').after(chosen);
    }
    chosen.textContent = `file: ${file.name}`;
    select.value = 'calibration';
    this.reload();
  }

  // The served captures with records, as cameras for a plain depth map.
  fillCameras() {
    if (this.filled) return;
    this.filled = true;
    const c = this.set.columns;
    const options = document.createDocumentFragment();
    for (let row = 0; row < this.set.count; row++) {
      if (c.key[row] && c.status[row] === 'ok') options.append(option(c.key[row], c.path[row]));
    }
    $('points-camera').append(options);
  }

  // Shows the points of the capture `key` (its path `path`).
  show(key, path) {
    this.fillCameras();
    $('points-title').textContent = path;
    $('points-title').title = path;
    if (key === this.key) return;
    this.key = key;
    this.path = path;
    this.reload();
  }

  query() {
    const params = new URLSearchParams({ sensor: $('points-sensor').value });
    const camera = $('points-camera').value;
    if (camera === 'calibration') params.set('calibration', this.calibration.name);
    else if (camera) params.set('camera', camera);
    const step = $('points-scale').value;
    if (step !== '') params.set('depth_scale', String(Number(step) / 1000));
    params.set('budget', $('points-budget').value || '1000000');
    return params;
  }

  headers() {
    const sent = $('points-camera').value === 'calibration' && this.calibration;
    return sent ? { 'X-Vxview-Calibration': this.calibration.data } : {};
  }

  valid() {
    const step = $('points-scale').value;
    if (step !== '' && !(Number(step) > 0 && Number.isFinite(Number(step)))) {
      return 'the depth step is a positive number of millimetres per stored unit';
    }
    const budget = Number($('points-budget').value);
    if (!Number.isInteger(budget) || budget < 1 || budget > MAX_BUDGET) {
      return `the budget is a whole number of points from 1 to ${number(MAX_BUDGET)}`;
    }
    return null;
  }

  async reload() {
    if (!this.key || !this.webgl) return;
    const invalid = this.valid();
    if (invalid) { this.showMessage(invalid); return; }
    const ticket = ++this.loading;
    const started = performance.now();
    this.count.textContent = 'loading…';
    try {
      const [response, three] = await Promise.all([
        request(`/api/points/${keyPath(this.key)}?${this.query()}`, this.headers()),
        this.loadThree()]);
      if (!response.ok) throw await failure(response);
      const info = JSON.parse(response.headers.get('X-Points-Info'));
      const xyz = new Float32Array(await response.arrayBuffer());
      if (ticket !== this.loading) return;
      const steps = { fetched: performance.now() - started };
      this.info = info;
      this.xyz = xyz;
      this.say('');
      this.draw(three, xyz, info);
      steps.drawn = performance.now() - started;
      this.describe(info);
      requestAnimationFrame(() => {
        // A pixel read back waits until the drawing is done.
        const gl = this.gl.renderer.getContext();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        mark('pointsShown');
        window.vxviewMetrics.pointsSteps = steps;
        window.vxviewMetrics.pointsMs = performance.now() - started;
      });
    } catch (error) {
      if (ticket !== this.loading) return;
      this.clear();
      this.xyz = this.info = this.colours = null;
      this.count.textContent = '';
      this.note.textContent = '';
      $('points-scale-note').textContent = '';
      this.say(`No points: ${error.message}`);
    }
  }

  describe(info) {
    const thinned = info.count < info.measured;
    this.count.textContent = `${number(info.count)} points` +
      (thinned ? ` of ${number(info.measured)} with depth (evenly thinned to the budget)` :
        ' (every pixel with depth)') + ` · ${number(info.pixels)} pixels`;
    this.count.dataset.count = info.count;
    const mm = info.depth_scale * 1000;
    if ($('points-scale').value === '') $('points-scale').placeholder = String(mm);
    this.note.textContent = `camera ${info.camera} (${info.sensor === 'ir' ? 'IR' : 'ToF'}, ` +
      `${info.width}×${info.height}, from ${info.camera_from})`;
    const scaleNote = $('points-scale-note');
    scaleNote.textContent = `depth step ${mm} mm per stored unit: ${info.depth_scale_from}`;
    scaleNote.classList.toggle('assumed', info.depth_scale_assumed);
  }

  async loadThree() {
    if (!this.three) {
      this.three = Promise.all([import('./vendor/three/three.module.js'),
        import('./vendor/three/OrbitControls.js')]).then(([THREE, controls]) =>
        this.setUp(THREE, controls.OrbitControls));
    }
    return this.three;
  }

  setUp(THREE, OrbitControls) {
    const renderer = new THREE.WebGLRenderer({ canvas: this.canvas, antialias: false,
      preserveDrawingBuffer: true });
    // The map's colours as they are, as in the picture: no conversion to sRGB.
    renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
    renderer.setClearColor(new THREE.Color().setRGB(...BACKGROUND.map((c) => c / 255),
      THREE.LinearSRGBColorSpace));
    renderer.setPixelRatio(window.devicePixelRatio || 1);
    const scene = new THREE.Scene();
    // The camera's frame has y down and z forward; three.js looks down -z
    // with y up: half a turn about x shows the points as the sensor saw them.
    const cloud = new THREE.Group();
    cloud.rotation.x = Math.PI;
    scene.add(cloud);
    const camera = new THREE.PerspectiveCamera(50, 1, 0.001, 1000);
    const controls = new OrbitControls(camera, this.canvas);
    controls.screenSpacePanning = true;
    // One material for every capture, its program compiled now, while the
    // first points are on their way.
    const material = new THREE.PointsMaterial({ size: 2, sizeAttenuation: false,
      vertexColors: true });
    const sample = new THREE.BufferGeometry();
    sample.setAttribute('position', new THREE.BufferAttribute(new Float32Array(3), 3));
    sample.setAttribute('color', new THREE.BufferAttribute(new Uint8Array(3), 3, true));
    const warm = new THREE.Points(sample, material);
    cloud.add(warm);
    renderer.compile(scene, camera);
    cloud.remove(warm);
    sample.dispose();
    const three = { THREE, renderer, scene, cloud, camera, controls, material, points: null,
      moving: null };
    controls.addEventListener('change', () => this.render());
    controls.addEventListener('start', () => this.moving(true));
    controls.addEventListener('end', () => this.moving(false));
    new ResizeObserver(() => this.resize()).observe(this.canvas.parentElement);
    this.gl = three;
    return three;
  }

  // The drawing buffer to the box's size; drawn again unless `draw` is false.
  resize(draw = true) {
    const t = this.gl;
    if (!t) return;
    const box = this.canvas.parentElement.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) return;
    t.renderer.setSize(box.width, box.height, false);
    t.camera.aspect = box.width / box.height;
    t.camera.updateProjectionMatrix();
    if (draw) this.render();
  }

  render() {
    const t = this.gl;
    if (!t) return;
    t.renderer.render(t.scene, t.camera);
    // The points in this drawing, for tests and tools.
    const shown = [t.points, t.moving].find((p) => p && p.visible);
    this.canvas.dataset.drawn = shown ? String(shown.geometry.index ?
      shown.geometry.index.count : shown.geometry.attributes.position.count) : '0';
  }

  // The share of the points while the view moves (`on`); all of them again
  // SETTLE_MS after it stopped.
  moving(on) {
    const t = this.gl;
    clearTimeout(this.settle);
    if (!t.moving) return;
    if (on) {
      this.allPoints(false);
    } else {
      this.settle = setTimeout(() => { this.allPoints(true); this.render(); }, SETTLE_MS);
    }
  }

  allPoints(all) {
    const t = this.gl;
    if (!t.moving) return;
    t.points.visible = all;
    t.moving.visible = !all;
  }

  clear() {
    const t = this.gl;
    if (!t || !t.points) return;
    clearTimeout(this.settle);
    for (const p of [t.points, t.moving]) {
      if (!p) continue;
      t.cloud.remove(p);
      p.geometry.dispose();
    }
    t.points = t.moving = null;
    this.render();
  }

  draw(three, xyz, info) {
    const { THREE } = three;
    this.clear();
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(xyz, 3));
    this.colours = new Uint8Array(xyz.length);
    geometry.setAttribute('color', new THREE.BufferAttribute(this.colours, 3, true));
    three.points = new THREE.Points(geometry, three.material);
    three.cloud.add(three.points);
    const n = xyz.length / 3;
    if (n > MOVING_POINTS) {
      // Every step-th point, on the same buffers.
      const step = Math.ceil(n / MOVING_POINTS);
      const index = new Uint32Array(Math.ceil(n / step));
      for (let i = 0; i < index.length; i++) index[i] = i * step;
      const share = new THREE.BufferGeometry();
      share.setAttribute('position', geometry.attributes.position);
      share.setAttribute('color', geometry.attributes.color);
      share.setIndex(new THREE.BufferAttribute(index, 1));
      three.moving = new THREE.Points(share, three.material);
      three.moving.visible = false;
      three.cloud.add(three.moving);
    }
    this.fillColours();
    const fresh = this.shownCamera !== `${this.key} ${info.camera}`;
    this.shownCamera = `${this.key} ${info.camera}`;
    this.resize(false);
    if (fresh) this.sensorView(); else this.render();
  }

  // Stored depth units of each point (z over the step), their automatic
  // range as the picture's, and each point's colour through the map.
  fillColours() {
    const { xyz, info, colours } = this;
    if (!xyz || !colours) return;
    const n = xyz.length / 3;
    const scale = info.depth_scale;
    const units = new Uint32Array(n);
    const counts = new Uint32Array(65536);
    for (let i = 0; i < n; i++) {
      const d = Math.min(65535, Math.round(xyz[3 * i + 2] / scale));
      units[i] = d;
      counts[d]++;
    }
    const [low, high] = autoRange(counts);
    this.range = [low, high];
    this.middle = this.median(counts, n) * scale;
    const lut = lookupTable($('points-colormap').value, low, high, 65536);
    for (let i = 0; i < n; i++) {
      const c = lut[units[i]];
      colours[3 * i] = c & 255;
      colours[3 * i + 1] = (c >>> 8) & 255;
      colours[3 * i + 2] = (c >>> 16) & 255;
    }
    if (this.gl && this.gl.points) this.gl.points.geometry.attributes.color.needsUpdate = true;
  }

  median(counts, n) {
    let sum = 0;
    for (let v = 0; v < counts.length; v++) {
      sum += counts[v];
      if (sum * 2 >= n) return v;
    }
    return 0;
  }

  recolour() {
    if (!this.xyz) return;
    this.fillColours();
    this.render();
  }

  // The view from the sensor: at its centre, its vertical angle of view,
  // turning about the median depth straight ahead.
  sensorView() {
    const t = this.gl;
    if (!t || !this.info) return;
    const { info } = this;
    t.camera.fov = 2 * Math.atan(info.height / 2 / info.fy) * 180 / Math.PI;
    const depth = this.middle > 0 ? this.middle : 1;
    t.camera.near = depth / 1000;
    t.camera.far = depth * 1000;
    t.camera.position.set(0, 0, 0);
    t.camera.up.set(0, 1, 0);
    t.controls.target.set(0, 0, -depth);
    t.camera.lookAt(0, 0, -depth);
    t.camera.updateProjectionMatrix();
    clearTimeout(this.settle);
    this.allPoints(true);
    // update() draws when it moved the camera ('change').
    if (!t.controls.update()) this.render();
  }
}
