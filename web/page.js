// SPDX-License-Identifier: MIT
// The page: file choosers, drag and drop, the options, and what the worker
// sends back, shown and offered for download. All the work is in the worker
// (worker.js), started from the script block #worker-code.
//
// <body data-state> tells where the page stands: idle (nothing chosen),
// busy, ready (a result, or a firmware file read), warning (the same, with
// something the user must read first: the firmware file's screen cannot be
// read, or it may be cut short, or both; the download stays offered) or
// error (what does not depend on the failure stays offered).
//
// The page's script is this file with page_text.js, page_results.js and
// page_framing.js, joined by web/assemble.py into one function body: one
// scope, in strict mode.

const $ = (id) => document.getElementById(id);
const body = document.body;
const MAX_IMAGE_BYTES = 65536;

const workerUrl = URL.createObjectURL(
  new Blob([$('worker-code').textContent], { type: 'text/javascript' }));
let worker = null;      // started below, once its handlers are defined
let answeredSeq = 0;    // the seq of the last run that answered (a result or an error)
let pictureFile = null; // the files chosen, sent again to a worker started anew
let firmwareFile = null;

let seq = 0;            // messages sent to the worker
let firmwareSeq = 0;    // the seq of the last firmware file sent
let havePicture = false;
let haveFirmware = false;
let firmwareWarning = '';  // what the user must read about the firmware file, or ''
const downloads = {};   // what each download button gives: {bytes, name, type}, or null
let pictureName = '';   // the chosen picture's file name
let pictureSeq = 0;     // the seq of the last picture sent
const SCREEN_CAPTION = 'What the X1 will show, read back from the new firmware';

// The framing, as corvane-fit's --zoom and --position take it. `framing`
// is where the user has put the picture; what is fitted (and printed in
// #command) is it rounded: zoom to two decimals, position to three.
const SCREEN_W = 800;
const SCREEN_H = 600;
const MIN_ZOOM = 1;
const MAX_ZOOM = 8;
const framing = { zoom: 1, x: 0.5, y: 0.5 };
let preview = null;     // {bitmap, width, height} of the chosen picture, to draw while moving
let base = null;        // the placed size at zoom 1 {width, height}, from the last result

function setState(value) {
  body.dataset.state = value;
  sayWhy();
}

function say(text, kind) {
  const status = $('status');
  status.textContent = text;
  status.className = kind || '';
}

function setProgress(fraction) {
  const bar = $('progress');
  if (fraction === null) {
    bar.hidden = true;
  } else {
    bar.hidden = false;
    bar.value = fraction;
  }
}

// A download button offers its file, or says why it has none; it stays
// in the Tab order either way.
function setLink(id, bytes, name, type) {
  const button = $(id);
  downloads[id] = bytes ? { bytes, name, type } : null;
  if (bytes) {
    button.removeAttribute('aria-disabled');
    button.dataset.name = name;
  } else {
    button.setAttribute('aria-disabled', 'true');
    delete button.dataset.name;
  }
  sayWhy();
}

// Why each download button that has nothing to give has nothing.
function sayWhy() {
  const state = body.dataset.state;
  const waiting = state === 'busy' ? 'Wait until the new screen is ready.' : '';
  const failed = state === 'error' ? 'Not available: see the message above.' : '';
  const why = {
    'download-firmware': waiting || (!havePicture ? 'Choose a picture first.'
      : !haveFirmware ? 'Choose your firmware file (x1oemconfig.he_) first.' : failed ||
        'Not available.'),
    'download-bmp': waiting || (!havePicture ? 'Choose a picture first.' : failed ||
      'Not available.'),
    'save-current': !haveFirmware ? 'Choose your firmware file first.'
      : 'The current screen cannot be read from this file.',
  };
  for (const id of Object.keys(why)) {
    $(id + '-why').textContent = downloads[id] ? '' : why[id];
  }
}

