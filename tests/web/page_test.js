// The page in a real browser: Debian's chromium, headless, driven by playwright-core. Pictures
// go in through the page's file input, and what the page writes is compared byte for byte
// with what the native munk and vork write from the same files; its screen is compared pixel
// for pixel with the picture.
//
// node --test page_test.js is run by ctest with the environment: MUNK_PAGE (build/web/munk.html),
// MUNK and VORK (the native programs) and MUNK_CHROMIUM.
"use strict";

const { test, describe, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { chromium } = require("playwright-core");
const pcx = require("./pcx_files.js");
const pictures = require("./picture_files.js");

const Page = process.env.MUNK_PAGE;
const Munk = process.env.MUNK;
const Vork = process.env.VORK;
const Work = fs.mkdtempSync(path.join(os.tmpdir(), "munk-page-test-"));

// ---- The native programs ------------------------------------------------------------------

// Runs a native program in dir with input on standard input; returns code and output.
function runNative(program, args, dir, input) {
  const result = spawnSync(program, args, { cwd: dir, input: Buffer.from(input || "", "utf8"),
                                           encoding: "utf8" });
  return { Code: result.status, Stdout: result.stdout, Stderr: result.stderr };
}

// A folder of its own for each case, holding the picture under its name.
function caseFolder(name, files) {
  const dir = fs.mkdtempSync(path.join(Work, `${name}-`));
  for (const [file, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, file), bytes);
  return dir;
}

// munk's own output for a picture: its transcript, exit code and VORK bytes (null if none).
function nativeConversion(name, mode, picture, password) {
  const dir = caseFolder(`native-${name}`, { [picture.Name]: picture.Bytes });
  const output = picture.Name.replace(/\.[^.]*$/, "") + ".vrk";
  const input = mode === "p" ? `${password}\n\n` : "\n";
  const run = runNative(Munk, [mode, picture.Name, output], dir, input);
  const file = path.join(dir, output);
  return { ...run, Vork: fs.existsSync(file) ? fs.readFileSync(file) : null };
}

// The page's screen as a screenshot shows it: the canvas's box, which lies on whole pixels.
async function screenShot(page) {
  const box = await page.locator("#screen").boundingBox();
  const clip = { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(box.width),
                 height: Math.round(box.height) };
  return pngPixels(await page.screenshot({ clip }));
}

// RGBA pixels of a PNG, read by ImageMagick.
function pngPixels(bytes) {
  const result = spawnSync("convert", ["png:-", "-depth", "8", "rgba:-"], { input: bytes });
  assert.equal(result.status, 0, String(result.stderr));
  return result.stdout;
}

// ---- The page -----------------------------------------------------------------------------

let context = null;
let userDataDir = null;
const requests = [];

before(async () => {
  // A new, empty profile: nothing of an earlier run, nothing the browser fetches for itself.
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "munk-chromium-"));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.MUNK_CHROMIUM,
    headless: true,
    // The sandbox cannot start as root; anyone else keeps it.
    chromiumSandbox: process.getuid() !== 0,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--force-color-profile=srgb"],
    viewport: { width: 1280, height: 720 },
    deviceScaleFactor: 1,
    acceptDownloads: true,
  });
  context.on("request", (request) => requests.push(request.url()));
});

after(async () => {
  if (context) await context.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
  fs.rmSync(Work, { recursive: true, force: true });
});

// A page of its own; withoutWebgl takes WebGL 2 away from it, as a browser without it has.
async function openPage(url, { withoutWebgl = false } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (withoutWebgl) {
    await page.addInitScript(() => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
        return type === "webgl2" ? null : getContext.call(this, type, ...rest);
      };
    });
  }
  await page.goto(url || `file://${Page}`);
  await page.waitForSelector("body[data-ready=yes]");
  page.Errors = errors;
  return page;
}

// Puts a file into the page's file input and waits until the page has dealt with it.
async function pick(page, name, bytes) {
  await page.evaluate(() => { document.getElementById("status").dataset.kind = "busy"; });
  await page.setInputFiles("#picture", { name, mimeType: "application/octet-stream",
                                         buffer: Buffer.from(bytes) });
  await page.waitForFunction(() => document.getElementById("status").dataset.kind !== "busy");
}

async function choose(page, mode, password) {
  await page.check(`input[name=mode][value=${mode}]`);
  if (mode === "p") await page.fill("#password", password);
}

// Enter in the page, as a user converts; the download when one comes.
async function convertInPage(page) {
  const download = page.waitForEvent("download", { timeout: 5000 }).catch(() => null);
  await page.evaluate(() => { document.getElementById("status").dataset.kind = "busy"; });
  // In the password field when there is one, else on the page itself.
  if (await page.isEnabled("#password")) {
    await page.focus("#password");
  } else {
    await page.evaluate(() => document.activeElement.blur());
  }
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("status").dataset.kind !== "busy");
  const done = await page.evaluate(() => document.getElementById("status").dataset.kind);
  if (done !== "done") return null;
  const file = await download;
  return file === null ? null : fs.readFileSync(await file.path());
}

