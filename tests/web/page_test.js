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

async function openPage(url) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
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

// ---- Pictures the browser decodes: the same bytes as vork import -----------------------
// The browser decodes them, vork import decodes them with libvips: the same levels for each
// of these formats.

// A picture made by ImageMagick (the last command is the output's format, as "PNG24:"). The
// alpha of the transparent one is 0 or 255 only, which a browser's canvas keeps exactly (it
// holds its pixels with the alpha multiplied in).
function makePicture(name, commands) {
  const file = path.join(Work, name);
  const format = commands[commands.length - 1];
  const result = spawnSync("convert", [...commands.slice(0, -1), format + file]);
  if (result.status !== 0) throw new Error(`convert: ${result.stderr}`);
  return { Name: name, Bytes: fs.readFileSync(file) };
}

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
];

describe("pictures give vork import's bytes", () => {
  for (const row of Imports) {
    test(row.Name, async () => {
      const picture = makePicture(row.File, row.Make);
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
      const written = await convertInPage(page);
      assert.ok(written !== null, await pageText(page, "status"));
      assert.ok(fs.readFileSync(path.join(dir, "out.vrk")).equals(written),
                `${row.Name}: the page's VORK file differs from vork import's`);
      assert.deepEqual(page.Errors, []);
      await page.close();
    });
  }
});

// ---- Refusals: munk's words and codes -----------------------------------------------------

const Refusals = [
  { Name: "NotPcx", Picture: { Name: "notes.txt", Bytes: Buffer.from("no picture here\n") } },
  { Name: "NotRle", Picture: pcx.withHeaderByte("raw.pcx", 2, 0) },
  { Name: "FourBits", Picture: pcx.withHeaderByte("four.pcx", 3, 4) },
  { Name: "ColourPlanes", Picture: pcx.withHeaderByte("planes.pcx", 65, 3) },
  { Name: "NoPixels", Picture: pcx.withHeaderWord("empty.pcx", 8, 0xffff) },
  { Name: "TooLarge", Picture: pcx.stripes("huge.pcx", 16000, 1100) },
  { Name: "CutInHeader", Picture: { Name: "cut.pcx", Bytes: pcx.stripes("x", 8, 8).Bytes.subarray(0, 10) } },
  { Name: "OutputIsInput", Picture: pcx.stripes("same.vrk", 8, 8) },
  { Name: "AllColours", Picture: pcx.allColours("all.pcx"), AtConversion: true },
];

describe("refusals in munk's words", () => {
  for (const row of Refusals) {
    test(row.Name, async () => {
      const native = nativeConversion(row.Name, "c", row.Picture);
      assert.notEqual(native.Code, 0, `${row.Name} is no refusal for munk`);
      const page = await openPage();
      await pick(page, row.Picture.Name, row.Picture.Bytes);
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
