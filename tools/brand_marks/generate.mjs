// Generates assets/brand_marks/: the Android, Apple and Linux marks of the
// invite-build platform cards as single-path SVGs from the CC0 Simple Icons
// set, the set's licence, and the Qt resource file that lists them (prefix
// "/icons/brand_marks"). The set carries no Windows mark, so windows.svg is
// drawn here: the four panes as plain squares.
// Run once by hand (`npm install && npm run generate` in this folder); the
// build only reads the committed files.

import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
// The package exports no package.json; its main module sits at its root.
const setRoot = dirname(require.resolve('simple-icons'));
const output = join(here, '..', '..', 'assets', 'brand_marks');
mkdirSync(output, { recursive: true });

// The marks draw in the colour the client gives them: the set's own fill is
// dropped and the path fills with black, which the client tints.
const taken = { android: 'android', apple: 'apple', linux: 'linux' };
for (const [name, slug] of Object.entries(taken)) {
  const svg = readFileSync(join(setRoot, 'icons', `${slug}.svg`), 'utf8');
  const path = /<path d="([^"]+)"/.exec(svg);
  if (!path) throw new Error(`no path in ${slug}.svg`);
  writeFileSync(join(output, `${name}.svg`),
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="#000" d="${path[1]}"/></svg>\n`);
}
writeFileSync(join(output, 'windows.svg'),
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="#000" ' +
  'd="M1 1h10.5v10.5H1zM12.5 1H23v10.5H12.5zM1 12.5h10.5V23H1zM12.5 12.5H23V23H12.5z"/></svg>\n');
copyFileSync(join(setRoot, 'LICENSE.md'), join(output, 'LICENSE.simple-icons.md'));

const names = [...Object.keys(taken), 'windows'];
writeFileSync(join(output, 'brand_marks.qrc'),
  '<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/icons/brand_marks">\n' +
  names.map((name) => `    <file>${name}.svg</file>\n`).join('') +
  '  </qresource>\n</RCC>\n');
