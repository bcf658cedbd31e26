'use strict';
// Builds the addon build/kestrafin.node from the package's sources (src/ and the library's, in
// library/) with CMake and the platform's C++ compiler; npm runs it when the package is
// installed. Node-API's headers are those installed with Node (include/node beside its bin/;
// Debian's libnode-dev), those of the npm package node-api-headers where it is installed, or
// the folder KESTRAFIN_NODE_API_HEADERS names. Nothing is downloaded. Each compile line is
// printed (npm shows them with --foreground-scripts).

const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..');
const output = path.join(root, 'build');
const work = path.join(output, 'cmake');

function fail(message) {
  console.error(`kestrafin: ${message}`);
  process.exit(1);
}

function headers() {
  const candidates = [];
  if (process.env.KESTRAFIN_NODE_API_HEADERS) candidates.push(process.env.KESTRAFIN_NODE_API_HEADERS);
  candidates.push(path.resolve(path.dirname(process.execPath), '..', 'include', 'node'));
  try {
    candidates.push(require('node-api-headers').include_dir);
  } catch (error) {
    // Not installed: the headers installed with Node are the ones to use.
  }
  const found = candidates.find((folder) => fs.existsSync(path.join(folder, 'node_api.h')));
  if (!found) {
    fail(`no Node-API headers (node_api.h) in ${candidates.join(', ')}: install them with Node ` +
         "(Debian: apt-get install libnode-dev), or 'npm install node-api-headers' first, or " +
         'name their folder in KESTRAFIN_NODE_API_HEADERS');
  }
  return found;
}

function run(program, args) {
  const done = spawnSync(program, args, { stdio: 'inherit' });
  if (done.error) {
    fail(`${program} could not be run (${done.error.message}): the addon is built with CMake 3.25 ` +
         'or later and a C++17 compiler (Debian: apt-get install cmake g++)');
  }
  if (done.status !== 0) fail(`${program} ${args.join(' ')} failed`);
}

const includeDir = headers();
console.log(`kestrafin: building the addon with Node-API headers from ${includeDir}`);
run('cmake', ['-S', root, '-B', work, '-DCMAKE_BUILD_TYPE=Release',
              `-DKESTRAFIN_NODE_API_HEADERS=${includeDir}`, `-DKESTRAFIN_NODE_OUTPUT_DIR=${output}`]);
const jobs = String(Math.max(1, Math.min(os.cpus().length, 16)));
run('cmake', ['--build', work, '--target', 'kestrafin_node', '--verbose', '--parallel', jobs]);

// A Node of another processor (a 32-bit Node on a 64-bit system) cannot load what the compiler
// made: that is said here, not at the first require.
const addon = path.join(output, 'kestrafin.node');
const loaded = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(addon)})`],
                         { encoding: 'utf8' });
if (loaded.status !== 0) {
  fail(`the addon was built but does not load in this Node (${process.arch}): ${loaded.stderr.trim()}`);
}
fs.rmSync(work, { recursive: true, force: true });
console.log(`kestrafin: built ${addon}`);
