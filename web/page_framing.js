// SPDX-License-Identifier: MIT
// Framing the picture by hand: the corvane-fit command that makes the same
// picture, the quick rendering while it moves, and the pointer, wheel and
// keys that move and zoom it.
//
// One part of the page's script: web/assemble.py joins page.js,
// page_text.js, page_results.js and page_framing.js, in that order, into
// one function body, so that they share the page's state.

function roundedFraming() {
  return { zoom: Number(framing.zoom.toFixed(2)), x: Number(framing.x.toFixed(3)),
    y: Number(framing.y.toFixed(3)) };
}

// A word for a POSIX shell: as it is when it holds only safe characters,
// else in single quotes; one that starts with '-' is given as ./-name.
function shellWord(word) {
  const w = word.startsWith('-') ? './' + word : word;
  if (/^[A-Za-z0-9_@%+=:,.\/-]+$/.test(w)) return w;
  return "'" + w.replace(/'/g, "'\\''") + "'";
}

function fittedName(name) {
  return baseName(name) + '-fitted.bmp';
}

// The corvane-fit command that makes the fitted BMP that the page makes.
function commandLine() {
  const o = options();
  const words = ['corvane-fit'];
  if (o.placement !== 'cover') words.push('--fit=' + o.placement);
  if (o.background.toLowerCase() !== '#000000') words.push('--background=' + o.background);
  if (o.maxColors) words.push('--colors=' + o.maxColors);
  const zoom = framing.zoom.toFixed(2);
  if (zoom !== '1.00') words.push('--zoom=' + zoom);
  const position = framing.x.toFixed(3) + ',' + framing.y.toFixed(3);
  if (position !== '0.500,0.500') words.push('--position=' + position);
  words.push(shellWord(pictureName), shellWord(fittedName(pictureName)));
  return words.join(' ');
}

function showCommand() {
  $('command').textContent = havePicture && pictureName ? commandLine() : '';
}

// The placed picture's place on the screen for the framing, in screen
// pixels (left, top, width, height); null before the first result.
function frameNow() {
  if (!base) return null;
  const width = base.width * framing.zoom, height = base.height * framing.zoom;
  return { left: (SCREEN_W - width) * framing.x, top: (SCREEN_H - height) * framing.y,
    width, height };
}

// The device's level nearest each 8-bit value for a field of `bits` (5 or
// 6): a field k shows as (k << 3) | (k >> 2) or (k << 2) | (k >> 4), and a
// value equally near two levels takes the smaller, as in the programs.
function nearestLevels(bits) {
  const max = (1 << bits) - 1;
  const level = (k) => bits === 5 ? k << 3 | k >> 2 : k << 2 | k >> 4;
  const table = new Uint8Array(256);
  let k = 0;
  for (let v = 0; v < 256; ++v) {
    while (k < max && Math.abs(level(k + 1) - v) < Math.abs(level(k) - v)) ++k;
    table[v] = level(k);
  }
  return table;
}
const NEAREST_LEVEL5 = nearestLevels(5);
const NEAREST_LEVEL6 = nearestLevels(6);

// While the picture is moved, the view follows at once, drawn by the
// browser from the picture; the fitted screen replaces it.
function drawPreview() {
  const f = frameNow();
  if (!preview || !f) return;
  const canvas = $('picture-view');
  canvas.width = SCREEN_W;
  canvas.height = SCREEN_H;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = $('background').value;
  ctx.fillRect(0, 0, SCREEN_W, SCREEN_H);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(preview.bitmap, f.left, f.top, f.width, f.height);
  delete canvas.dataset.empty;
  // The device's screen meanwhile: the same at its nearest 16-bit colours.
  const pixels = ctx.getImageData(0, 0, SCREEN_W, SCREEN_H);
  const d = pixels.data;
  for (let i = 0; i < d.length; i += 4) {
    d[i] = NEAREST_LEVEL5[d[i]];
    d[i + 1] = NEAREST_LEVEL6[d[i + 1]];
    d[i + 2] = NEAREST_LEVEL5[d[i + 2]];
  }
  const screen = $('screen');
  screen.width = SCREEN_W;
  screen.height = SCREEN_H;
  screen.getContext('2d').putImageData(pixels, 0, 0);
  screen.dataset.quick = 'true';
  $('screen-caption').textContent = 'Quick rendering (nearest colours, not yet fitted): the ' +
    'X1\'s screen follows when you rest';
  $('picture-caption').textContent = 'Your picture on the screen (a quick rendering while ' +
    'it moves; the fitted picture follows)';
}

// The position that puts the picture's corner at (left, top); an axis on
// which the picture has the screen's size keeps its position.
function positionFor(left, top, width, height) {
  const x = SCREEN_W - width, y = SCREEN_H - height;
  if (Math.abs(x) >= 0.5) framing.x = Math.min(1, Math.max(0, left / x));
  if (Math.abs(y) >= 0.5) framing.y = Math.min(1, Math.max(0, top / y));
}

// Moves the picture by dx, dy screen pixels.
function moveBy(dx, dy) {
  const f = frameNow();
  if (!f) return;
  positionFor(f.left + dx, f.top + dy, f.width, f.height);
  framingChanged();
}

// Zooms to `zoom` keeping the picture's point under (u, v), in screen
// pixels, where it is.
function zoomAbout(zoom, u, v) {
  const z = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
  const f = frameNow();
  if (f) {
    const k = z / framing.zoom;
    const width = f.width * k, height = f.height * k;
    framing.zoom = z;
    positionFor(u - (u - f.left) * k, v - (v - f.top) * k, width, height);
  } else {
    framing.zoom = z;
  }
  framingChanged();
}

// The quick view is drawn once the event's own handler is done (in a
// microtask, once for any number of changes in it): a settled change has
// then been sent, and the worker places the picture while the page draws.
let previewQueued = false;
function framingChanged() {
  $('zoom').value = framing.zoom.toFixed(2);
  $('zoom-value').textContent = framing.zoom.toFixed(2) + ' ×';
  optionsChanged();
  if (previewQueued) return;
  previewQueued = true;
  queueMicrotask(() => {
    previewQueued = false;
    drawPreview();
  });
}

function resetFraming() {
  framing.zoom = 1;
  framing.x = 0.5;
  framing.y = 0.5;
  framingChanged();
  optionsSettled();
}

// Screen pixels of the picture view at a pointer's place.
function screenPoint(event) {
  const rect = $('picture-view').getBoundingClientRect();
  return { u: (event.clientX - rect.left) * SCREEN_W / rect.width,
    v: (event.clientY - rect.top) * SCREEN_H / rect.height };
}

function screenScale() {
  return SCREEN_W / $('picture-view').getBoundingClientRect().width;
}

// Drag with one pointer (mouse, touch or pen); pinch with two.
const pointers = new Map();
let pinch = null;
function startPointer(e) {
  if (!havePicture) return;
  const view = $('picture-view');
  view.setPointerCapture(e.pointerId);
  view.classList.add('dragging');
  pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
  if (pointers.size === 2) pinch = pinchNow();
  e.preventDefault();
}

function pinchNow() {
  const [a, b] = [...pointers.values()];
  return { distance: Math.hypot(a.x - b.x, a.y - b.y) || 1,
    middle: { clientX: (a.x + b.x) / 2, clientY: (a.y + b.y) / 2 } };
}

function movePointer(e) {
  const last = pointers.get(e.pointerId);
  if (!last) return;
  if (pointers.size === 1) {
    const k = screenScale();
    pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    moveBy((e.clientX - last.x) * k, (e.clientY - last.y) * k);
    return;
  }
  pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
  const now = pinchNow();
  const p = screenPoint(now.middle);
  zoomAbout(framing.zoom * now.distance / pinch.distance, p.u, p.v);
  pinch = now;
}

function endPointer(e) {
  pointers.delete(e.pointerId);
  if (pointers.size < 2) pinch = null;
  if (pointers.size === 0) {
    $('picture-view').classList.remove('dragging');
    optionsSettled();
  }
}

const view = $('picture-view');
view.addEventListener('pointerdown', startPointer);
view.addEventListener('pointermove', movePointer);
view.addEventListener('pointerup', endPointer);
view.addEventListener('pointercancel', endPointer);
view.addEventListener('wheel', (e) => {
  if (!havePicture) return;
  e.preventDefault();
  const p = screenPoint(e);
  zoomAbout(framing.zoom * (e.deltaY < 0 ? 1.1 : 1 / 1.1), p.u, p.v);
  optionsSettled();
}, { passive: false });
view.addEventListener('keydown', (e) => {
  if (!havePicture) return;
  const step = e.shiftKey ? 10 : 1;
  const moves = { ArrowLeft: [-8, 0], ArrowRight: [8, 0], ArrowUp: [0, -6], ArrowDown: [0, 6] };
  if (moves[e.key]) {
    moveBy(moves[e.key][0] * step, moves[e.key][1] * step);
  } else if (e.key === '+' || e.key === '=') {
    zoomAbout(framing.zoom * 1.1, SCREEN_W / 2, SCREEN_H / 2);
  } else if (e.key === '-' || e.key === '−') {
    zoomAbout(framing.zoom / 1.1, SCREEN_W / 2, SCREEN_H / 2);
  } else {
    return;
  }
  optionsSettled();
  e.preventDefault();
});
$('zoom').addEventListener('input', () => {
  zoomAbout(Number($('zoom').value), SCREEN_W / 2, SCREEN_H / 2);
});
$('zoom').addEventListener('change', optionsSettled);
$('reset-framing').addEventListener('click', resetFraming);
