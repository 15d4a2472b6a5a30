// The page's conversion against native munk's, side by side in one run: a photo-like
// 1280x1024 PCX (ImageMagick's plasma, 255 colours) converted in the page in Debian's chromium
// and by munk as a process, each many times, the VORK bytes checked equal. The page's time is
// its Convert: a new instance of the module, the picture copied in, munk's whole run, the VORK
// file copied out. munk's time is the process, started from here, with standard input and
// output on /dev/null.
//
//   NODE_PATH=build-test/tests/web_packages/node_modules \
//     node bench/page_speed.js build/web/munk.html build/munk [runs]
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { chromium } = require("playwright-core");

const [pagePath, munkPath, runsText] = process.argv.slice(2);
const munk = path.resolve(munkPath);
const runs = Number(runsText || 30);
const chromiumPath = process.env.MUNK_CHROMIUM || "/usr/bin/chromium";

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function nativeRun(dir) {
  const started = process.hrtime.bigint();
  const result = spawnSync(munk, ["c", "in.pcx", "out.vrk"], { cwd: dir, stdio: "ignore" });
  const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
  if (result.status !== 0) throw new Error(`munk ended with ${result.status}`);
  return elapsed;
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "munk-page-speed-"));
  const picture = path.join(dir, "in.pcx");
  const made = spawnSync("convert", ["-seed", "1", "-size", "1280x1024", "plasma:fractal",
                                     "-colors", "255", "-type", "palette", picture]);
  if (made.status !== 0) throw new Error(String(made.stderr));

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "munk-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, chromiumSandbox: process.getuid() !== 0,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    acceptDownloads: true,
  });
  const page = await context.newPage();
  await page.goto(`file://${path.resolve(pagePath)}`);
  await page.waitForSelector("body[data-ready=yes]");
  await page.setInputFiles("#picture", picture);
  await page.waitForFunction(() => document.getElementById("status").dataset.kind === "ready");

  const pageTimes = [];
  const nativeTimes = [];
  let pageBytes = null;
  // Alternating, so that both see the same load on the machine.
  for (let i = 0; i < runs; ++i) {
    const download = page.waitForEvent("download");
    await page.evaluate(() => { document.getElementById("status").dataset.kind = "busy"; });
    await page.click("#convert");
    await page.waitForFunction(() => document.getElementById("status").dataset.kind === "done");
    pageTimes.push(Number(await page.evaluate(
        () => document.getElementById("controls").dataset.milliseconds)));
    pageBytes = fs.readFileSync(await (await download).path());
    nativeTimes.push(nativeRun(dir));
  }
  await context.close();
  const nativeBytes = fs.readFileSync(path.join(dir, "out.vrk"));
  if (!nativeBytes.equals(pageBytes)) throw new Error("the page's VORK file differs from munk's");

  const pageMedian = median(pageTimes);
  const nativeMedian = median(nativeTimes);
  console.log(`1280x1024, ${runs} runs each, load average ${os.loadavg()[0].toFixed(2)}`);
  console.log(`page:   median ${pageMedian.toFixed(2)} ms, ` +
              `min ${Math.min(...pageTimes).toFixed(2)} ms`);
  console.log(`native: median ${nativeMedian.toFixed(2)} ms, ` +
              `min ${Math.min(...nativeTimes).toFixed(2)} ms`);
  console.log(`ratio page / native: ${(pageMedian / nativeMedian).toFixed(2)}`);
  console.log(`page: ${fs.statSync(pagePath).size} bytes; VORK file ${nativeBytes.length} bytes, ` +
              `the same from both`);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
})();