async function pageText(page, id) {
  return page.evaluate((which) => document.getElementById(which).textContent, id);
}

async function exitCode(page) {
  return page.evaluate(() => document.getElementById("controls").dataset.exitCode);
}

// ---- Conversions: the same bytes as munk --------------------------------------------------

const Conversions = [
  { Name: "Small320x200", Picture: pcx.gradient("small.pcx", 320, 200), Mode: "c" },
  { Name: "Mode101", Picture: pcx.stripes("stripes.pcx", 640, 480), Mode: "c" },
  { Name: "OddWidth", Picture: pcx.gradient("odd.pcx", 33, 7), Mode: "c" },
  { Name: "WiderThanMode", Picture: pcx.stripes("wide.pcx", 1300, 20), Mode: "c" },
  { Name: "Protected", Picture: pcx.stripes("secret.pcx", 800, 600), Mode: "p",
    Password: "correct horse" },
  { Name: "ProtectedUtf8", Picture: pcx.gradient("grün.pcx", 64, 64), Mode: "p",
    Password: "Grüße, Jörg" },
  { Name: "ImageMagick", Picture: pcx.fromImageMagick("plasma.pcx", Work), Mode: "c" },
];

describe("conversions give munk's bytes", () => {
  for (const row of Conversions) {
    test(row.Name, async () => {
      const native = nativeConversion(row.Name, row.Mode, row.Picture, row.Password);
      assert.equal(native.Code, 0, native.Stdout);
      const page = await openPage();
      await pick(page, row.Picture.Name, row.Picture.Bytes);
      await choose(page, row.Mode, row.Password);
      const written = await convertInPage(page);
      assert.ok(written !== null, await pageText(page, "status"));
      assert.ok(native.Vork.equals(written), `${row.Name}: the page's VORK file differs`);
      assert.equal(await pageText(page, "console"), native.Stdout);
      assert.deepEqual(page.Errors, []);
      await page.close();
    });
  }
});

// The page makes each conversion's instance ahead, while it waits for the user: one made
// for a plain conversion serves a protected one as well, and a second conversion gets one
// made anew.
test("conversions in instances made ahead", async () => {
  const picture = pcx.stripes("ahead.pcx", 640, 480);
  const page = await openPage();
  await pick(page, picture.Name, picture.Bytes);
  for (const [mode, password] of [["c"], ["p", "made ahead"], ["c"]]) {
    await page.waitForSelector("#controls[data-prepared=yes]");
    await choose(page, mode, password);
    const native = nativeConversion(`ahead-${mode}`, mode, picture, password);
    const written = await convertInPage(page);
    assert.ok(written !== null && native.Vork.equals(written), `mode ${mode}: the file differs`);
    assert.equal(await pageText(page, "console"), native.Stdout);
  }
  await page.close();
});

// ---- Pictures the browser decodes: the same bytes as vork import -----------------------
// The browser decodes them, vork import decodes them with libvips: the same levels for each
// of these formats.

// A picture made by ImageMagick (the last command is the output's format, as "PNG24:"). The
// alpha of the transparent one is 0 or 255 only, which a browser's canvas keeps exactly (it
// holds its pixels with the alpha multiplied in).
function makePicture(name, commands) {
  return pictures.fromImageMagick(name, commands, Work);
}

// Where a browser and vork import could read a picture differently: the fourth byte of a
// 32-bit BMP (alpha, as vork import reads it, unless it is 0 everywhere), a WebP's EXIF
// orientation, 16-bit levels with partial alpha.
const Oriented = [1, 2, 3, 4, 5, 6, 7, 8].map((orientation) => ({
  Name: `WebpOrientation${orientation}`,
  Picture: () => pictures.webpWithOrientation(`turned${orientation}.webp`, 12, 6, orientation, Work),
  Options: [],
}));

