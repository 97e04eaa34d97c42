// Local S3 stand-in for development and tests: an S3-compatible server on loopback that checks
// SigV4 signatures (credentials key S3RVER, secret S3RVER) and serves path-style URLs
// (http://127.0.0.1:PORT/BUCKET/KEY). Objects live under S3_DIR.
//
// Environment: S3_PORT (default 14569), S3_DIR (default ./.s3-data), S3_BUCKET (default books),
// S3_PIDFILE (file to write the process id to), S3_VERBOSE=1 (log every request).
'use strict';

// The stand-in's router calls Array.prototype.toReversed (Node 20+); Debian 12 ships Node 18.
if (!Array.prototype.toReversed) {
  Object.defineProperty(Array.prototype, 'toReversed', {
    value: function toReversed() {
      return this.slice().reverse();
    },
    configurable: true,
    writable: true,
  });
}

const fs = require('fs');
const path = require('path');
const S3rver = require('@20minutes/s3rver');

const port = Number(process.env.S3_PORT || 14569);
const directory = path.resolve(process.env.S3_DIR || '.s3-data');
const bucket = process.env.S3_BUCKET || 'books';

const server = new S3rver({
  address: '127.0.0.1',
  port,
  directory,
  silent: process.env.S3_VERBOSE !== '1',
  vhostBuckets: false,
  configureBuckets: [{ name: bucket }],
});

server.run((err, address) => {
  if (err) {
    console.error(`s3 stand-in: cannot start: ${err.message}`);
    process.exit(1);
  }
  console.log(`s3 stand-in listening on http://${address.address}:${address.port}, bucket ${bucket}, data ${directory}`);
});

if (process.env.S3_PIDFILE) fs.writeFileSync(process.env.S3_PIDFILE, `${process.pid}\n`);

const stop = () => {
  server.close(() => process.exit(0));
  setTimeout(() => process.exit(0), 2000).unref();
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
