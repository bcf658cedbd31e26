'use strict';
// The addon, built when the package was installed (scripts/build.js).

const path = require('path');

const addon = path.join(__dirname, '..', 'build', 'kestrafin.node');
try {
  module.exports = require(addon);
} catch (error) {
  throw new Error(
    `kestrafin: its addon ${addon} does not load (${error.message}); ` +
    'rebuild it with "npm rebuild kestrafin" (docs/node.md says what the build needs)');
}
