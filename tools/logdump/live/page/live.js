// The live page: one stream of server-sent events from logdump, decimated
// by the server to this page's plot width, drawn on canvases; a second
// stream at full rate for one plot when asked.
'use strict';

const PLOTS = [
  { id: 'piston', title: 'Piston position', channels: ['piston'], colors: ['#0b5cad'] },
  { id: 'power', title: 'Rectified electrical power', channels: ['electrical_power'], colors: ['#b3261e'] },
  { id: 'current', title: 'Target vs rectified current', channels: ['target_current', 'rectified_current'],
    colors: ['#8a6d00', '#2b7a0b'] },
  { id: 'accel', title: 'Acceleration', channels: ['x_accel', 'y_accel', 'z_accel'],
    colors: ['#6f42c1', '#d9480f', '#0b5cad'] },
];
const CONTROLLER_COLORS = { 1: '#4c8bd6', 2: '#3aa35b', 3: '#e08a1e' };
const CONTROLLER_NAMES = { 1: 'resistive', 2: 'gain scheduled', 3: 'latching' };
const LATCHING_COLORS = { 0: '#d0d7de', 1: '#9aa5b1', 2: '#3d4752', 3: '#a44fb6' };
const LATCHING_NAMES = { 0: 'not latching', 1: 'normal', 2: 'latched', 3: 'loiter' };

const live = {
  channels: [], index: {}, points: [], tail: null, window: 120,
  full: null,            // { plot, channels, index, points, tail } when one plot runs at full rate
  paused: false, view: null, dirty: true, health: null, healthAt: 0, connected: false, serverFull: false,
  stream: null, fullStream: null,
};
// What the tests and the benchmark read: the time each draw took and when
// each latest record was first drawn (wall clock, ms).
window.liveStats = { draws: [], drawn: [] };

const $ = (id) => document.getElementById(id);

function pointsFor(canvas) { return Math.max(50, Math.round(canvas.clientWidth || 1000)); }

function connect() {
  if (live.stream) live.stream.close();
  const width = pointsFor($('plot-piston'));
  const stream = new EventSource(`events?window=${live.window}&points=${width}`);
  live.stream = stream;
  stream.addEventListener('hello', (e) => {
    const hello = JSON.parse(e.data);
    live.channels = hello.channels;
    live.index = {};
    hello.channels.forEach((c, k) => { live.index[c.name] = k; });
    live.points = [];
    live.tail = null;
    live.connected = true;
    live.serverFull = false;
  });
  stream.addEventListener('points', (e) => {
    const frame = JSON.parse(e.data);
    for (const p of frame.points) live.points.push(p);
    live.tail = frame.tail;
    prune(live);
    live.dirty = true;
  });
  stream.addEventListener('health', (e) => {
    live.health = JSON.parse(e.data);
    live.healthAt = performance.now();
    live.connected = true;
    showHealth();
  });
  stream.addEventListener('full', () => {
    live.serverFull = true;
    stream.close();
    showBanner();
    setTimeout(connect, 10000);
  });
  stream.onerror = () => { live.connected = false; showBanner(); };
}

function connectFull(plotId) {
  if (live.fullStream) live.fullStream.close();
  live.fullStream = null;
  live.full = null;
  live.dirty = true;
  const plot = PLOTS.find((p) => p.id === plotId);
  if (!plot) return;
  const stream = new EventSource(`events?full=1&window=${Math.min(live.window, 120)}&only=${plot.channels.join(',')}`);
  live.fullStream = stream;
  stream.addEventListener('hello', (e) => {
    const hello = JSON.parse(e.data);
    const index = {};
    hello.channels.forEach((c, k) => { index[c.name] = k; });
    live.full = { plot: plotId, index, points: [], tail: null, window: hello.window };
  });
  stream.addEventListener('points', (e) => {
    if (!live.full) return;
    const frame = JSON.parse(e.data);
    for (const p of frame.points) live.full.points.push(p);
    prune(live.full);
    live.dirty = true;
  });
  stream.addEventListener('full', () => { stream.close(); $('full').value = ''; });
}

function prune(series) {
  const newest = latestOf(series);
  if (!newest) return;
  const oldest = newest[0] - (series.window || live.window) * 1.05;
  let drop = 0;
  while (drop < series.points.length && series.points[drop][0] < oldest) drop++;
  if (drop) series.points.splice(0, drop);
}

function latestOf(series) {
  if (series.tail) return series.tail;
  return series.points.length ? series.points[series.points.length - 1] : null;
}

function fixed(value, digits) { return value === null || value === undefined ? '-' : Number(value).toFixed(digits); }

