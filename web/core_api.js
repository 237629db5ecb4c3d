// SPDX-License-Identifier: MIT
// The WebAssembly core (corvane_web.h) as plain JavaScript calls: bytes in,
// a result object out. Used by the page's worker and by the benchmark under
// node. Statuses and figure numbers are those of corvane_web.h.
'use strict';

const CW = {
  OK: 0, ERR_BITMAP: 1, ERR_SIZE: 2, ERR_TOO_LARGE: 3, ERR_TEMPLATE: 4,
  ERR_IMAGE: 5, ERR_NOMEM: 6, ERR_ARGUMENT: 7, ERR_SVG_OUTSIDE: 8,
};
// corvane-fit's --fit modes, in the order of FitMode.
const FIT_MODES = ['cover', 'contain', 'stretch', 'none'];
// corvane-fit's --zoom and --position defaults.
const DEFAULT_FRAMING = { zoom: 1, x: 0.5, y: 0.5 };
const FIGURES = ['fault', 'line', 'width', 'height', 'imageBytes', 'runs', 'literals',
  'records', 'oddHeader', 'colorsChanged', 'sourceColors', 'colors', 'mergeLength', 'optimal',
  'restFault', 'restLine'];

function makeCoreApi(module) {
  let rowsWidth = 0;  // of a row helper's picture
  // Copies `bytes` into the module's memory for the length of `use`: until
  // it returns, or, when it returns a promise, until that settles.
  function withBuffer(bytes, use) {
    const size = bytes ? bytes.length : 0;
    const ptr = module._malloc(Math.max(size, 1));
    if (!ptr) return CW.ERR_NOMEM;
    let result;
    try {
      if (size) module.HEAPU8.set(bytes, ptr);
      result = use(ptr, size);
    } catch (e) {
      module._free(ptr);
      throw e;
    }
    if (result instanceof Promise) return result.finally(() => module._free(ptr));
    module._free(ptr);
    return result;
  }

  // The result record of the last call, copied out of the module's memory
  // (which may grow, and so move, on the next call).
  function take(status) {
    const figures = {};
    FIGURES.forEach((name, i) => { figures[name] = module._cw_result_figure(i); });
    const heap = module.HEAPU8;
    const n = module._cw_result_bytes_size();
    const ptr = module._cw_result_bytes();
    const bytes = n ? heap.slice(ptr, ptr + n) : null;
    const width = module._cw_result_width();
    const height = module._cw_result_height();
    let pixels = null;
    if (width > 0 && height > 0) {
      const p = module._cw_result_pixels();
      pixels = heap.slice(p, p + 4 * width * height);
    }
    let detail = '';
    const d = module._cw_result_detail();
    for (let i = d; d && heap[i] !== 0; i++) detail += String.fromCharCode(heap[i]);
    const psnr = module._cw_result_psnr();
    const ssim = module._cw_result_ssim();
    module._cw_release();
    return { status, figures, bytes, width, height, pixels, detail,
      psnr: psnr < 0 ? Infinity : psnr, ssim };
  }

  return {
    // corvane's bitmap reader: the picture as RGBA.
    load(bytes) {
      return take(withBuffer(bytes, (p, n) => module._cw_load(p, n)));
    },
    // corvane <bitmap> <firmware>: the new firmware and its screen.
    convert(bitmap, firmware) {
      return take(withBuffer(bitmap, (b, bn) =>
        withBuffer(firmware, (f, fn) => module._cw_convert(b, bn, f, fn))));
    },
    // A chosen firmware file: accepted or not, and its current screen.
    firmware(bytes) {
      return take(withBuffer(bytes, (p, n) => module._cw_firmware(p, n)));
    },
    // corvane-fit on a decoded picture's RGBA pixels: placed (mode: one of
    // FIT_MODES) over background (0xRRGGBB), framed ({zoom, x, y}, as
    // --zoom and --position; omitted: the defaults), then fitted; the fitted
    // 24-bit BMP, and the placed picture as the pixels. A promise: the fit
    // waits for its row helpers (globalThis.corvaneRowHelpers, when there
    // are any) without blocking.
    // decoded: a picture that a decoder gave, shrunk first as corvane-fit's
    // decoder shrinks it (cw_fit).
    async fit(rgba, width, height, mode, background, maxColors, framing, decoded) {
      const m = FIT_MODES.indexOf(mode);
      const f = framing || DEFAULT_FRAMING;
      return take(await withBuffer(rgba, (p) => module.ccall('cw_fit', 'number',
        ['number', 'number', 'number', 'number', 'number', 'number', 'number', 'number', 'number',
          'number'],
        [p, width, height, m, background >>> 0, maxColors | 0, f.zoom, f.x, f.y, decoded ? 1 : 0],
        { async: true })));
    },
    // A row helper's side: the picture of a fit (3 bytes a pixel) and its
    // coding options; then batches of jobs ([first, end, fed]) at a price,
    // each answered with its rows: {first, codes, words, distortion,
    // targets (fed only)}, or null when one could not be coded.
    rowsBegin(pixels, width, height, o) {
      rowsWidth = width;
      return withBuffer(pixels, (p) => module._cw_rows_begin(p, width, height, o.feedback,
        o.strength, o.chroma, o.radius, o.limit));
    },
    rowsCode(lambda, jobs) {
      const parts = [];
      for (const [first, end, fed] of jobs) {
        if (module._cw_rows_code(lambda, first, end, fed) !== CW.OK) return null;
        const width = rowsWidth;
        const codes = module._cw_rows_codes() >> 1;
        const words = module._cw_rows_words() >> 2;
        const distortion = module._cw_rows_distortion() >> 3;
        const targets = module._cw_rows_targets() >> 2;
        parts.push({ first,
          codes: module.HEAPU16.slice(codes + first * width, codes + end * width),
          words: module.HEAP32.slice(words + first, words + end),
          distortion: module.HEAPF64.slice(distortion + first, distortion + end),
          targets: fed ? module.HEAPF32.slice(targets + 3 * first * width, targets + 3 * end * width)
            : null });
      }
      return parts;
    },
    // An SVG's first reference to anything outside it ('' when none).
    svgOutside(bytes) {
      const r = take(withBuffer(bytes, (p, n) => module._cw_svg_check(p, n)));
      return r.status === CW.ERR_SVG_OUTSIDE ? r.detail || '?' : '';
    },
    // Where that framing puts a picture of width x height on the screen:
    // {status, left, top, width, height} in screen pixels.
    frame(width, height, mode, framing) {
      const f = framing || DEFAULT_FRAMING;
      const status = module._cw_frame(width, height, FIT_MODES.indexOf(mode), f.zoom, f.x, f.y);
      const box = { status, left: module._cw_result_frame(0), top: module._cw_result_frame(1),
        width: module._cw_result_frame(2), height: module._cw_result_frame(3) };
      module._cw_release();
      return box;
    },
  };
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = { CW, FIT_MODES, DEFAULT_FRAMING, makeCoreApi };
}
