'use strict';
// The packed tarball as a user takes it: installed with npm into a fresh folder (its addon built
// there), then used through require and through import, with its type declarations beside.

const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const { checkout } = require('./support');

const tarball = process.env.KESTRAFIN_NODE_TARBALL;

function projectVersion() {
  const cmake = fs.readFileSync(path.join(checkout, 'CMakeLists.txt'), 'utf8');
  return /^project\(Kestrafin VERSION ([0-9.]+)/m.exec(cmake)[1];
}

// A script run by node in folder; its standard output.
function run(folder, file, text) {
  fs.writeFileSync(path.join(folder, file), text);
  return execFileSync(process.execPath, [file], { cwd: folder, encoding: 'utf8' });
}

const USE = `
  const values = Float32Array.from({ length: 200 }, (_, i) => 100 + Math.sin(i / 5));
  const results = oscillator(values, 20);
  const stream = Stream.fromHistory(values, 20);
  console.log(results.constructor.name, results.length, Number.isNaN(results[50]), results[199] === results[199],
              stream.bars, FIRST_OUTPUT_BAR);`;

test('the tarball installs into a fresh folder and works through require and import', { skip: !tarball && 'KESTRAFIN_NODE_TARBALL is not set' }, () => {
  assert.strictEqual(path.basename(tarball), `kestrafin-${projectVersion()}.tgz`);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrafin-consumer-'));
  try {
    fs.writeFileSync(path.join(folder, 'package.json'), '{ "name": "consumer", "private": true }\n');
    execFileSync('npm', ['install', '--no-audit', '--no-fund', tarball], { cwd: folder, stdio: 'pipe' });
    const installed = path.join(folder, 'node_modules', 'kestrafin');
    const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
    assert.strictEqual(manifest.version, projectVersion());
    assert.ok(fs.existsSync(path.join(installed, manifest.types)), 'the type declarations');
    assert.ok(!fs.existsSync(path.join(installed, 'tests')), 'nothing of the tests');
    assert.ok(!fs.existsSync(path.join(installed, 'build', 'cmake')), 'no build tree left');
    const expected = 'Float32Array 200 true true 200 51\n';
    assert.strictEqual(run(folder, 'use.cjs',
      `const { oscillator, Stream, FIRST_OUTPUT_BAR } = require('kestrafin');${USE}`), expected);
    assert.strictEqual(run(folder, 'use.mjs',
      `import { oscillator, Stream, FIRST_OUTPUT_BAR } from 'kestrafin';\nimport kestrafin from 'kestrafin';\n` +
      `if (kestrafin.oscillator !== oscillator) throw new Error('two packages');${USE}`), expected);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
