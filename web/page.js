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
'use strict';

(function () {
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

  const BMP_FAULTS = {
    1000: 'it does not start like a BMP file',
    1001: 'a value in its header is out of range',
    1002: 'it is compressed or has a pixel format that corvane does not read ' +
          '(1, 4, 8, 16 and 24 bits, uncompressed, are read)',
  };
  const PAGE_FORMATS = 'PNG, JPEG, WebP, GIF, SVG and BMP';
  function number(n) {
    return n.toLocaleString('en-US');
  }

  // What went wrong, in plain words, and what to do about it.
  function errorText(m) {
    const name = m.name ? '“' + m.name + '”' : 'The file';
    switch (m.code) {
      case 'firmware-invalid':
        return name + ' is not a firmware file that Corvane can change: it has no startup ' +
          'image ending in the line :02000002F60006. Choose x1oemconfig.he_ from your X1\'s ' +
          'firmware update, unchanged.';
      case 'picture-truncated':
        return name + ' ends early: the BMP is cut short or damaged. Copy the picture again, ' +
          'or save it anew from your picture editor.';
      case 'bmp-unreadable':
        return name + ' cannot be read: ' + (BMP_FAULTS[m.fault] || 'the BMP is damaged') +
          ', and the browser cannot read it either. Save it as PNG, JPEG or a 24-bit BMP ' +
          'and choose it again.';
      case 'picture-unreadable':
        if (m.format) {
          return name + ' is a ' + m.format + ' file, which this page cannot read: it reads ' +
            PAGE_FORMATS + '. corvane-fit reads ' + m.format + ' and the rest (JPEG, PNG, ' +
            'WebP, GIF, TIFF, HEIF, SVG, BMP); or save the picture as PNG or JPEG and choose ' +
            'it again.';
        }
        return name + ' cannot be read as a picture. This page reads ' + PAGE_FORMATS +
          ' files (corvane-fit reads TIFF, HEIF and the rest); if it is one of those, it may ' +
          'be damaged: save it anew and try again.';
      case 'svg-outside':
        return name + ' refers to something outside itself (' + m.what + '): this page, as ' +
          'corvane-fit, reads only an SVG that holds all it shows. Put the images and styles ' +
          'it refers to inside it, or save it as PNG, and choose it again.';
      case 'file-empty':
        return name + ' cannot be used: the file is empty (0 bytes). Copy it again from where ' +
          'it came from and choose it again.';
      case 'colour-cap':
        return 'The colour limit must be a number from 1 to 65536 (a whole number; leave the ' +
          'field empty for no limit). Correct it to go on.';
      case 'picture-huge':
        return name + ' is ' + number(m.width) + ' × ' + number(m.height) + ' pixels, ' +
          'more than Corvane takes (100 million pixels, 65,535 on a side). Scale it down to ' +
          'about 1600 × 1200 in a picture editor and choose it again.';
      case 'picture-memory':
      case 'memory':
        return 'The browser ran out of memory for this picture. Close other tabs, or scale ' +
          'the picture down and choose it again.';
      case 'too-large':
        return 'The picture is too detailed for the startup screen: it takes ' +
          number(m.imageBytes) + ' of ' + number(MAX_IMAGE_BYTES) + ' bytes. Choose a ' +
          'smaller colour limit, or a simpler picture.';
      case 'output-unreadable':
        return 'The new firmware could not be read back (' + m.detail + '). Choose the ' +
          'firmware file again; if this stays, the file is damaged.';
      case 'file-unreadable':
        return name + ' could not be read by the browser. Choose it again.';
      default:
        return 'Something went wrong (' + (m.text || m.code) + '). Reload the page and try again.';
    }
  }

  function noteText(n) {
    switch (n.code) {
      case 'bmp-size':
        return 'The BMP is ' + number(n.width) + ' × ' + number(n.height) + ', not 800 × 600: ' +
          'it was placed on the screen and fitted.';
      case 'bmp-too-large':
        return 'The BMP is too detailed as it is (' + number(n.imageBytes) + ' of ' +
          number(MAX_IMAGE_BYTES) + ' bytes): it was fitted with fewer colours.';
      case 'bmp-browser':
        return 'Corvane does not read this kind of BMP (' + (BMP_FAULTS[n.fault] || 'its form') +
          '): the browser decoded it, and it was placed and fitted.';
      default:
        return '';
    }
  }

  // The warning for a firmware file whose end is not whole Intel HEX (the
  // line of its first bad record, or 0 when it lacks the end-of-file
  // record): it may be cut short, and a copy of it ends the same way. The
  // download stays offered.
  function cutEndText(name, line) {
    const what = line > 0 ? 'line ' + number(line) + ' is not a whole Intel HEX record'
      : 'it does not end with the end-of-file record :00000001FF';
    return 'Warning: the end of “' + name + '” is not well-formed Intel HEX (' + what +
      '): the file may be cut short, as an incomplete download is, and a new firmware made ' +
      'from it ends the same way. Take a fresh copy of x1oemconfig.he_ from the X1\'s ' +
      'firmware update and choose it again; if you use this one, check the new firmware ' +
      'before flashing.';
  }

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

  function draw(id, pixels, width, height) {
    const canvas = $(id);
    const ctx = canvas.getContext('2d');
    if (!pixels) {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      canvas.dataset.empty = 'true';
      return;
    }
    canvas.width = width;
    canvas.height = height;
    ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset,
      pixels.length), width, height), 0, 0);
    delete canvas.dataset.empty;
  }

  function showSize(bytes) {
    const meter = $('size-meter');
    meter.value = bytes;
    const percent = (100 * bytes / MAX_IMAGE_BYTES).toFixed(1);
    $('size').textContent = number(bytes) + ' of ' + number(MAX_IMAGE_BYTES) + ' bytes (' +
      percent + ' %)';
  }

  function clearResult() {
    draw('screen', null);
    draw('picture-view', null);
    setLink('download-firmware', null);
    setLink('download-bmp', null);
    $('size-meter').value = 0;
    $('size').textContent = '—';
    $('fit-report').textContent = '';
  }

  function fitReport(m) {
    const parts = [];
    if (m.mode === 'as-is') {
      parts.push('Converted as it is: no pixel was changed before coding.');
    } else if (m.fit) {
      if (m.fit.optimal) {
        parts.push('Fitted with every colour the device shows, as close to your picture as ' +
          'the room allows (' + number(m.fit.colors) + ' colours).');
      } else {
        parts.push(m.fit.sourceColors > 0
          ? 'Colours kept: ' + number(m.fit.colors) + ' of ' + number(m.fit.sourceColors) + '.'
          : 'Colours: ' + number(m.fit.colors) + '.');
        if (m.fit.mergeLength > 1) {
          parts.push('Runs shorter than ' + m.fit.mergeLength + ' pixels merged.');
        }
      }
      parts.push(m.fit.psnr === Infinity ? 'No pixel changed.'
        : 'Closeness to your picture: PSNR ' + m.fit.psnr.toFixed(2) + ' dB, SSIM ' +
          m.fit.ssim.toFixed(3) + '.');
    }
    const f = m.figures;
    parts.push(number(f.runs) + ' runs, ' + number(f.literals) + ' single pixels, ' +
      number(f.records) + ' records.');
    return parts.join(' ');
  }

  function baseName(name) {
    return name.replace(/\.[^.]*$/, '') || 'picture';
  }

  function onResult(m) {
    if (m.frame) base = { width: m.frame.width / m.options.framing.zoom,
      height: m.frame.height / m.options.framing.zoom };
    draw('picture-view', m.picture, 800, 600);
    $('picture-caption').textContent = 'Your picture on the screen';
    draw('screen', m.screen, m.width, m.height);
    delete $('screen').dataset.quick;
    $('screen-caption').textContent = SCREEN_CAPTION;
    showSize(m.figures.imageBytes);
    $('fit-report').textContent = fitReport(m);
    setLink('download-bmp', m.bmp, m.mode === 'as-is' ? m.pictureName
      : fittedName(m.pictureName), 'image/bmp');
    setLink('download-firmware', m.firmware, m.firmwareName, 'application/octet-stream');
    const notes = m.notes.map(noteText);
    if (m.figures.colorsChanged) {
      notes.push('Some colours had the value the device uses to mark runs (0xCD in the low ' +
        'byte) and were changed by one step of green, as the device needs.');
    }
    if (m.cutEnd) {
      notes.unshift(cutEndText(m.firmwareName, m.cutEnd.line));
    } else if (m.firmware) {
      notes.push('Ready: download the new firmware, then flash it with the X1\'s firmware ' +
        'update (at your own risk).');
    } else {
      notes.push('Now choose your firmware file (x1oemconfig.he_) to make the new firmware.');
    }
    if (m.firmwareError) {
      // The fitted BMP does not depend on the firmware: it stays offered.
      say(errorText(m.firmwareError) + ' The fitted BMP can still be downloaded.', 'error');
      setProgress(null);
      setState('error');
      return;
    }
    // A firmware file whose screen cannot be read is told first, before a
    // cut end.
    if (firmwareWarning && m.firmware) notes.unshift(firmwareWarning);
    const kind = (firmwareWarning && m.firmware) || m.cutEnd ? 'warning' : 'ready';
    say(notes.join(' '), kind);
    setProgress(null);
    setState(kind);
  }

  // Draws an SVG for the worker with the browser's renderer, from a blob
  // URL, at the scale it is placed at (an SVG placed with none: its own
  // size), so that placing it copies it.
  async function drawSvg(m) {
    const answer = (a, transfer) => worker.postMessage(Object.assign({ type: 'svg-drawn' }, a),
      transfer || []);
    const url = URL.createObjectURL(new Blob([m.bytes], { type: 'image/svg+xml' }));
    try {
      const img = new Image();
      img.src = url;
      await img.decode();
      const w = img.naturalWidth, h = img.naturalHeight;
      if (!(w > 0 && h > 0)) {
        answer({ error: 'picture-unreadable' });
        return;
      }
      const fx = SCREEN_W / w, fy = SCREEN_H / h;
      const zoom = m.framing ? m.framing.zoom : 1;
      const s = m.placement === 'none' ? 1
        : (m.placement === 'contain' ? Math.min(fx, fy) : Math.max(fx, fy)) * zoom;
      const width = Math.max(1, Math.round(w * s)), height = Math.max(1, Math.round(h * s));
      if (width * height > 100e6 || width > 65535 || height > 65535) {
        answer({ error: 'picture-huge', width, height });
        return;
      }
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0, width, height);
      const rgba = new Uint8Array(ctx.getImageData(0, 0, width, height).data.buffer);
      answer({ width, height, rgba }, [rgba.buffer]);
    } catch (e) {
      answer({ error: 'picture-unreadable' });
    } finally {
      URL.revokeObjectURL(url);
    }
  }

  function onCurrent(m) {
    if (m.run !== firmwareSeq) return;
    const heading = $('current-caption');
    firmwareWarning = '';
    if (m.refused) {
      // Its error comes with the picture's result, or alone.
      draw('current', null);
      setLink('save-current', null);
      heading.textContent = 'No firmware file read.';
      haveFirmware = false;
      return;
    }
    if (m.ok) {
      draw('current', m.pixels, m.width, m.height);
      setLink('save-current', m.bmp, baseName(m.name) + '-current-screen.bmp', 'image/bmp');
      heading.textContent = 'The startup screen that “' + m.name + '” holds now (' +
        number(m.figures.imageBytes) + ' bytes). Save it to keep a copy.' +
        (m.detail ? ' Note: ' + m.detail.replace(/\n/g, '; ') + '.' : '');
    } else {
      draw('current', null);
      setLink('save-current', null);
      heading.textContent = 'The startup screen in “' + m.name + '” cannot be shown (' +
        m.detail.replace(/\n/g, '; ') + '). Corvane can still replace it, but the file ' +
        'may be damaged: take a fresh copy from the firmware update.';
      firmwareWarning = 'Read this first: the firmware file “' + m.name + '” may be damaged ' +
        'or cut short (its startup screen cannot be read: ' + m.detail.replace(/\n/g, '; ') +
        '). Take a fresh copy from the X1\'s firmware update before you flash.';
    }
    if (!havePicture) {
      const warnings = firmwareWarning ? [firmwareWarning] : [];
      const f = m.figures;
      if (f && f.restFault) warnings.push(cutEndText(m.name, f.restLine));
      if (warnings.length > 0) {
        say(warnings.join(' ') + ' Now choose a picture.', 'warning');
        setState('warning');
      } else {
        say('Firmware file read. Now choose a picture.', 'ready');
        setState('ready');
      }
      setProgress(null);
    }
  }

  function onError(m) {
    if (m.scope === 'firmware') {
      draw('current', null);
      setLink('save-current', null);
      $('current-caption').textContent = 'No firmware file read.';
      haveFirmware = false;
      firmwareWarning = '';
    } else if (m.code === 'file-empty' || m.code === 'file-unreadable') {
      havePicture = false;  // the worker has none either
    }
    clearResult();
    say(errorText(m), 'error');
    setProgress(null);
    setState('error');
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
    if (m.type === 'progress') {
      say(m.text, 'busy');
      setProgress(m.fraction);
    } else if (m.type === 'result') {
      answeredSeq = m.run;
      onResult(m);
    } else if (m.type === 'error') {
      answeredSeq = m.run;
      onError(m);
    }
  }

  function onWorkerError(event) {
    event.preventDefault();
    onError({ code: 'internal', text: event.message || 'the worker stopped' });
  }

  function startWorker() {
    const w = new Worker(workerUrl);
    w.onmessage = onWorkerMessage;
    w.onerror = onWorkerError;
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
    if (!capIsGood()) {
      refuseCap();
      return;
    }
    pictureFile = file;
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
      const r = (d[i] * 31 + 127) / 255 | 0, g = (d[i + 1] * 63 + 127) / 255 | 0;
      const b = (d[i + 2] * 31 + 127) / 255 | 0;
      d[i] = r << 3 | r >> 2;
      d[i + 1] = g << 2 | g >> 4;
      d[i + 2] = b << 3 | b >> 2;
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

  function framingChanged() {
    $('zoom').value = framing.zoom.toFixed(2);
    $('zoom-value').textContent = framing.zoom.toFixed(2) + ' ×';
    drawPreview();
    optionsChanged();
  }

  function resetFraming() {
    framing.zoom = 1;
    framing.x = 0.5;
    framing.y = 0.5;
    framingChanged();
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
    if (pointers.size === 0) $('picture-view').classList.remove('dragging');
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
    e.preventDefault();
  });
  $('zoom').addEventListener('input', () => {
    zoomAbout(Number($('zoom').value), SCREEN_W / 2, SCREEN_H / 2);
  });
  $('reset-framing').addEventListener('click', resetFraming);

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
    input.addEventListener('change', optionsChanged);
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
})();