const Imports = [
  { Name: "Photo255", Make: ["-seed", "5", "-size", "160x120", "plasma:fractal", "PNG24:"],
    File: "photo.png", Options: [] },
  { Name: "Photo16Dithered", Make: ["-seed", "9", "-size", "97x61", "plasma:fractal", "PNG24:"],
    File: "dithered.png", Colours: 16, Dither: true, Options: ["--colours", "16", "--dither"] },
  { Name: "TransparentOverWhite",
    Make: ["-size", "80x60", "xc:none", "+antialias", "-fill", "#c03070", "-draw",
          "circle 40,30 40,8", "PNG32:"],
    File: "circle.png", Background: "#ffffff", Options: ["--background", "white"] },
  { Name: "TranslucentOverColour",
    Make: ["-seed", "4", "-size", "90x70", "plasma:fractal", "-alpha", "set", "-channel", "A",
           "-evaluate", "set", "3%", "+channel", "PNG32:"],
    File: "translucent.png", Background: "#80a0c0", Options: ["--background", "80a0c0"] },
  { Name: "Jpeg", Make: ["-seed", "5", "-size", "160x120", "plasma:fractal", "JPEG:"],
    File: "photo.jpg", Options: [] },
  { Name: "Gif", Make: ["-seed", "5", "-size", "160x120", "plasma:fractal", "GIF:"],
    File: "photo.gif", Options: [] },
  { Name: "Bmp", Make: ["-seed", "5", "-size", "160x120", "plasma:fractal", "BMP3:"],
    File: "photo.bmp", Options: [] },
  { Name: "WebpLossless", Make: ["-seed", "5", "-size", "160x120", "plasma:fractal", "-define", "webp:lossless=true", "WEBP:"],
    File: "photo.webp", Options: [] },
  { Name: "Bmp32FourthByteAlpha",
    Picture: () => pictures.bmp32("alpha.bmp", 16, 4, (x, y) => [200, 100, 50, (y * 16 + x) * 17 % 256]),
    Options: [] },
  { Name: "Bmp32TopDown",
    Picture: () => pictures.bmp32("topdown.bmp", 16, 5, (x, y) => [x * 15, y * 50, 90, x * 16 + y],
                                  { topDown: true }),
    Background: "#ffffff", Options: ["--background", "ffffff"] },
  // With a larger header and no bit fields, the fourth byte is no alpha.
  { Name: "Bmp32V5HeaderFourthByte",
    Picture: () => pictures.bmp32("v5.bmp", 16, 4, (x, y) => [200, 100, 50, (y * 16 + x) * 17 % 256],
                                  { infoBytes: 124 }),
    Options: [] },
  { Name: "Bmp32FourthByteZero",
    Picture: () => pictures.bmp32("opaque.bmp", 40, 25, (x, y) => [x * 6, y * 10, 50, 0]),
    Options: [] },
  { Name: "Bmp32Photo",
    Picture: () => {
      const photo = pngPixels(makePicture("bmp-source.png", ["-seed", "7", "-size", "80x50",
                                                              "plasma:fractal", "PNG24:"]).Bytes);
      return pictures.bmp32("photo32.bmp", 80, 50, (x, y) => {
        const at = (y * 80 + x) * 4;
        return [photo[at], photo[at + 1], photo[at + 2], (x * 3 + y * 5) % 256];
      });
    },
    Background: "#808080", Options: ["--background", "808080"] },
  ...Oriented,
  { Name: "Rgba16OverGrey",
    Make: ["-seed", "4", "-size", "90x70", "plasma:fractal", "-alpha", "set", "-channel", "A",
           "-fx", "i/w", "+channel", "-depth", "16", "PNG64:"],
    File: "deep.png", Background: "#808080", Options: ["--background", "808080"] },
  { Name: "ExactFewColours",
    Make: ["-size", "30x20", "xc:black", "-fill", "white", "-draw", "rectangle 5,5 14,14", "PNG24:"],
    File: "flat.png", Options: [] },
];

// What vork import says of the picture: "N colours, PSNR X dB" or "N colours, exact".
function importFigures(stdout) {
  const figures = stdout.match(/, (\d+) colours, (PSNR [0-9.]+ dB|exact), /);
  assert.ok(figures, `vork import says: ${stdout}`);
  return `brought to ${figures[1]} colours (${figures[2]})`;
}

describe("pictures give vork import's bytes", () => {
  for (const row of Imports) {
    test(row.Name, async () => {
      const picture = row.Picture ? row.Picture() : makePicture(row.File, row.Make);
      const dir = caseFolder(`import-${row.Name}`, { [picture.Name]: picture.Bytes });
      const imported = runNative(Vork, ["import", ...row.Options, "-o", "out.vrk", picture.Name],
                                 dir);
      assert.equal(imported.Code, 0, imported.Stderr);
      const page = await openPage();
      await page.click("#colour-options summary");
      if (row.Colours) await page.fill("#colours", String(row.Colours));
      if (row.Dither) await page.check("#dither");
      if (row.Background) {
        await page.evaluate((colour) => { document.getElementById("background").value = colour; },
                            row.Background);
      }
      await pick(page, picture.Name, picture.Bytes);
      assert.ok((await pageText(page, "status")).includes(importFigures(imported.Stdout)),
                `the status does not say what vork import says: ${imported.Stdout}`);
      const written = await convertInPage(page);
      assert.ok(written !== null, await pageText(page, "status"));
      assert.ok(fs.readFileSync(path.join(dir, "out.vrk")).equals(written),
                `${row.Name}: the page's VORK file differs from vork import's`);
      assert.deepEqual(page.Errors, []);
      await page.close();
    });
  }
});

