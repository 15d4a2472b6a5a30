// Pictures other than PCX for the page's tests, made byte by byte where the fault lies in a
// field that a writer does not set (the fourth byte of a 32-bit BMP, a WebP file's EXIF
// orientation, a PNG header's size), and by ImageMagick where any picture will do.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");
const { spawnSync } = require("node:child_process");

// A picture made by ImageMagick in dir (the last command is the output's format, as "PNG24:").
function fromImageMagick(name, commands, dir) {
  const file = path.join(dir, name);
  const format = commands[commands.length - 1];
  const result = spawnSync("convert", [...commands.slice(0, -1), format + file]);
  if (result.status !== 0) throw new Error(`convert: ${result.stderr}`);
  return { Name: name, Bytes: fs.readFileSync(file) };
}

// A 32-bit BMP without compression (BI_RGB); pixel(x, y) gives [red, green, blue, fourth
// byte] from the top row. The plain 40-byte header unless infoBytes says otherwise (124 for
// BITMAPV5HEADER, its masks left 0); rows stored from the bottom unless topDown.
function bmp32(name, width, height, pixel, { infoBytes = 40, topDown = false } = {}) {
  const rows = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const [r, g, b, fourth] = pixel(x, y);
      rows.set([b, g, r, fourth], ((topDown ? y : height - 1 - y) * width + x) * 4);
    }
  }
  const start = 14 + infoBytes;
  const header = Buffer.alloc(start);
  header.write("BM", 0, "latin1");
  header.writeUInt32LE(start + rows.length, 2);
  header.writeUInt32LE(start, 10);
  header.writeUInt32LE(infoBytes, 14);
  header.writeInt32LE(width, 18);
  header.writeInt32LE(topDown ? -height : height, 22);
  header.writeUInt16LE(1, 26);   // planes
  header.writeUInt16LE(32, 28);  // bits per pixel
  header.writeUInt32LE(0, 30);   // BI_RGB
  header.writeUInt32LE(rows.length, 34);
  return { Name: name, Bytes: Buffer.concat([header, rows]) };
}

function riffChunk(tag, data) {
  const size = Buffer.alloc(4);
  size.writeUInt32LE(data.length);
  return Buffer.concat([Buffer.from(tag, "latin1"), size, data,
                        Buffer.alloc(data.length & 1)]);
}

// A lossless WebP of ImageMagick's plasma, width x height, in the extended format with an
// EXIF chunk that gives the orientation (1 to 8) in a little-endian TIFF directory.
function webpWithOrientation(name, width, height, orientation, dir) {
  const plain = fromImageMagick(`plain-${name}`, ["-seed", "3", "-size", `${width}x${height}`,
                                                  "plasma:fractal", "-define",
                                                  "webp:lossless=true", "WEBP:"], dir);
  const image = plain.Bytes.subarray(12);  // the VP8L chunk
  if (image.subarray(0, 4).toString("latin1") !== "VP8L") throw new Error("no VP8L chunk");
  const tiff = Buffer.alloc(8 + 2 + 12 + 4);
  tiff.write("II*\0", 0, "latin1");
  tiff.writeUInt32LE(8, 4);          // the directory's offset
  tiff.writeUInt16LE(1, 8);          // one entry
  tiff.writeUInt16LE(0x0112, 10);    // Orientation
  tiff.writeUInt16LE(3, 12);         // SHORT
  tiff.writeUInt32LE(1, 14);         // one value
  tiff.writeUInt16LE(orientation, 18);
  const canvas = Buffer.alloc(10);
  canvas[0] = 0x08;                  // EXIF present
  canvas.writeUIntLE(width - 1, 4, 3);
  canvas.writeUIntLE(height - 1, 7, 3);
  const body = Buffer.concat([Buffer.from("WEBP", "latin1"), riffChunk("VP8X", canvas), image,
                              riffChunk("EXIF", tiff)]);
  const size = Buffer.alloc(4);
  size.writeUInt32LE(body.length);
  return { Name: name, Bytes: Buffer.concat([Buffer.from("RIFF", "latin1"), size, body]) };
}

// PNG's CRC-32 (Node's zlib.crc32 is newer than some Node versions the tests run on).
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; ++bit) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function pngChunk(tag, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(tag, "latin1"), data])));
  return Buffer.concat([length, Buffer.from(tag, "latin1"), data, crc]);
}

// An RGB PNG of width x height whose rows are all the grey level; rows cuts its image data
// to that many rows (a complete zlib stream of fewer rows than the header says).
function greyPng(name, width, height, level, rows = height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per level
  header[9] = 2;  // RGB
  const row = Buffer.alloc(1 + width * 3, level);
  row[0] = 0;  // no filter
  const data = zlib.deflateSync(Buffer.concat(Array(rows).fill(row)));
  return { Name: name, Bytes: Buffer.concat([
    Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), pngChunk("IHDR", header),
    pngChunk("IDAT", data), pngChunk("IEND", Buffer.alloc(0))]) };
}

module.exports = { fromImageMagick, bmp32, webpWithOrientation, greyPng };
