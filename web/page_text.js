// SPDX-License-Identifier: MIT
// The page's words: what went wrong and what to do, the notes on a picture,
// the warning for a firmware file that may be cut short.
//
// One part of the page's script: web/assemble.py joins page.js,
// page_text.js, page_results.js and page_framing.js, in that order, into
// one function body, so that they share the page's state.

// The bitmap reader's statuses that the words below explain (bitmap.h).
const BMP_ERR_SIGNATURE = 1000;
const BMP_ERR_HEADER = 1001;
const BMP_ERR_FORMAT = 1002;
const BMP_FAULTS = {
  [BMP_ERR_SIGNATURE]: 'it does not start like a BMP file',
  [BMP_ERR_HEADER]: 'a value in its header is out of range',
  [BMP_ERR_FORMAT]: 'it is compressed or has a pixel format that corvane does not read ' +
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
