// SPDX-License-Identifier: MIT
// The page's worker: every decoding, fitting and conversion runs here, so
// the page never freezes. It follows after core_api.js and the module's
// factory (createCorvaneCore) in one script, started from a blob URL.
//
// Messages in:   {type: 'picture', file} | {type: 'firmware', file} |
//                {type: 'options', options: {placement, background, maxColors, framing}}
//                (framing: {zoom, x, y} as corvane-fit's --zoom and --position)
//                {type: 'helpers', ports}: the page's row helpers, one port each
//                {type: 'helper-port', port}: this worker is a row helper,
//                coding the jobs that come on the port (of the fit that has
//                its other end)
// Messages out:  {type: 'progress', run, text, fraction}
//                {type: 'current', run, ...}   the firmware's own screen
//                {type: 'result', run, ...}    the picture on the screen,
//                                              with cutEnd when the user's
//                                              firmware file may be cut short
//                {type: 'error', run, scope, code, ...}
// `run` is the page's count of its messages (each message carries it as
// `seq`); the page drops anything of an older run. A 'current' message
// carries the seq of the firmware message it answers.
'use strict';

const SCREEN_W = 800;
const SCREEN_H = 600;
const BMP_ERR_READ = -1;
const BMP_ERR_TOO_LARGE = 1006;
// corvane-fit's bounds on a picture, kept for pictures the browser decodes
// too, and checked from their headers before they are decoded.
const MAX_PICTURE_PIXELS = 100e6;
const MAX_PICTURE_SIDE = 65535;

function tooLarge(width, height) {
  return width * height > MAX_PICTURE_PIXELS || width > MAX_PICTURE_SIDE ||
    height > MAX_PICTURE_SIDE;
}

let core = null;

// The page's row helpers: other workers of this script, each reached by a
// port the page gave ({type: 'helpers', ports}). The fit's core hands them
// its rows (web/row_helpers_web.cpp): the picture once, then each price's
// jobs, in batches of about a band (or of a helper's share, when the jobs
// are few), a batch at a time to each free helper.
const ROWS_A_BATCH = 24;
// A batch not answered in this time is taken for a helper that is gone:
// the fit then codes its rows itself.
const HELPER_PATIENCE_MS = 20000;
globalThis.corvaneRowHelpers = {
  ports: [],
  rows: 0,  // coded by the helpers in this run's fit
  calls: 0,  // each call's answers carry its number; a late one of an older call is dropped
  begin(pixels, width, height, options) {
    for (const port of this.ports) {
      port.postMessage({ type: 'rows-begin', pixels, width, height, options });
    }
    return this.ports.length;
  },
  // jobs: [first, end, fed]; resolves with every job's rows, or null.
  code(lambda, jobs) {
    let total = 0;
    for (const job of jobs) total += job[1] - job[0];
    const share = Math.min(ROWS_A_BATCH, Math.ceil(total / this.ports.length));
    const batches = [];
    let batch = [];
    let rows = 0;
    for (const job of jobs) {
      batch.push(job);
      rows += job[1] - job[0];
      if (rows >= share) {
        batches.push(batch);
        batch = [];
        rows = 0;
      }
    }
    if (batch.length) batches.push(batch);
    const call = ++this.calls;
    return new Promise((resolve) => {
      const parts = [];
      let next = 0;
      let answered = 0;
      let failed = false;
      let timer = 0;
      const end = (value) => {
        clearTimeout(timer);
        for (const port of this.ports) port.onmessage = null;
        resolve(value);
      };
      const give = (port) => {
        if (next >= batches.length) return;
        port.postMessage({ type: 'rows-code', call, lambda, jobs: batches[next++] });
      };
      timer = setTimeout(() => end(null), HELPER_PATIENCE_MS);
      for (const port of this.ports) {
        port.onmessage = (event) => {
          if (event.data.call !== call) return;
          if (event.data.parts) parts.push(...event.data.parts);
          else failed = true;
          answered += 1;
          if (answered < batches.length) {
            give(port);
            return;
          }
          if (!failed) this.rows += total;
          end(failed ? null : parts);
        };
        give(port);
      }
    });
  },
};