// Without WebGL 2 the page reads pixels through a 2D canvas, which keeps opaque and wholly
// transparent pixels exactly and partly transparent ones with the alpha multiplied in.
describe("without WebGL 2", () => {
  test("OpaqueStillExact", async () => {
    const picture = makePicture("opaque16.png", ["-seed", "6", "-size", "90x70", "plasma:fractal",
                                                 "-depth", "16", "PNG48:"]);
    const dir = caseFolder("nogl-opaque", { [picture.Name]: picture.Bytes });
    const imported = runNative(Vork, ["import", "-o", "out.vrk", picture.Name], dir);
    assert.equal(imported.Code, 0, imported.Stderr);
    const page = await openPage(undefined, { withoutWebgl: true });
    await pick(page, picture.Name, picture.Bytes);
    assert.doesNotMatch(await pageText(page, "status"), /cannot be made exactly/);
    const written = await convertInPage(page);
    assert.ok(written !== null && fs.readFileSync(path.join(dir, "out.vrk")).equals(written));
    await page.close();
  });

  test("PartlyTransparentSaysSo", async () => {
    const row = Imports.find((candidate) => candidate.Name === "Rgba16OverGrey");
    const picture = makePicture(row.File, row.Make);
    const page = await openPage(undefined, { withoutWebgl: true });
    await page.click("#colour-options summary");
    await page.evaluate(() => { document.getElementById("background").value = "#808080"; });
    await pick(page, picture.Name, picture.Bytes);
    assert.match(await pageText(page, "status"),
                 /This picture cannot be made exactly in this browser: without WebGL 2/);
    await page.close();
  });
});

// ---- Refusals of pictures other than PCX: vork import's words -------------------------------
// A picture that is no PCX file goes the import's way, and the page refuses it with vork
// import's sentence after the picture's name (vork import's line without "vork: "), never
// with munk's PCX refusals; Like names a picture whose refusal by vork import gives the words
// where vork import itself takes this one.

// A lossless WebP cut in half, under the name given.
function cutInHalf(name) {
  const whole = makePicture("whole.webp", ["-seed", "2", "-size", "64x64", "plasma:fractal",
                                           "-define", "webp:lossless=true", "WEBP:"]);
  return { Name: name, Bytes: whole.Bytes.subarray(0, whole.Bytes.length >> 1) };
}

const ImportRefusals = [
  { Name: "NotAPicture", Picture: () => ({ Name: "notes.txt", Bytes: Buffer.from("no picture here\n") }) },
  { Name: "NotAPictureNamedPcx", Picture: () => ({ Name: "notes.pcx", Bytes: Buffer.from("no picture\n") }) },
  { Name: "EmptyPng", Picture: () => ({ Name: "empty.png", Bytes: Buffer.alloc(0) }) },
  { Name: "ClaimsTooMuch", Picture: () => pictures.greyPng("huge.png", 100000, 100000, 0, 1),
    Prefix: true },
  { Name: "TooManyPixels", Picture: () => pictures.greyPng("many.png", 60000, 300, 0, 1),
    Prefix: true },
  // vork import's damaged-picture sentence from a WebP cut in half, which it refuses on every
  // run: a PNG or JPEG cut short it converts on some runs and refuses on others.
  { Name: "WebpCutShort", Picture: () => cutInHalf("cut.webp") },
  { Name: "PngCutShort", Picture: () => pictures.greyPng("short.png", 64, 64, 90, 40),
    Like: () => cutInHalf("short.png") },
  { Name: "JpegCutShort",
    Picture: () => {
      const whole = makePicture("whole.jpg", ["-seed", "5", "-size", "160x120", "plasma:fractal", "JPEG:"]);
      return { Name: "cut.jpg", Bytes: whole.Bytes.subarray(0, whole.Bytes.length >> 1) };
    },
    Like: () => cutInHalf("cut.jpg") },
  { Name: "TooLargeForTheDisplay", Picture: () => pictures.greyPng("wide-42000x201.png", 42000, 201, 128),
    Prefix: true },
];

describe("refusals of other pictures in vork import's words", () => {
  for (const row of ImportRefusals) {
    test(row.Name, async () => {
      const picture = row.Picture();
      const like = row.Like ? row.Like() : picture;
      const dir = caseFolder(`refused-${row.Name}`, { [like.Name]: like.Bytes });
      const imported = runNative(Vork, ["import", "-o", "out.vrk", like.Name], dir);
      assert.equal(imported.Code, 1, imported.Stdout);
      const said = imported.Stderr.split("\n")[0].replace(/^vork: /, "");
      const page = await openPage();
      await pick(page, picture.Name, picture.Bytes);
      const status = await pageText(page, "status");
      if (row.Prefix) {
        // vork import adds its --fit hint, which the page has no option for.
        assert.ok(status.length > picture.Name.length + 2 && said.startsWith(status),
                  `the page says "${status}", vork import "${said}"`);
      } else {
        assert.equal(status, said);
      }
      assert.equal(await pageText(page, "console"), `${status}\n`);
      assert.equal(await exitCode(page), "1");
      assert.ok(await page.isDisabled("#convert"));
      assert.deepEqual(page.Errors, []);
      await page.close();
    });
  }

  test("TiffByName", async () => {
    const picture = makePicture("photo.tif", ["-size", "20x20", "xc:red", "TIFF:"]);
    const page = await openPage();
    await pick(page, picture.Name, picture.Bytes);
    assert.equal(await pageText(page, "status"),
                 "photo.tif: a TIFF picture, which this page cannot read (the browser decodes " +
                 "no TIFF); vork import converts it");
    assert.equal(await exitCode(page), "1");
    // What the page says of vork import holds.
    const dir = caseFolder("tiff", { [picture.Name]: picture.Bytes });
    assert.equal(runNative(Vork, ["import", "-o", "out.vrk", picture.Name], dir).Code, 0);
    await page.close();
  });
});

