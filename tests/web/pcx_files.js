// PCX pictures for the page's tests, built byte by byte: an 8-bit, run-length coded PCX of one
// plane with its 256-colour palette at the end, as munk takes it, and variants with one
// header field changed. Each picture keeps its pixels and palette, so that a test can say
// what the screen must show without asking munk.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

const HeaderBytes = 128;
const PaletteMarker = 12;
const RunFlag = 0xc0;
const LongestRun = 63;

function putWord(bytes, offset, value) {
  bytes[offset] = value & 0xff;
  bytes[offset + 1] = value >> 8;
}

// Runs of 2 to 63 and single bytes with both top bits set as a count and the byte; each row
// coded on its own, padded to an even BytesPerLine.
function encodeRows(pixels, width, height, bytesPerLine) {
  const out = [];
  for (let y = 0; y < height; ++y) {
    const row = (x) => (x < width ? pixels[y * width + x] : 0);
    let x = 0;
    while (x < bytesPerLine) {
      const colour = row(x);
      let run = 1;
      while (x + run < bytesPerLine && run < LongestRun && row(x + run) === colour) ++run;
      if (run > 1 || (colour & RunFlag) === RunFlag) out.push(RunFlag | run);
      out.push(colour);
      x += run;
    }
  }
  return out;
}

// palette: 768 8-bit levels.
function makePcx(name, width, height, pixels, palette) {
  const bytesPerLine = width + (width & 1);
  const header = new Uint8Array(HeaderBytes);
  header[0] = 10;  // manufacturer
  header[1] = 5;   // version 3.0 and later
  header[2] = 1;   // run-length coded
  header[3] = 8;   // bits per pixel
  putWord(header, 8, width - 1);
  putWord(header, 10, height - 1);
  header[65] = 1;  // one plane
  putWord(header, 66, bytesPerLine);
  putWord(header, 68, 1);  // colour palette
  const body = encodeRows(pixels, width, height, bytesPerLine);
  const bytes = Buffer.concat([Buffer.from(header), Buffer.from(body),
                               Buffer.from([PaletteMarker]), Buffer.from(palette)]);
  return { Name: name, Bytes: bytes, Pixels: pixels, Palette: palette };
}

// A palette whose levels are not multiples of 4, so that the 6-bit DAC shows in the screen.
function rainbowPalette() {
  const palette = new Uint8Array(768);
  for (let i = 0; i < 256; ++i) {
    palette[i * 3] = (i * 7 + 3) & 0xff;
    palette[i * 3 + 1] = (255 - i) & 0xff;
    palette[i * 3 + 2] = (i * 13 + 1) & 0xff;
  }
  return palette;
}

// Colours 0 to 199 by position: long literals, no runs to speak of; colour 200 up unused.
function gradient(name, width, height) {
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) pixels[y * width + x] = (x * 3 + y * 5) % 200;
  }
  return makePcx(name, width, height, pixels, rainbowPalette());
}

// Stripes of 1 to 9 pixels in colours 1 to 250, with the top colours (C0h up) among them.
function stripes(name, width, height) {
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    let x = 0;
    let colour = 1 + (y % 250);
    while (x < width) {
      const length = 1 + ((x + y) % 9);
      pixels.fill(colour, y * width + x, Math.min(y * width + width, y * width + x + length));
      x += length;
      colour = 1 + ((colour * 31 + 7) % 250);
    }
  }
  return makePcx(name, width, height, pixels, rainbowPalette());
}

// Every one of the 256 colours once.
function allColours(name) {
  const pixels = new Uint8Array(256);
  for (let i = 0; i < 256; ++i) pixels[i] = i;
  return makePcx(name, 16, 16, pixels, rainbowPalette());
}

function withHeaderByte(name, offset, value) {
  const picture = stripes(name, 16, 16);
  picture.Bytes[offset] = value;
  return picture;
}

function withHeaderWord(name, offset, value) {
  const picture = stripes(name, 16, 16);
  putWord(picture.Bytes, offset, value);
  return picture;
}

// A photo-like picture of 255 colours as ImageMagick writes it.
function fromImageMagick(name, dir) {
  const file = path.join(dir, name);
  const result = spawnSync("convert", ["-seed", "7", "-size", "300x200", "plasma:fractal",
                                       "-colors", "255", "-type", "palette", file]);
  if (result.status !== 0) throw new Error(`convert: ${result.stderr}`);
  return { Name: name, Bytes: fs.readFileSync(file) };
}

// The canvas as the screen shows it: each palette level cut to the DAC's 6 bits and widened
// again to 8, as RGBA.
function expectedScreen(picture, width, height) {
  const widen = (level) => ((level >> 2) << 2) | (level >> 6);
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const colour = picture.Pixels[i];
    for (let c = 0; c < 3; ++c) rgba[i * 4 + c] = widen(picture.Palette[colour * 3 + c]);
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

module.exports = { gradient, stripes, allColours, withHeaderByte, withHeaderWord,
                   fromImageMagick, expectedScreen };