// A helper's side: the jobs of whichever fit last gave it a port.
let helperPort = null;
function serveRows(port) {
  if (helperPort) helperPort.close();  // an ended fit's: what it still asked is dropped
  helperPort = port;
  startCore();
  port.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'rows-begin') {
      core.rowsBegin(m.pixels, m.width, m.height, m.options);
    } else if (m.type === 'rows-code') {
      const parts = core.rowsCode(m.lambda, m.jobs);
      const transfer = [];
      for (const p of parts || []) {
        transfer.push(p.codes.buffer, p.words.buffer, p.distortion.buffer);
        if (p.targets) transfer.push(p.targets.buffer);
      }
      port.postMessage({ call: m.call, parts }, transfer);
    }
  };
}

const state = {
  run: 0,
  picture: null,    // {name, bytes} once read
  firmware: null,   // {name, bytes}
  options: { placement: 'cover', background: '#000000', maxColors: 0 },
  source: null,     // the decoded picture, kept across option changes
  firmwareError: null,  // why the last firmware file chosen was refused
  scheduled: false,
};

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

function progress(run, text, fraction) {
  post({ type: 'progress', run, text, fraction });
}

function fail(run, scope, code, extra) {
  post(Object.assign({ type: 'error', run, scope, code }, extra || {}));
}

function startCore() {
  if (!core) core = makeCoreApi(createCorvaneCore());
  return core;
}

function looksLikeBmp(bytes) {
  if (bytes.length < 2) return false;
  const s = String.fromCharCode(bytes[0], bytes[1]);
  return s === 'BM' || s === 'CI' || s === 'CP';
}

// Text that opens with an <svg> element, after a byte order mark, an XML
// declaration, comments or a doctype (as corvane-fit tells an SVG).
function isSvg(b) {
  let text = new TextDecoder('utf-8', { fatal: false }).decode(b.subarray(0, 4096));
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  for (;;) {
    text = text.replace(/^[ \t\r\n]+/, '');
    if (text.startsWith('<svg')) return true;
    let close = text.startsWith('\x3c!--') ? '-->' : text.startsWith('<?') ? '?>'
      : text.startsWith('\x3c!') ? '>' : null;
    if (!close) return false;
    if (text.startsWith('\x3c!DOCTYPE')) {
      const m = /^\x3c!DOCTYPE[^[>]*\[/.exec(text);
      if (m) close = ']>';
    }
    const end = text.indexOf(close);
    if (end < 0) return false;
    text = text.slice(end + close.length);
  }
}

// The page draws an SVG with the browser's own renderer (a worker has no
// <img>): asked with the size to draw at, it answers with the pixels.
let svgAnswer = null;
function drawSvg(run, bytes, placement, framing) {
  return new Promise((resolve) => {
    svgAnswer = resolve;
    post({ type: 'svg', run, bytes: bytes.slice(), placement, framing });
  });
}

// The name of a picture format that corvane-fit reads and the browser does
// not, from the file's first bytes; '' for any other file.
function otherFormat(b) {
  const ascii = (from, to) => String.fromCharCode.apply(null, b.subarray(from, to));
  if (b.length >= 4 && ((b[0] === 0x49 && b[1] === 0x49 && b[2] === 0x2a && b[3] === 0) ||
      (b[0] === 0x4d && b[1] === 0x4d && b[2] === 0 && (b[3] === 0x2a || b[3] === 0x2b)))) {
    return 'TIFF';
  }
  if (b.length >= 12 && ascii(4, 8) === 'ftyp') {
    const brand = ascii(8, 12);
    if (/^(heic|heix|hevc|hevx|heim|heis|mif1|msf1)$/.test(brand)) return 'HEIF';
    if (/^(avif|avis)$/.test(brand)) return 'AVIF';
  }
  return '';
}

// Width and height from a PNG, GIF or JPEG header when they are easy to find,
// so that a huge picture is refused before it is decoded. Null otherwise.
function declaredSize(b) {
  if (b.length >= 24 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) {
    const v = new DataView(b.buffer, b.byteOffset, b.length);
    return { width: v.getUint32(16), height: v.getUint32(20) };
  }
  if (b.length >= 10 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46) {
    return { width: b[6] | b[7] << 8, height: b[8] | b[9] << 8 };
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
    for (let i = 2; i + 9 < b.length;) {
      if (b[i] !== 0xff) return null;
      const marker = b[i + 1];
      const length = b[i + 2] << 8 | b[i + 3];
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return { width: b[i + 7] << 8 | b[i + 8], height: b[i + 5] << 8 | b[i + 6] };
      }
      i += 2 + length;
    }
  }
  return null;
}

// The picture decoded: corvane's own reader for the BMPs it accepts, the
// browser's decoders for everything else. {kind, width, height, rgba} or
// {error}.
async function decodePicture(run, bytes) {
  const loaded = core.load(bytes);
  if (loaded.status === CW.OK) {
    return { kind: 'bmp', width: loaded.width, height: loaded.height, rgba: loaded.pixels };
  }
  if (loaded.status === CW.ERR_NOMEM) return { error: 'picture-memory' };
  if (loaded.figures.fault === BMP_ERR_TOO_LARGE) {
    return { error: 'picture-huge', width: loaded.figures.width, height: loaded.figures.height };
  }
  // A BMP that ends early is damaged; another decoder would only show part of it.
  if (looksLikeBmp(bytes) && loaded.figures.fault === BMP_ERR_READ) {
    return { error: 'picture-truncated' };
  }
  if (isSvg(bytes)) {
    const outside = core.svgOutside(bytes);
    if (outside) return { error: 'svg-outside', what: outside };
    return { kind: 'svg', svg: true, bytes };
  }
  const size = declaredSize(bytes);
  if (size && tooLarge(size.width, size.height)) {
    return { error: 'picture-huge', width: size.width, height: size.height };
  }
  progress(run, 'Decoding the picture…', 0.1);
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]));
  } catch (e) {
    return { error: looksLikeBmp(bytes) ? 'bmp-unreadable' : 'picture-unreadable',
      fault: loaded.figures.fault, format: otherFormat(bytes) };
  }
  if (tooLarge(bitmap.width, bitmap.height)) {
    const { width, height } = bitmap;
    bitmap.close();
    return { error: 'picture-huge', width, height };
  }
  const { width, height } = bitmap;
  let rgba;
  try {
    rgba = pixelsOf(bitmap);
  } catch (e) {
    return { error: 'picture-memory' };  // no canvas of that size could be had
  } finally {
    bitmap.close();
  }
  return { kind: looksLikeBmp(bytes) ? 'browser-bmp' : 'browser', width, height,
    rgba: new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.length), fault: loaded.figures.fault };
}

