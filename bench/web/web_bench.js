// SPDX-License-Identifier: MIT
// The WebAssembly side of the web benchmark (bench/web/compare): the page's
// core module under node, timed on the same inputs as native_bench.cpp.
//   node web_bench.js <corvane-core.js> <picture.bmp> <firmware.he_> <photo.rgba> <runs>
'use strict';
const fs = require('fs');
const path = require('path');
const { CW, makeCoreApi } = require(path.join(__dirname, '..', '..', 'web', 'core_api.js'));

const [coreJs, bmpName, firmwareName, photoName, runsText] = process.argv.slice(2);
const core = makeCoreApi(require(path.resolve(coreJs))());
const bmp = fs.readFileSync(bmpName);
const firmware = fs.readFileSync(firmwareName);
const photo = fs.readFileSync(photoName);
const runs = Math.max(1, parseInt(runsText, 10) || 1);

async function measure(name, count, work) {
  const ms = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    const status = await work();
    ms.push(performance.now() - start);
    if (status !== CW.OK) {
      console.error(name + ': status ' + status);
      process.exit(1);
    }
  }
  ms.sort((a, b) => a - b);
  console.log(name + ' ' + ms[0].toFixed(3) + ' ' + ms[Math.floor(ms.length / 2)].toFixed(3));
}

(async () => {
  await measure('convert', runs, () => core.convert(bmp, firmware).status);
  await measure('fit', Math.max(1, Math.floor(runs / 4)),
    async () => (await core.fit(photo, 800, 600, 'none', 0, 0)).status);
})();