// ---- Refusals: munk's words and codes -----------------------------------------------------

const Refusals = [
  { Name: "NotRle", Picture: pcx.withHeaderByte("raw.pcx", 2, 0) },
  { Name: "FourBits", Picture: pcx.withHeaderByte("four.pcx", 3, 4) },
  { Name: "ColourPlanes", Picture: pcx.withHeaderByte("planes.pcx", 65, 3) },
  { Name: "NoPixels", Picture: pcx.withHeaderWord("empty.pcx", 8, 0xffff) },
  { Name: "TooLarge", Picture: pcx.stripes("huge.pcx", 16000, 1100) },
  { Name: "CutInHeader", Picture: { Name: "cut.pcx", Bytes: pcx.stripes("x", 8, 8).Bytes.subarray(0, 10) } },
  { Name: "OutputIsInput", Picture: pcx.stripes("same.vrk", 8, 8) },
  { Name: "AllColours", Picture: pcx.allColours("all.pcx"), AtConversion: true },
];

// In protected mode munk p asks for the password before it reads the picture: its refusal
// has the "Password: " line, chosen before the pick or after it.
Refusals.push(
  { Name: "ProtectedNotRle", Picture: pcx.withHeaderByte("rawp.pcx", 2, 0), Mode: "p",
    Password: "pass word" },
  { Name: "ProtectedChosenAfterPick", Picture: pcx.withHeaderByte("planesp.pcx", 65, 3), Mode: "p",
    Password: "pass word", ChooseAfterPick: true },
  { Name: "ProtectedAllColours", Picture: pcx.allColours("allp.pcx"), Mode: "p", Password: "xyz",
    AtConversion: true });

describe("refusals in munk's words", () => {
  for (const row of Refusals) {
    test(row.Name, async () => {
      const mode = row.Mode || "c";
      const native = nativeConversion(row.Name, mode, row.Picture, row.Password);
      assert.notEqual(native.Code, 0, `${row.Name} is no refusal for munk`);
      if (mode === "p") assert.match(native.Stdout, /Password: /);
      const page = await openPage();
      if (!row.ChooseAfterPick) await choose(page, mode, row.Password);
      await pick(page, row.Picture.Name, row.Picture.Bytes);
      if (row.ChooseAfterPick) {
        await choose(page, mode, row.Password);
        await page.locator("#password").blur();
      }
      if (row.AtConversion) {
        assert.equal(await convertInPage(page), null, "a file was offered");
      }
      assert.equal(await pageText(page, "console"), native.Stdout);
      assert.equal(await exitCode(page), String(native.Code));
      const lastLine = native.Stdout.split("\n").filter((line) => line.trim()).pop();
      assert.ok((await pageText(page, "status")).includes(lastLine),
                `the status does not say "${lastLine}"`);
      await page.close();
    });
  }

  test("ShortPassword", async () => {
    const picture = pcx.stripes("short.pcx", 16, 16);
    const page = await openPage();
    await pick(page, picture.Name, picture.Bytes);
    await choose(page, "p", "x");
    assert.equal(await convertInPage(page), null);
    assert.equal(await pageText(page, "status"), "The Password must have at least 2 Chars!");
    // The same picture then converts with a good password, as munk's dialogue asks again.
    await choose(page, "p", "xy");
    const written = await convertInPage(page);
    const native = nativeConversion("ShortPassword", "p", picture, "xy");
    assert.ok(written !== null && native.Vork.equals(written));
    await page.close();
  });
});

// ---- The screen -----------------------------------------------------------------------------