// The RGBA pixels of a picture the browser decoded, at its own size and
// colours (converted to sRGB as the browser shows it).
function pixelsOf(bitmap) {
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext('2d');
  ctx.drawImage(bitmap, 0, 0);
  return ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
}

// A copy of the decoded picture for the page to draw while the picture is
// moved (at most twice the screen's size across), with its own size.
async function postPreview(run, source) {
  try {
    const data = new ImageData(new Uint8ClampedArray(source.rgba.buffer, source.rgba.byteOffset,
      source.rgba.length), source.width, source.height);
    const scale = Math.min(1, 2 * SCREEN_W / source.width, 2 * SCREEN_H / source.height);
    const bitmap = await createImageBitmap(data, {
      resizeWidth: Math.max(1, Math.round(source.width * scale)),
      resizeHeight: Math.max(1, Math.round(source.height * scale)), resizeQuality: 'medium',
      premultiplyAlpha: 'premultiply' });
    post({ type: 'source', run, width: source.width, height: source.height, bitmap }, [bitmap]);
  } catch (e) {
    // No preview: the page waits for the fitted result.
  }
}

function sendCurrent(run) {
  const fw = state.firmware;
  const r = core.firmware(fw.bytes);
  if (r.status === CW.ERR_TEMPLATE) {
    post({ type: 'current', run: fw.seq, ok: false, refused: true, name: fw.name });
    return false;
  }
  if (r.status !== CW.OK) {
    post({ type: 'current', run: fw.seq, ok: false, name: fw.name, detail: r.detail,
      figures: r.figures });
    return true;
  }
  post({ type: 'current', run: fw.seq, ok: true, name: fw.name, width: r.width, height: r.height,
    pixels: r.pixels, bmp: r.bytes, figures: r.figures, detail: r.detail },
  [r.pixels.buffer, r.bytes.buffer]);
  return true;
}

// Converts a BMP that corvane accepts. With no firmware file yet, the BMP is
// still coded, against an empty template, so that the screen and the size
// can be shown.
function convert(bmp, firmwareBytes) {
  return core.convert(bmp, firmwareBytes || EMPTY_TEMPLATE);
}

// Two head lines, the record that ends the startup image and the
// end-of-file record: the least that corvane takes as a template without
// a warning.
const EMPTY_TEMPLATE = new TextEncoder().encode(
  ':00000001FF\r\n:00000001FF\r\n:02000002F60006\r\n:00000001FF\r\n');

