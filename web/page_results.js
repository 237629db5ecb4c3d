// SPDX-License-Identifier: MIT
// What the worker sends back, shown: the two screens, the size gauge, the
// fit report, and the handling of a result, of a firmware file's own
// screen and of a failure.
//
// One part of the page's script: web/assemble.py joins page.js,
// page_text.js, page_results.js and page_framing.js, in that order, into
// one function body, so that they share the page's state.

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
  // How many of the fit's rows the row helpers coded (for the page's tests).
  $('fit-report').dataset.rowsByHelpers = m.fit ? m.fit.rowsByHelpers : 0;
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
