// Generates assets/flags/: one PNG per ISO 3166-1 alpha-2 country code,
// 250 px wide, named by the lower-case code, from the 4:3 flags of the
// MIT-licensed flag-icons set, with the set's licence and the Qt resource
// file that lists them (prefix "/icons/flags/png250px").
// Run once by hand (`npm install && npm run generate` in this folder); the
// build only reads the committed PNGs.
//
// Only the codes the set marks as ISO codes are kept: its regional and
// organisation flags (eu, un, gb-eng …) and its blank "xx" are not
// countries, and the client shows a globe for every code without a PNG.
// The PNGs are palette images (at most 256 colours, dithered), which keeps
// the whole set small; at 250 × 188 the flags' few colours survive intact.

import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import sharp from 'sharp';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const setRoot = dirname(require.resolve('flag-icons/package.json'));
const output = join(here, '..', '..', 'assets', 'flags');
const pngFolder = join(output, 'png250px');
const width = 250;

const countries = JSON.parse(readFileSync(join(setRoot, 'country.json'), 'utf8'));
const codes = countries
  .filter((country) => country.iso && /^[a-z]{2}$/.test(country.code))
  .map((country) => country.code)
  .sort();

rmSync(pngFolder, { recursive: true, force: true });
mkdirSync(pngFolder, { recursive: true });

let total = 0;
for (const code of codes) {
  const svg = readFileSync(join(setRoot, 'flags', '4x3', `${code}.svg`));
  // Rendered at a density that gives at least the target width, then scaled down.
  const file = join(pngFolder, `${code}.png`);
  await sharp(svg, { density: 144 })
    .resize({ width })
    .png({ palette: true, colours: 256, dither: 1, compressionLevel: 9, effort: 10 })
    .toFile(file);
  total += statSync(file).size;
}

copyFileSync(join(setRoot, 'LICENSE'), join(output, 'LICENSE.flag-icons'));
const entries = codes.map((code) => `    <file alias="${code}.png">png250px/${code}.png</file>`).join('\n');
writeFileSync(
  join(output, 'flags.qrc'),
  `<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/icons/flags/png250px">\n${entries}\n  </qresource>\n</RCC>\n`,
);
const listed = readdirSync(pngFolder).length;
console.log(`wrote ${listed} flags (${(total / 1024).toFixed(0)} KiB) to assets/flags/png250px`);