async function runOnce() {
  state.scheduled = false;
  const run = state.run;
  startCore();
  if (state.firmware && state.firmware.fresh) {
    state.firmware.fresh = false;
    state.firmwareError = null;
    progress(run, 'Reading the firmware file…', 0.05);
    if (!sendCurrent(run)) {
      // Refused: the picture's own result does not depend on it, and is
      // still made, with the error.
      state.firmwareError = { scope: 'firmware', code: 'firmware-invalid',
        name: state.firmware.name };
      state.firmware = null;
    }
  }
  if (!state.picture) {
    if (state.firmwareError) fail(run, 'firmware', state.firmwareError.code, state.firmwareError);
    return;
  }
  const pic = state.picture;
  if (!state.source) {
    progress(run, 'Reading the picture…', 0.05);
    const source = await decodePicture(run, pic.bytes);
    if (run !== state.run) return;
    if (source.error) {
      fail(run, 'picture', source.error, { name: pic.name, fault: source.fault,
        width: source.width, height: source.height, format: source.format, what: source.what });
      return;
    }
    state.source = source;
    if (!source.svg) await postPreview(run, source);
  }
  if (state.source.svg) {
    const o = state.options;
    const key = o.placement + ' ' + (o.framing ? o.framing.zoom : 1);
    if (state.source.drawnFor !== key) {
      progress(run, 'Drawing the SVG…', 0.15);
      const drawn = await drawSvg(run, state.source.bytes, o.placement, o.framing);
      if (run !== state.run) return;
      if (drawn.error) {
        fail(run, 'picture', drawn.error, { name: pic.name, width: drawn.width,
          height: drawn.height });
        return;
      }
      Object.assign(state.source, { width: drawn.width, height: drawn.height,
        rgba: drawn.rgba, drawnFor: key });
      await postPreview(run, state.source);
    }
  }
  const source = state.source;
  const notes = [];
  const firmwareBytes = state.firmware ? state.firmware.bytes : null;

  const f = state.options.framing;
  const framed = f && (f.zoom !== DEFAULT_FRAMING.zoom || f.x !== DEFAULT_FRAMING.x ||
    f.y !== DEFAULT_FRAMING.y);
  if (source.kind === 'bmp' && source.width === SCREEN_W && source.height === SCREEN_H && !framed) {
    progress(run, 'Converting…', 0.5);
    const r = convert(pic.bytes, firmwareBytes);
    if (r.status === CW.OK) {
      finish(run, r, pic.bytes, source.rgba.slice(), null, notes, 'as-is',
        core.frame(source.width, source.height, state.options.placement, f));
      return;
    }
    if (r.status !== CW.ERR_TOO_LARGE) {
      reportConvertError(run, r);
      return;
    }
    notes.push({ code: 'bmp-too-large', imageBytes: r.figures.imageBytes });
  } else if (source.kind === 'bmp' && (source.width !== SCREEN_W || source.height !== SCREEN_H)) {
    notes.push({ code: 'bmp-size', width: source.width, height: source.height });
  } else if (source.kind === 'browser-bmp') {
    notes.push({ code: 'bmp-browser', fault: source.fault });
  }

  progress(run, 'Placing the picture on the screen and fitting it…', 0.3);
  // Let the progress message reach the page before the long call.
  await new Promise((resolve) => setTimeout(resolve, 0));
  if (run !== state.run) return;
  const o = state.options;
  globalThis.corvaneRowHelpers.rows = 0;
  // What the browser decoded reaches placing as corvane-fit's decoder
  // process hands it on; corvane's own BMPs and a drawn SVG as they are.
  const decoded = source.kind === 'browser' || source.kind === 'browser-bmp';
  const fitted = await core.fit(source.rgba, source.width, source.height, o.placement,
    parseInt(o.background.slice(1), 16), o.maxColors, o.framing, decoded);
  if (run !== state.run) return;
  const frame = core.frame(source.width, source.height, o.placement, o.framing);
  if (fitted.status !== CW.OK) {
    fail(run, 'picture', fitted.status === CW.ERR_NOMEM ? 'memory' : 'fit-failed');
    return;
  }
  progress(run, 'Converting…', 0.9);
  const r = convert(fitted.bytes, firmwareBytes);
  if (r.status !== CW.OK) {
    reportConvertError(run, r);
    return;
  }
  const fit = { optimal: fitted.figures.optimal === 1, sourceColors: fitted.figures.sourceColors,
    colors: fitted.figures.colors, mergeLength: fitted.figures.mergeLength, psnr: fitted.psnr,
    ssim: fitted.ssim, rowsByHelpers: globalThis.corvaneRowHelpers.rows };
  finish(run, r, fitted.bytes, fitted.pixels, fit, notes, 'fitted', frame);
}