// The download is made at the click (or Space, or Enter).
function startDownload(id) {
  const d = downloads[id];
  if (!d) return;
  const url = URL.createObjectURL(new Blob([d.bytes], { type: d.type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = d.name;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function onWorkerMessage(event) {
  const m = event.data;
  if (m.type === 'current') {
    onCurrent(m);
    return;
  }
  if (m.type === 'svg') {
    drawSvg(m);
    return;
  }
  if (m.type === 'source') {
    if (m.run < pictureSeq) {
      m.bitmap.close();  // of a picture chosen before
      return;
    }
    if (preview) preview.bitmap.close();
    preview = { bitmap: m.bitmap, width: m.width, height: m.height };
    return;
  }
  if (m.run !== seq) return;
  if (m.type !== 'progress') answeredSeq = m.run;
  // A change made since is still to be sent: this answer is of an older
  // framing, and not shown.
  if (optionsTimer) return;
  if (m.type === 'progress') {
    say(m.text, 'busy');
    setProgress(m.fraction);
  } else if (m.type === 'result') {
    onResult(m);
  } else if (m.type === 'error') {
    onError(m);
  }
}

function onWorkerError(event) {
  event.preventDefault();
  onError({ code: 'internal', text: event.message || 'the worker stopped' });
}

// Row helpers: workers that code the fit's rows (a helper each core, at
// most 8), started once and kept while the page is open, so that their
// code is compiled and warm when a change comes. Each worker started for
// the fits is given a port to every one of them.
const ROW_HELPERS = Math.min(8, navigator.hardwareConcurrency || 1);
const rowHelpers = [];
if (ROW_HELPERS > 1) {
  for (let i = 0; i < ROW_HELPERS; i++) {
    const h = new Worker(workerUrl);
    h.onerror = (event) => event.preventDefault();  // the fit then codes its rows itself
    rowHelpers.push(h);
  }
}

function startWorker() {
  const w = new Worker(workerUrl);
  w.onmessage = onWorkerMessage;
  w.onerror = onWorkerError;
  if (rowHelpers.length) {
    const ports = rowHelpers.map((h) => {
      const channel = new MessageChannel();
      h.postMessage({ type: 'helper-port', port: channel.port2 }, [channel.port2]);
      return channel.port1;
    });
    w.postMessage({ type: 'helpers', ports }, ports);
  }
  return w;
}
worker = startWorker();

// Stale work is not waited for: a worker still fitting an older framing
// is ended, and a new one is given the files again and the new options.
function restartWorker() {
  worker.terminate();
  worker = startWorker();
  if (firmwareFile) {
    seq += 1;
    firmwareSeq = seq;
    worker.postMessage({ type: 'firmware', file: firmwareFile, seq });
  }
  if (pictureFile) {
    seq += 1;
    pictureSeq = seq;
    worker.postMessage({ type: 'picture', file: pictureFile, seq });
  }
}

function send(message) {
  seq += 1;
  message.seq = seq;
  setState('busy');
  setProgress(0);
  say('Working…', 'busy');
  worker.postMessage(message);
  return seq;
}

// On a phone the screen and the status are below the file choosers: they
// are brought into view once a file is chosen.
function showResultArea() {
  if (window.matchMedia('(max-width: 900px)').matches) {
    document.querySelector('.status-area').scrollIntoView({ block: 'start' });
  }
}

function choosePicture(file) {
  if (!file) return;
  flushOptions();
  havePicture = true;
  pictureName = file.name;
  clearResult();
  base = null;
  if (preview) preview.bitmap.close();
  preview = null;
  $('picture-name').textContent = file.name;
  showCommand();
  showResultArea();
  // Kept even while the cap is refused: once the cap is good, the worker
  // starts again with this picture and the options.
  pictureFile = file;
  if (!capIsGood()) {
    refuseCap();
    return;
  }
  pictureSeq = send({ type: 'picture', file });
}

function chooseFirmware(file) {
  if (!file) return;
  flushOptions();
  haveFirmware = true;
  $('firmware-name').textContent = file.name;
  $('current-caption').textContent = 'Reading “' + file.name + '”…';
  showResultArea();
  firmwareFile = file;
  firmwareSeq = send({ type: 'firmware', file });
}

// The colour cap as corvane-fit's --colors takes it: digits only, 1 to
// 65536; an empty field is no cap. null for anything else.
function colourCap() {
  const field = $('max-colors');
  if (field.validity.badInput) return null;
  const text = field.value.trim();
  if (text === '') return 0;
  if (!/^[0-9]+$/.test(text)) return null;
  const cap = Number(text);
  return cap >= 1 && cap <= 65536 ? cap : null;
}

function capIsGood() {
  const good = colourCap() !== null;
  if (good) $('max-colors').removeAttribute('aria-invalid');
  else $('max-colors').setAttribute('aria-invalid', 'true');
  return good;
}

// A cap the page cannot honour is refused, not guessed: nothing is
// offered until it is good.
let capRefused = false;
function refuseCap() {
  capRefused = true;
  seq += 1;  // whatever the worker is doing is out of date
  clearResult();
  say(errorText({ code: 'colour-cap' }), 'error');
  setProgress(null);
  setState('error');
}

function options() {
  const placement = document.querySelector('input[name="placement"]:checked').value;
  return {
    placement,
    background: $('background').value,
    maxColors: colourCap() || 0,
    framing: roundedFraming(),
  };
}

// Option changes are sent a moment after the last one, or at once when a
// file is chosen meanwhile, so that one run answers both.
let optionsTimer = 0;
function sendOptions(start) {
  clearTimeout(optionsTimer);
  optionsTimer = 0;
  const message = { type: 'options', options: options() };
  if (start && pictureFile && answeredSeq < seq) restartWorker();
  if (start) {
    send(message);
  } else {
    seq += 1;
    message.seq = seq;
    worker.postMessage(message);
  }
}

function flushOptions() {
  if (optionsTimer) sendOptions(false);
}

// A change that is whole at once (a key, a wheel notch, a click, a value
// committed, the pointer's release) is sent without the wait, unless older
// work is still on its way: then the wait gathers a burst of changes into
// one restart.
function optionsSettled() {
  if (optionsTimer && answeredSeq >= seq) sendOptions(havePicture);
}

function optionsChanged() {
  clearTimeout(optionsTimer);
  optionsTimer = 0;
  showCommand();
  if (!capIsGood()) {
    refuseCap();
    return;
  }
  if (capRefused) {
    // Good again: the picture is fitted at once; without one, the page is
    // back where it was.
    capRefused = false;
    if (havePicture) {
      sendOptions(true);
      return;
    }
    say(haveFirmware ? 'Firmware file read. Now choose a picture.'
      : 'Choose a picture and your firmware file (x1oemconfig.he_).', '');
    setState(haveFirmware ? 'ready' : 'idle');
    return;
  }
  if (havePicture) {
    // Work on its way from the input event on (a quick rendering may show).
    setState('busy');
    say('Fitting…', 'busy');
  }
  optionsTimer = setTimeout(() => sendOptions(havePicture), 150);
}

for (const id of ['download-firmware', 'download-bmp', 'save-current']) {
  $(id).addEventListener('click', () => startDownload(id));
}
$('picture').addEventListener('change', (e) => choosePicture(e.target.files[0]));
$('firmware').addEventListener('change', (e) => chooseFirmware(e.target.files[0]));
for (const input of document.querySelectorAll('#options input:not(#zoom)')) {
  input.addEventListener('input', optionsChanged);
  input.addEventListener('change', () => {
    optionsChanged();
    optionsSettled();
  });
}

// A firmware file is a text file of Intel HEX records; anything else that
// is dropped is taken for a picture.
function isFirmwareName(name) {
  return /\.(he_|hex)$/i.test(name);
}

function dropTarget(zone, choose) {
  zone.addEventListener('dragover', (e) => {
    e.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    e.stopPropagation();
    zone.classList.remove('over');
    choose(e.dataTransfer.files[0]);
  });
}
dropTarget($('picture-zone'), choosePicture);
dropTarget($('firmware-zone'), chooseFirmware);
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  for (const file of e.dataTransfer.files) {
    if (isFirmwareName(file.name)) chooseFirmware(file); else choosePicture(file);
  }
});

clearResult();
setLink('save-current', null);
setState('idle');
say('Choose a picture and your firmware file (x1oemconfig.he_).', '');
setProgress(null);
// The worker compiles the module on its first message; an empty options
// message gets that done while the user is still choosing.
worker.postMessage({ type: 'options', options: options(), seq: 0 });