function stamp(seconds) { return new Date(seconds * 1000).toISOString().replace('.000', '').slice(0, 22) + 'Z'; }

function setValue(id, text, value) {
  const el = $(id);
  el.textContent = text;
  if (value !== undefined) el.dataset.value = value;
}

function showHealth() {
  const h = live.health;
  $('source').textContent = h.source;
  setValue('h-rate', fixed(h.records_per_second, 1), h.records_per_second);
  setValue('h-since', h.any ? `${fixed(h.since_last, 2)} s ago` : '-', h.since_last);
  setValue('h-gaps', `${h.gaps} (${h.missing} records missing)`, h.gaps);
  setValue('h-pto', `${fixed(100 * h.pto_share, 1)} %`, h.pto_share);
  setValue('h-position', h.any ? `${fixed(h.latitude, 5)}°, ${fixed(h.longitude, 5)}°` : '-');
  setValue('h-position-age', h.any ? `${fixed(h.position_age, 1)} s` : '-', h.position_age);
  setValue('h-controller', h.any ? h.controller : '-', h.controller);
  setValue('h-latching', h.any ? h.latching : '-', h.latching);
  setValue('h-records', String(h.records), h.records);
  setValue('h-runs', String(h.runs), h.runs);
  setValue('h-latest', h.any ? `#${h.sequence} ${stamp(h.time)}` : '-', h.sequence);
  setValue('h-bad', h.bad_datagrams ? `${h.bad_datagrams} (last ${h.last_bad_size} bytes)` : '0', h.bad_datagrams);
  setValue('h-viewers', String(h.viewers), h.viewers);
  setValue('h-dropped', `${h.my_dropped_frames} here, ${h.dropped_frames} in all`, h.my_dropped_frames);
  showBanner();
}

function showBanner() {
  const banner = $('banner');
  const h = live.health;
  let text = '';
  let info = false;
  if (live.serverFull) {
    text = 'This logdump serves as many live views as it can: trying again every 10 s';
  } else if (!live.connected || (h && performance.now() - live.healthAt > 2000)) {
    text = 'No connection to logdump: retrying';
  } else if (h && !h.any) {
    text = 'Waiting for the first record';
    info = true;
  } else if (h && h.stopped) {
    text = `Stream stopped: no record for ${fixed(h.since_last, 0)} s` + (h.source_ended ? ' (replay finished)' : '');
  } else if (h && h.since_restart !== null && h.since_restart >= 0 && h.since_restart < 10) {
    text = `Stream restarted: run ${h.runs} began ${fixed(h.since_restart, 0)} s ago`;
    info = true;
  }
  banner.hidden = text === '';
  banner.textContent = text;
  banner.className = info ? 'info' : '';
}

// ---- drawing

function niceStep(span, count) {
  const raw = span / count;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 5, 10]) if (raw <= m * power) return m * power;
  return 10 * power;
}

function sizeCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(canvas.clientWidth * ratio), h = Math.round(canvas.clientHeight * ratio);
  if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, w: canvas.clientWidth, h: canvas.clientHeight };
}

function timeRange() {
  if (live.view) return live.view;
  const newest = latestOf(live);
  const end = newest ? newest[0] : Date.now() / 1000;
  return [end - live.window, end];
}

function timeAxis(ctx, box, range) {
  const step = niceStep(range[1] - range[0], 6);
  ctx.fillStyle = '#57606a';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'top';
  for (let t = Math.ceil(range[0] / step) * step; t <= range[1]; t += step) {
    const x = box.x + (t - range[0]) / (range[1] - range[0]) * box.w;
    ctx.fillText(new Date(t * 1000).toISOString().slice(11, step < 1 ? 21 : 19), x, box.y + box.h + 3);
    ctx.strokeStyle = '#eaeef2';
    ctx.beginPath(); ctx.moveTo(x, box.y); ctx.lineTo(x, box.y + box.h); ctx.stroke();
  }
}

