// The page's conversion against native munk's, side by side in one run: photo-like PCX files
// (ImageMagick's plasma, 255 colours) of 1280x1024 and 4096x4096, converted in the page in
// Debian's chromium and by munk as a process, alternating, the VORK bytes checked equal.
// Three figures a size:
//   native    munk c as a process started from here, standard input and output on /dev/null;
//   run       munk's run in the page: a new instance of the module, the picture copied in,
//             munk's whole run, the VORK file copied out (the page's own clock);
//   to link   from the Convert (the form's submit) to the download handed to the browser,
//             by the page's own clock: the frame it waits for to show its progress (only
//             before a long run), the run, the status and the download's link;
//   download  from the click on Convert to the download, as the browser reports it to the
//             driver: the above, the driver's click and the browser's saving of the file;
//   floor     the same for a page that does nothing but hand over a file of the VORK file's
//             size on a click: what no page can go below.
// The page makes the instance of each conversion ahead, while it waits for the user (the
// picture put in, the memory touched); the run counts from there.
//
//   NODE_PATH=build-test/tests/web_packages/node_modules \
//     node bench/page_speed.js build/web/munk.html build/munk [runs] [WxH,...]
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { chromium } = require("playwright-core");

const [pagePath, munkPath, runsText, sizesText] = process.argv.slice(2);
const munk = path.resolve(munkPath);
const runs = Number(runsText || 15);
const sizes = (sizesText || "1280x1024,4096x4096").split(",");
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

async function floor(context, bytes) {
  const page = await context.newPage();
  await page.setContent(`<button id="go">go</button><a id="file" hidden>file</a><script>
    const bytes = new Uint8Array(${bytes});
    document.getElementById("go").addEventListener("click", () => {
      const link = document.getElementById("file");
      link.href = URL.createObjectURL(new Blob([bytes]));
      link.download = "floor.vrk";
      link.click();
    });
  </script>`);
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const download = page.waitForEvent("download", { timeout: 120000 });
    const clicked = process.hrtime.bigint();
    await page.click("#go");
    await download;
    times.push(Number(process.hrtime.bigint() - clicked) / 1e6);
    await page.waitForTimeout(300);
  }
  await page.close();
  return times;
}

async function measure(context, size) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "munk-page-speed-"));
  const picture = path.join(dir, "in.pcx");
  const made = spawnSync("convert", ["-seed", "1", "-size", size, "plasma:fractal",
                                     "-colors", "255", "-type", "palette", picture]);
  if (made.status !== 0) throw new Error(String(made.stderr));

  const page = await context.newPage();
  await page.goto(`file://${path.resolve(pagePath)}`);
  await page.waitForSelector("body[data-ready=yes]");
  await page.setInputFiles("#picture", picture);
  await page.waitForFunction(() => document.getElementById("status").dataset.kind === "ready",
                             null, { timeout: 120000 });

  const times = { native: [], run: [], link: [], download: [], floor: [] };
  let pageBytes = null;
  // Alternating, so that both see the same load on the machine.
  for (let i = 0; i < runs; ++i) {
    const download = page.waitForEvent("download", { timeout: 120000 });
    const clicked = process.hrtime.bigint();
    await page.click("#convert");
    const file = await download;
    times.download.push(Number(process.hrtime.bigint() - clicked) / 1e6);
    await page.waitForFunction(() => document.getElementById("status").dataset.kind === "done");
    const figures = await page.evaluate(() => document.getElementById("controls").dataset);
    times.run.push(Number(figures.milliseconds));
    times.link.push(Number(figures.toDownload));
    pageBytes = fs.readFileSync(await file.path());
    times.native.push(nativeRun(dir));
    // The user's pause before the next Convert, in which the page prepares it.
    await page.waitForTimeout(300);
  }
  await page.close();
  const nativeBytes = fs.readFileSync(path.join(dir, "out.vrk"));
  times.floor = await floor(context, nativeBytes.length);
  if (!nativeBytes.equals(pageBytes)) throw new Error(`${size}: the page's VORK file differs`);
  fs.rmSync(dir, { recursive: true, force: true });
  return { size, times, bytes: nativeBytes.length };
}

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "munk-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, chromiumSandbox: process.getuid() !== 0,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    acceptDownloads: true,
  });
  const results = [];
  const loads = [os.loadavg()[0]];
  for (const size of sizes) {
    results.push(await measure(context, size));
    loads.push(os.loadavg()[0]);
  }
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });

  console.log(`${runs} runs each, alternating; load average ${loads.map((l) => l.toFixed(1)).join(", ")}; ` +
              `page ${fs.statSync(pagePath).size} bytes`);
  console.log("medians, ms:");
  console.log("size        native     run  to link  download  floor   run/native  link/native  download/native");
  for (const { size, times } of results) {
    const [native, run, link, download, least] = ["native", "run", "link", "download", "floor"]
      .map((name) => median(times[name]));
    console.log(`${size.padEnd(10)} ${native.toFixed(1).padStart(7)} ${run.toFixed(1).padStart(7)} ` +
                `${link.toFixed(1).padStart(8)} ${download.toFixed(1).padStart(9)} ` +
                `${least.toFixed(1).padStart(6)} ` +
                `${(run / native).toFixed(2).padStart(12)} ${(link / native).toFixed(2).padStart(12)} ` +
                `${(download / native).toFixed(2).padStart(16)}`);
  }
  console.log(`VORK bytes, the same from both: ${results.map((r) => `${r.size} ${r.bytes}`).join(", ")}`);
})();
