'use strict';
// The type declarations, compiled with TypeScript's strict checks against a user's file
// (types/use.ts) that imports the installed package.

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');

test('index.d.ts types every call and refuses what the package refuses', () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrafin-types-'));
  try {
    fs.mkdirSync(path.join(folder, 'node_modules'));
    fs.symlinkSync(process.env.KESTRAFIN_NODE_PACKAGE, path.join(folder, 'node_modules', 'kestrafin'));
    fs.copyFileSync(path.join(__dirname, 'types', 'use.ts'), path.join(folder, 'use.ts'));
    fs.writeFileSync(path.join(folder, 'package.json'), '{ "type": "module", "private": true }\n');
    const compiled = spawnSync('tsc', ['--noEmit', '--strict', '--module', 'nodenext',
      '--moduleResolution', 'nodenext', '--target', 'es2022', 'use.ts'], { cwd: folder, encoding: 'utf8' });
    assert.strictEqual(compiled.error, undefined, 'tsc (Debian: node-typescript) must be installed');
    assert.strictEqual(compiled.status, 0, compiled.stdout + compiled.stderr);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