function drawPlot(plot, range) {
  const canvas = $('plot-' + plot.id);
  const { ctx, w, h } = sizeCanvas(canvas);
  ctx.clearRect(0, 0, w, h);
  ctx.font = '11px sans-serif';
  const box = { x: 62, y: 16, w: w - 74, h: h - 34 };
  const fullRate = live.full && live.full.plot === plot.id;
  const series = fullRate ? live.full : live;
  const index = series.index || live.index;
  const columns = plot.channels.map((name) => index[name]).filter((k) => k !== undefined);
  const points = series.points.slice();
  if (series.tail) points.push(series.tail);
  // The value range of what is in view, envelopes included.
  let low = Infinity, high = -Infinity;
  let first = 0;
  while (first < points.length && points[first][0] < range[0]) first++;
  if (first > 0) first--;
  for (let k = first; k < points.length && (k === first || points[k - 1][0] <= range[1]); k++) {
    const p = points[k];
    for (const c of columns) {
      for (const v of [p[2][c], p[3] ? p[3][c] : null, p[4] ? p[4][c] : null]) {
        if (v !== null && v !== undefined) { low = Math.min(low, v); high = Math.max(high, v); }
      }
    }
  }
  if (!isFinite(low)) { low = -1; high = 1; }
  if (high - low < 1e-9) { low -= 0.5; high += 0.5; }
  const pad = (high - low) * 0.05;
  low -= pad; high += pad;
  const X = (t) => box.x + (t - range[0]) / (range[1] - range[0]) * box.w;
  const Y = (v) => box.y + (high - v) / (high - low) * box.h;

  timeAxis(ctx, box, range);
  const step = niceStep(high - low, 4);
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  for (let v = Math.ceil(low / step) * step; v <= high; v += step) {
    ctx.fillStyle = '#57606a';
    ctx.fillText(Number(v.toPrecision(6)).toString(), box.x - 4, Y(v));
    ctx.strokeStyle = '#eaeef2';
    ctx.beginPath(); ctx.moveTo(box.x, Y(v)); ctx.lineTo(box.x + box.w, Y(v)); ctx.stroke();
  }
  ctx.strokeStyle = '#8c959f';
  ctx.strokeRect(box.x, box.y, box.w, box.h);
  const meta = live.channels[live.index[plot.channels[0]]];
  const units = meta ? meta.units : '';
  ctx.save();
  ctx.translate(12, box.y + box.h / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textAlign = 'center';
  ctx.fillStyle = '#1b1f24';
  ctx.fillText(units ? `(${units})` : '', 0, 0);
  ctx.restore();
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  ctx.fillStyle = '#1b1f24';
  let legend = `${plot.title}${units ? ' (' + units + ')' : ''}${fullRate ? ', full rate' : ''}`;
  ctx.fillText(legend, box.x, 2);
  let lx = box.x + ctx.measureText(legend).width + 12;
  plot.channels.forEach((name, k) => {
    if (plot.channels.length < 2) return;
    const m = live.channels[live.index[name]];
    ctx.fillStyle = plot.colors[k];
    const text = m ? m.label : name;
    ctx.fillText('— ' + text, lx, 2);
    lx += ctx.measureText('— ' + text).width + 10;
  });

  ctx.save();
  ctx.beginPath(); ctx.rect(box.x, box.y, box.w, box.h); ctx.clip();
  columns.forEach((c, k) => {
    const color = plot.colors[k];
    // The envelope of each decimated point: what the line between hides.
    if (!fullRate) {
      ctx.fillStyle = color + '33';
      for (let i = first; i < points.length; i++) {
        const p = points[i];
        if (p[3] && p[3][c] !== null && p[4][c] !== null && p[4][c] > p[3][c]) {
          const x = X(p[0]);
          ctx.fillRect(x - 0.5, Y(p[4][c]), 1, Y(p[3][c]) - Y(p[4][c]));
        }
      }
    }
    ctx.strokeStyle = color;
    ctx.lineWidth = 1.3;
    ctx.beginPath();
    let pen = false;
    for (let i = first; i < points.length; i++) {
      const v = points[i][2][c];
      if (v === null) { pen = false; continue; }
      if (pen) ctx.lineTo(X(points[i][0]), Y(v)); else ctx.moveTo(X(points[i][0]), Y(v));
      pen = true;
      if (points[i][0] > range[1]) break;
    }
    ctx.stroke();
  });
  ctx.restore();
}

function drawBand(range) {
  const canvas = $('plot-state');
  const { ctx, w, h } = sizeCanvas(canvas);
  ctx.clearRect(0, 0, w, h);
  ctx.font = '11px sans-serif';
  const box = { x: 62, y: 16, w: w - 74, h: h - 34 };
  const points = live.points.slice();
  if (live.tail) points.push(live.tail);
  const X = (t) => Math.max(box.x, Math.min(box.x + box.w, box.x + (t - range[0]) / (range[1] - range[0]) * box.w));
  const c = live.index.controller, l = live.index.latching_state;
  const half = box.h / 2;
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1], b = points[i];
    if (b[0] < range[0] || a[0] > range[1]) continue;
    // Whole pixels, so neighbouring spans leave no seams.
    const x0 = Math.floor(X(a[0])), x1 = Math.ceil(X(b[0]));
    ctx.fillStyle = CONTROLLER_COLORS[b[2][c]] || '#ffffff';
    ctx.fillRect(x0, box.y, Math.max(1, x1 - x0), half - 1);
    ctx.fillStyle = LATCHING_COLORS[b[2][l]] || '#ffffff';
    ctx.fillRect(x0, box.y + half, Math.max(1, x1 - x0), half);
  }
  ctx.strokeStyle = '#8c959f';
  ctx.strokeRect(box.x, box.y, box.w, box.h);
  ctx.fillStyle = '#1b1f24';
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'right';
  ctx.fillText('controller', box.x - 4, box.y + half / 2);
  ctx.fillText('latching', box.x - 4, box.y + 1.5 * half);
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  let lx = box.x;
  const key = (color, text) => {
    ctx.fillStyle = color; ctx.fillRect(lx, 3, 10, 10);
    ctx.fillStyle = '#1b1f24'; ctx.fillText(text, lx + 13, 2);
    lx += ctx.measureText(text).width + 24;
  };
  for (const k of [1, 2, 3]) key(CONTROLLER_COLORS[k], CONTROLLER_NAMES[k]);
  lx += 10;
  for (const k of [0, 1, 2, 3]) key(LATCHING_COLORS[k], LATCHING_NAMES[k]);
  timeAxis(ctx, box, range);
}