describe("the screen", () => {
  test("shows the picture pixel for pixel in the DAC's colours", async () => {
    const picture = pcx.stripes("screen.pcx", 320, 240);
    const page = await openPage();
    await pick(page, picture.Name, picture.Bytes);
    assert.match(await pageText(page, "screen-caption"),
                 /^VESA mode 100h, 640 × 400, 256 colours; the picture's canvas 320 × 240$/);
    const shot = await screenShot(page);
    assert.equal(shot.length, 320 * 240 * 4);
    const expected = pcx.expectedScreen(picture, 320, 240);
    let wrong = 0;
    for (let i = 0; i < expected.length; ++i) wrong += shot[i] !== expected[i];
    assert.equal(wrong, 0, "bytes of the screenshot differ from the picture");
    await page.close();
  });
});

// ---- VORK files: vork's figures, the password, the exports ------------------------------

describe("VORK files open as vork opens them", () => {
  const picture = pcx.stripes("opened.pcx", 200, 150);
  let plain = null;
  let secret = null;
  const password = "open sesame";

  before(() => {
    plain = nativeConversion("plain", "c", picture).Vork;
    secret = nativeConversion("secret", "p", picture, password).Vork;
  });

  async function openVork(page, name, bytes, mode, typed) {
    await choose(page, mode, typed);
    await pick(page, name, bytes);
    if (mode === "p") {
      await page.evaluate(() => { document.getElementById("status").dataset.kind = "busy"; });
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.getElementById("status").dataset.kind !== "busy");
    }
  }

  test("PlainInfoAndExports", async () => {
    const dir = caseFolder("vork-plain", { "opened.vrk": plain });
    const info = runNative(Vork, ["info", "opened.vrk"], dir);
    const page = await openPage();
    await openVork(page, "opened.vrk", plain, "c");
    assert.equal(await pageText(page, "console"), info.Stdout);

    const pcxDownload = page.waitForEvent("download");
    await page.click("#export-pcx");
    const pagePcx = fs.readFileSync(await (await pcxDownload).path());
    runNative(Vork, ["export", "opened.vrk", "vork.pcx"], dir);
    assert.ok(fs.readFileSync(path.join(dir, "vork.pcx")).equals(pagePcx), "PCX export differs");

    const pngDownload = page.waitForEvent("download");
    await page.click("#export-png");
    const pagePng = fs.readFileSync(await (await pngDownload).path());
    runNative(Vork, ["export", "opened.vrk", "vork.png"], dir);
    assert.ok(pngPixels(fs.readFileSync(path.join(dir, "vork.png"))).equals(pngPixels(pagePng)),
              "PNG export has other pixels");
    await page.close();
  });

  test("ProtectedWithoutPassword", async () => {
    const dir = caseFolder("vork-unknown", { "secret.vrk": secret });
    const info = runNative(Vork, ["info", "secret.vrk"], dir);
    const page = await openPage();
    await openVork(page, "secret.vrk", secret, "c");
    assert.equal(await pageText(page, "console"), info.Stdout);
    assert.match(await pageText(page, "status"), /does not check as plain/);
    await page.close();
  });

  test("ProtectedRightPassword", async () => {
    const dir = caseFolder("vork-right", { "secret.vrk": secret });
    const info = runNative(Vork, ["info", "-p", "secret.vrk"], dir, `${password}\n`);
    const page = await openPage();
    await openVork(page, "secret.vrk", secret, "p", password);
    assert.equal(await pageText(page, "console"), info.Stdout);
    const shot = await screenShot(page);
    assert.ok(shot.equals(Buffer.from(pcx.expectedScreen(picture, 200, 150))));
    await page.close();
  });

  test("ProtectedWrongPassword", async () => {
    const dir = caseFolder("vork-wrong", { "secret.vrk": secret });
    const info = runNative(Vork, ["info", "-p", "secret.vrk"], dir, "open sesame!\n");
    assert.equal(info.Code, 1);
    const page = await openPage();
    await openVork(page, "secret.vrk", secret, "p", "open sesame!");
    assert.equal(await pageText(page, "status"), "secret.vrk: wrong password or damaged file");
    assert.equal(info.Stderr, "vork: secret.vrk: wrong password or damaged file\n");
    assert.equal(await exitCode(page), "1");
    await page.close();
  });
});

// ---- No network ---------------------------------------------------------------------------