function reportConvertError(run, r) {
  const codes = {
    [CW.ERR_TEMPLATE]: ['firmware', 'firmware-invalid'],
    [CW.ERR_TOO_LARGE]: ['picture', 'too-large'],
    [CW.ERR_NOMEM]: ['picture', 'memory'],
    [CW.ERR_IMAGE]: ['firmware', 'output-unreadable'],
  };
  const [scope, code] = codes[r.status] || ['picture', 'picture-unreadable'];
  fail(run, scope, code, { name: state.firmware ? state.firmware.name : '',
    imageBytes: r.figures.imageBytes, fault: r.figures.fault, detail: r.detail });
}

// What is wrong with the end of the user's firmware file, for the page to
// warn of ({line}: of its first bad record, 0 when it lacks the end-of-file
// record), or null: nothing, or no firmware file of the user's (the empty
// template is the page's own).
function cutEnd(figures) {
  if (!state.firmware || !figures.restFault) return null;
  return { line: figures.restLine };
}

function finish(run, r, bmp, picture, fit, notes, mode, frame) {
  const firmware = state.firmware ? r.bytes : null;
  const message = { type: 'result', run, mode, notes, fit, firmwareError: state.firmwareError,
    cutEnd: cutEnd(r.figures), frame: frame || null, options: state.options,
    figures: r.figures, screen: r.pixels, width: r.width, height: r.height,
    picture, bmp, firmware, firmwareName: state.firmware ? state.firmware.name : null,
    pictureName: state.picture.name };
  const transfer = [r.pixels.buffer, picture.buffer];
  if (firmware) transfer.push(firmware.buffer);
  post(message, transfer);
}

// One run at a time: a fit waits for its helpers with the module in the
// middle of a call, which nothing else may enter until it is done.
let running = null;
function schedule() {
  if (state.scheduled) return;
  state.scheduled = true;
  const go = () => {
    if (running) {
      running.then(go);
      return;
    }
    running = runOnce().catch((e) => {
      // The module may be left broken (an abort); the next run starts a new one.
      core = null;
      fail(state.run, 'picture', 'internal', { text: String(e) });
    }).finally(() => { running = null; });
  };
  setTimeout(go, 0);
}

// Messages are applied one after the other, each once its file is read, and
// state.run names the last one applied: a run that started before a later
// message was applied sees that its run is old and stops.
async function apply(m) {
  try {
    if (m.type === 'picture') {
      const bytes = new Uint8Array(await m.file.arrayBuffer());
      state.source = null;
      if (bytes.length === 0) {
        state.picture = null;
        state.run = Math.max(state.run, m.seq);
        fail(m.seq, 'picture', 'file-empty', { name: m.file.name });
        return;
      }
      state.picture = { name: m.file.name, bytes };
    } else if (m.type === 'firmware') {
      const bytes = new Uint8Array(await m.file.arrayBuffer());
      if (bytes.length === 0) {
        // As a refused firmware file: the picture's result stays.
        state.firmware = null;
        state.firmwareError = { scope: 'firmware', code: 'file-empty', name: m.file.name };
        post({ type: 'current', run: m.seq, ok: false, refused: true, name: m.file.name });
      } else {
        state.firmware = { name: m.file.name, bytes, fresh: true, seq: m.seq };
      }
    } else if (m.type === 'options') {
      state.options = m.options;
    }
  } catch (e) {
    state.run = Math.max(state.run, m.seq);
    if (m.type === 'picture') {
      state.picture = null;
      state.source = null;
    } else if (m.type === 'firmware') {
      state.firmware = null;
    }
    fail(m.seq, m.type === 'firmware' ? 'firmware' : 'picture', 'file-unreadable',
      { name: m.file ? m.file.name : '' });
    return;
  }
  state.run = Math.max(state.run, m.seq);
  schedule();
}

let applied = Promise.resolve();
self.onmessage = (event) => {
  if (event.data.type === 'helpers') {
    globalThis.corvaneRowHelpers.ports = event.data.ports;
    return;
  }
  if (event.data.type === 'helper-port') {
    serveRows(event.data.port);
    return;
  }
  if (event.data.type === 'svg-drawn') {
    if (svgAnswer) svgAnswer(event.data);
    svgAnswer = null;
    return;
  }
  applied = applied.then(() => apply(event.data));
};