function draw() {
  requestAnimationFrame(draw);
  if (!live.dirty || live.paused) return;
  live.dirty = false;
  const start = performance.now();
  const range = timeRange();
  for (const plot of PLOTS) drawPlot(plot, range);
  drawBand(range);
  const newest = latestOf(live);
  if (newest && !live.view) {
    const body = document.body;
    if (body.dataset.latestSequence !== String(newest[1])) {
      body.dataset.latestSequence = String(newest[1]);
      body.dataset.latestTime = newest[0].toFixed(6);
      const stats = window.liveStats.drawn;
      stats.push([newest[1], performance.timeOrigin + performance.now()]);
      if (stats.length > 20000) stats.splice(0, 10000);
    }
  }
  const took = performance.now() - start;
  const draws = window.liveStats.draws;
  draws.push(took);
  if (draws.length > 20000) draws.splice(0, 10000);
}

// ---- pause, zoom, live

function setPaused(paused) {
  live.paused = paused;
  $('pause').textContent = paused ? 'Resume' : 'Pause';
  live.dirty = true;
}

function zoom(event) {
  event.preventDefault();
  const canvas = event.currentTarget;
  const range = timeRange();
  const box = { x: 62, w: canvas.clientWidth - 74 };
  const at = range[0] + Math.max(0, Math.min(1, (event.offsetX - box.x) / box.w)) * (range[1] - range[0]);
  const factor = event.deltaY < 0 ? 0.8 : 1.25;
  const span = Math.max(0.5, Math.min(live.window, (range[1] - range[0]) * factor));
  const left = at - (at - range[0]) * span / (range[1] - range[0]);
  live.view = [left, left + span];
  live.paused = false;
  live.dirty = true;
  $('pause').textContent = 'Resume';
}

let dragFrom = null;
function pan(event) {
  if (!live.view || dragFrom === null) return;
  const canvas = event.currentTarget;
  const perPixel = (live.view[1] - live.view[0]) / (canvas.clientWidth - 74);
  const shift = (dragFrom - event.clientX) * perPixel;
  dragFrom = event.clientX;
  live.view = [live.view[0] + shift, live.view[1] + shift];
  live.dirty = true;
}

function backToLive() {
  live.view = null;
  setPaused(false);
}

window.addEventListener('DOMContentLoaded', () => {
  $('window').addEventListener('change', (e) => {
    live.window = Number(e.target.value);
    backToLive();
    connect();
    connectFull($('full').value);
  });
  $('full').addEventListener('change', (e) => connectFull(e.target.value));
  $('pause').addEventListener('click', () => {
    if (live.view) { backToLive(); return; }
    // Pausing freezes the picture; the data keeps coming in.
    if (!live.paused) { live.view = timeRange(); live.dirty = true; live.paused = false; $('pause').textContent = 'Resume'; }
  });
  $('live').addEventListener('click', backToLive);
  for (const canvas of document.querySelectorAll('#plots canvas')) {
    canvas.addEventListener('wheel', zoom, { passive: false });
    canvas.addEventListener('mousedown', (e) => { dragFrom = e.clientX; });
    canvas.addEventListener('mousemove', pan);
  }
  window.addEventListener('mouseup', () => { dragFrom = null; });
  window.addEventListener('resize', () => { live.dirty = true; });
  // The banner also notices a server that went silent.
  setInterval(showBanner, 500);
  connect();
  requestAnimationFrame(draw);
});