describe("the page needs nothing but itself", () => {
  test("FromFileOffline", async () => {
    await context.setOffline(true);
    const seen = requests.length;
    const page = await openPage();
    const picture = pcx.gradient("offline.pcx", 64, 48);
    await pick(page, picture.Name, picture.Bytes);
    const written = await convertInPage(page);
    assert.ok(written !== null);
    assert.deepEqual(requests.slice(seen), [`file://${Page}`]);
    await page.close();
    await context.setOffline(false);
  });

  test("FromStaticServer", async () => {
    const server = http.createServer((request, response) => {
      if (request.url !== "/munk.html") {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(fs.readFileSync(Page));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const url = `http://127.0.0.1:${server.address().port}/munk.html`;
    // Every request but the page itself is refused, as on a machine without a network.
    await context.route("**/*", (route) =>
      route.request().url() === url ? route.continue() : route.abort());
    const seen = requests.length;
    const page = await openPage(url);
    const picture = pcx.stripes("served.pcx", 100, 100);
    await pick(page, picture.Name, picture.Bytes);
    const written = await convertInPage(page);
    const native = nativeConversion("served", "c", picture);
    assert.ok(written !== null && native.Vork.equals(written));
    assert.deepEqual(requests.slice(seen), [url]);
    await page.close();
    await context.unrouteAll();
    server.close();
  });
});

// ---- The keyboard alone --------------------------------------------------------------------

describe("the keyboard alone", () => {
  async function focused(page) {
    return page.evaluate(() => {
      const element = document.activeElement;
      return element.id || `${element.tagName.toLowerCase()}[${element.value || ""}]`;
    });
  }

  // From the first Tab to the download: Tab to the file input, Space opens the chooser, the
  // picture is picked, and Enter converts without opening the chooser again.
  async function convertWithKeys(page, picture, before) {
    // Listened for from the start: the driver takes the browser's file chooser over only once
    // a listener is there, and a chooser opened before would be the browser's own.
    let choosers = 0;
    page.on("filechooser", () => ++choosers);
    const chooser = page.waitForEvent("filechooser");
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "picture");
    if (before) await before();
    await page.keyboard.press("Space");
    await page.evaluate(() => { document.getElementById("status").dataset.kind = "busy"; });
    await (await chooser).setFiles({ name: picture.Name, mimeType: "application/octet-stream",
                                     buffer: Buffer.from(picture.Bytes) });
    await page.waitForFunction(() => document.getElementById("status").dataset.kind !== "busy");
    assert.equal(await focused(page), "picture");
    const download = page.waitForEvent("download", { timeout: 10000 });
    await page.keyboard.press("Enter");
    const written = fs.readFileSync(await (await download).path());
    assert.equal(choosers, 1, "Enter opened the file chooser again");
    return written;
  }

  test("Plain", async () => {
    const picture = pcx.gradient("keys.pcx", 120, 90);
    const native = nativeConversion("keys", "c", picture);
    const page = await openPage();
    const written = await convertWithKeys(page, picture);
    assert.ok(native.Vork.equals(written));
    assert.equal(await pageText(page, "console"), native.Stdout);
    await page.close();
  });

  test("Protected", async () => {
    const picture = pcx.stripes("keysp.pcx", 120, 90);
    const password = "by keys";
    const native = nativeConversion("keysp", "p", picture, password);
    const page = await openPage();
    const written = await convertWithKeys(page, picture, async () => {
      // On to "plain", Down to "protected", on to the password, and back to the file input.
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      assert.equal(await focused(page), "input[c]");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Tab");
      assert.equal(await focused(page), "password");
      await page.keyboard.type(password);
      for (let i = 0; i < 3; ++i) await page.keyboard.press("Shift+Tab");
      assert.equal(await focused(page), "picture");
    });
    assert.ok(native.Vork.equals(written));
    assert.equal(await pageText(page, "console"), native.Stdout);
    await page.close();
  });
});

// ---- Seen at once --------------------------------------------------------------------------

describe("what changes is in the window", () => {
  async function inWindow(page, id) {
    return page.evaluate((which) => {
      const box = document.getElementById(which).getBoundingClientRect();
      return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight;
    }, id);
  }

  for (const [width, height] of [[1280, 720], [390, 844]]) {
    test(`At${width}x${height}`, async () => {
      const page = await openPage();
      await page.setViewportSize({ width, height });
      // With the colour options open, as after choosing colours, the form is at its longest.
      await page.click("#colour-options summary");
      // A refusal of several lines.
      const tiff = makePicture("seen.tif", ["-size", "8x8", "xc:red", "TIFF:"]);
      await pick(page, tiff.Name, tiff.Bytes);
      assert.ok(await inWindow(page, "status"), "the refusal is out of the window");
      assert.ok(await page.evaluate(() => document.getElementById("status").getClientRects().length === 1 &&
                                          document.getElementById("status").offsetHeight > 40),
                "the refusal does not run over lines");
      await page.evaluate(() => window.scrollTo(0, 0));
      const picture = pcx.gradient("seen.pcx", 320, 200);
      await pick(page, picture.Name, picture.Bytes);
      assert.match(await pageText(page, "status"), /is shown as munk shows it/);
      assert.ok(await inWindow(page, "status"), "the status is out of the window");
      const top = await page.evaluate(() => document.getElementById("screen").getBoundingClientRect().top);
      assert.ok(top >= 0 && top < height - 50, `the screen starts at y=${top}`);
      await page.evaluate(() => window.scrollTo(0, 0));
      assert.ok((await convertInPage(page)) !== null);
      assert.ok(await inWindow(page, "download"), "the download is out of the window");
      assert.ok(await inWindow(page, "status"), "the status is out of the window");
      await page.close();
    });
  }
});

// ---- Contrast ------------------------------------------------------------------------------

// The contrast (WCAG 2) of every text of the page with what is behind it, from the computed
// styles: the colour with the opacity of the element and its ancestors, over the background
// colours from the nearest opaque one up; the file input's button as its own text.
async function contrasts(page) {
  return page.evaluate(() => {
    const parse = (colour) => {
      const found = colour.match(/^rgba?\(([^)]*)\)$/);
      if (!found) throw new Error(`a colour not in rgb(): ${colour}`);
      const parts = found[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
    };
    const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3]))
      .concat(1);
    // Under everything, the browser's own page colour for the scheme.
    const probe = document.createElement("div");
    probe.style.backgroundColor = "Canvas";
    document.body.append(probe);
    const canvas = parse(getComputedStyle(probe).backgroundColor);
    probe.remove();
    const behind = (element) => {
      const layers = [];
      for (let at = element; at; at = at.parentElement) {
        const colour = parse(getComputedStyle(at).backgroundColor);
        if (colour[3] > 0) layers.push(colour);
        if (colour[3] === 1) break;
      }
      return layers.reverse().reduce((under, layer) => over(layer, under), canvas);
    };
    const luminance = (colour) => {
      const [r, g, b] = colour.slice(0, 3).map((level) => {
        const v = level / 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (text, background) => {
      const a = luminance(over(text, background));
      const b = luminance(background);
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    };
    const opacity = (element) => {
      let product = 1;
      for (let at = element; at; at = at.parentElement) product *= Number(getComputedStyle(at).opacity);
      return product;
    };
    const found = [];
    for (const element of document.querySelectorAll("body *")) {
      const style = getComputedStyle(element);
      if (element.getClientRects().length === 0 || style.visibility !== "visible") continue;
      const ownText = [...element.childNodes].some((node) => node.nodeType === 3 && node.textContent.trim());
      const textControl = element.matches("button, input[type=number], input[type=password]");
      if (!ownText && !textControl) continue;
      const colour = parse(style.color);
      colour[3] *= opacity(element);
      const what = `${element.tagName.toLowerCase()}${element.id ? "#" + element.id : ""} ` +
                   `"${element.textContent.trim().slice(0, 30)}"`;
      found.push({ What: what, Ratio: ratio(colour, behind(element)) });
      if (element.matches("input[type=file]")) {
        const button = getComputedStyle(element, "::file-selector-button");
        const face = over(parse(button.backgroundColor), behind(element));
        const label = parse(button.color);
        label[3] *= opacity(element);
        found.push({ What: "the file input's button", Ratio: ratio(label, face) });
      }
    }
    return found;
  });
}

describe("every text at least 4.5:1", () => {
  for (const scheme of ["light", "dark"]) {
    test(`${scheme[0].toUpperCase()}${scheme.slice(1)}Scheme`, async () => {
      const page = await openPage();
      await page.emulateMedia({ colorScheme: scheme });
      await page.click("#colour-options summary");
      const seen = [];
      const look = async (when) => {
        for (const found of await contrasts(page)) seen.push({ ...found, When: when });
      };
      await look("at the start");
      const tiff = makePicture("contrast.tif", ["-size", "8x8", "xc:red", "TIFF:"]);
      await pick(page, tiff.Name, tiff.Bytes);
      assert.equal(await page.evaluate(() => document.getElementById("status").dataset.kind), "refused");
      await look("after a refusal");
      const picture = pcx.gradient("contrast.pcx", 64, 48);
      await pick(page, picture.Name, picture.Bytes);
      assert.ok((await convertInPage(page)) !== null);
      await look("after a conversion");
      const vork = nativeConversion("contrast", "c", picture).Vork;
      await pick(page, "contrast.vrk", vork);
      await look("with a VORK file open");
      await choose(page, "p", "xy");
      await look("in protected mode");
      assert.ok(seen.some((found) => /status/.test(found.What)) && seen.length > 20);
      const low = seen.filter((found) => found.Ratio < 4.5)
        .map((found) => `${found.What} ${found.When}: ${found.Ratio.toFixed(2)}:1`);
      assert.deepEqual(low, []);
      await page.close();
    });
  }
});

// ---- The README's figures ------------------------------------------------------------------

test("the README gives the built page's size", () => {
  const readme = fs.readFileSync(path.join(__dirname, "..", "..", "README.md"), "utf8");
  const figures = readme.replace(/\s+/g, " ")
    .match(/The page is (\d+) kB, of which its module takes (\d+) kB in base64 \((\d+) kB of WebAssembly\)/);
  assert.ok(figures, "the README does not give the page's size");
  const page = fs.readFileSync(Page, "utf8");
  const base64 = page.match(/<script type="application\/octet-stream" id="module">([^<]*)<\/script>/)[1];
  const measured = [Buffer.byteLength(page), base64.length, Buffer.from(base64, "base64").length];
  // Within 3% of the page as built: the figures need no new writing for every small change.
  measured.forEach((bytes, i) => {
    const said = Number(figures[i + 1]) * 1000;
    assert.ok(Math.abs(said - bytes) <= bytes * 0.03,
              `the README says ${figures[i + 1]} kB where the page has ${bytes} bytes`);
  });
});
