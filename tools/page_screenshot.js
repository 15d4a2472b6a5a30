// The README's picture of the page: the example picture picked, shown and converted, at
// 1280x720, in Debian's chromium.
//   NODE_PATH=build-test/tests/web_packages/node_modules \
//     node tools/page_screenshot.js build/web/munk.html build/mandel.pcx doc/page.png
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const [pagePath, picture, output] = process.argv.slice(2);

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "munk-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.MUNK_CHROMIUM || "/usr/bin/chromium",
    headless: true, chromiumSandbox: process.getuid() !== 0,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, acceptDownloads: true,
  });
  const page = await context.newPage();
  await page.goto(`file://${path.resolve(pagePath)}`);
  await page.waitForSelector("body[data-ready=yes]");
  await page.setInputFiles("#picture", picture);
  await page.waitForFunction(() => document.getElementById("status").dataset.kind === "ready");
  await page.click("#convert");
  await page.waitForFunction(() => document.getElementById("status").dataset.kind === "done");
  await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
  await page.screenshot({ path: output });
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
})();
