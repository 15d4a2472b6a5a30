// The page: a picture picked or dropped goes through munk as `munk c` would take it, shown on
// the page's screen as munk shows it, and converted with Convert (or Enter); a VORK file is
// opened as vork opens it. munk and vork run in the WebAssembly module (runner.js); this file
// only moves files, keys and pictures between them and the page.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const form = $("controls");
  const pictureInput = $("picture");
  const passwordInput = $("password");
  const convertButton = $("convert");
  const statusLine = $("status");
  const progress = $("progress");
  const downloadLink = $("download");
  const exportsBox = $("exports");
  const screen = $("screen");
  const screenCaption = $("screen-caption");
  const consoleText = $("console");
  const encoder = new TextEncoder();

  const VorkMagic = [0x56, 0x4f, 0x52, 0x4b, 0x56, 0x33];  // "VORKV3"
  const PcxManufacturer = 10;
  const Enter = 13;
  // vork import's limits: a canvas munk's card holds, and the 16-bit sides of a VORK file.
  const MostPixels = 1 << 24;
  const MostSide = 65535;
  // vork import's sentences for a picture it does not take.
  const NotAPicture = "not a picture vork reads (PNG, JPEG, GIF, BMP, WebP, TIFF, PNM or PCX)";
  const Damaged = "the picture is damaged or cut short";
  const VorkRefused = 1;  // vork import's exit code for a picture it does not take
  // A conversion takes about as long as its preview's run of munk: after one shorter than
  // this, the page does not wait for a frame to show its progress first.
  const ProgressShownAfterMs = 100;
  // What the next conversion's instance has touched of its heap ahead: the picture, and the
  // VORK file as it grows (its vector twice, at most 4 times the picture).
  const HeapFactor = 4;
  const MostTouchedBytes = 512 << 20;

  // What was picked: its name and bytes, what kind of file it is, and what munk writes.
  let current = null;
  let downloadUrl = null;

  function setStatus(text, kind) {
    statusLine.textContent = text;
    statusLine.dataset.kind = kind || "";
    if (kind !== "busy") bringIntoView();
  }

  // Scrolls the least that shows the status, the download and the screen, those of them that
  // are shown, at once; where they do not fit the window together, the status and what
  // follows it from its top.
  function bringIntoView() {
    const shown = [statusLine, downloadLink, screen].filter((element) => !element.hidden);
    let top = Infinity;
    let bottom = -Infinity;
    for (const element of shown) {
      const box = element.getBoundingClientRect();
      top = Math.min(top, box.top);
      bottom = Math.max(bottom, box.bottom);
    }
    const margin = 8;
    let by = 0;
    if (bottom - top + 2 * margin > window.innerHeight) {
      by = statusLine.getBoundingClientRect().top - margin;
    } else if (top < margin) {
      by = top - margin;
    } else if (bottom > window.innerHeight - margin) {
      by = bottom - window.innerHeight + margin;
    }
    if (by !== 0) window.scrollBy({ top: by, behavior: "instant" });
  }

  function showConsole(text) {
    consoleText.textContent = text;
  }

  function protectedChosen() {
    return form.elements.mode.value === "p";
  }

  function updateControls() {
    passwordInput.disabled = !protectedChosen();
    convertButton.disabled = current === null || !current.Ready;
    convertButton.textContent = current && current.Kind === "vork" ? "Open" : "Convert";
  }

  function baseName(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function startsWith(bytes, prefix) {
    return prefix.every((byte, i) => bytes[i] === byte);
  }

  function drawScreen(picture, caption) {
    if (picture === null) {
      screen.width = 0;
      screen.height = 0;
      screen.hidden = true;
      screenCaption.textContent = caption || "Nothing is shown.";
      return;
    }
    screen.hidden = false;
    screen.width = picture.Width;
    screen.height = picture.Height;
    const image = new ImageData(picture.Pixels, picture.Width, picture.Height);
    screen.getContext("2d").putImageData(image, 0, 0);
    screen.setAttribute("aria-label", caption);
    screenCaption.textContent = caption;
    bringIntoView();
  }

  function hex(number) {
    return number.toString(16).toUpperCase() + "h";
  }

  function modeCaption(screenPicture) {
    return (
      `VESA mode ${hex(screenPicture.Mode)}, ${screenPicture.ModeWidth} × ` +
      `${screenPicture.ModeHeight}, 256 colours; the picture's canvas ` +
      `${screenPicture.Width} × ${screenPicture.Height}`
    );
  }

  function offerDownload(name, bytes, type) {
    if (downloadUrl !== null) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(new Blob([bytes], { type }));
    downloadLink.href = downloadUrl;
    downloadLink.download = name;
    downloadLink.textContent = `Download ${name} (${bytes.length} bytes)`;
    downloadLink.hidden = false;
    bringIntoView();
    downloadLink.click();
  }

  // Lets the page show the progress before a run that holds it for a while (when long).
  function busy(text, long = true) {
    setStatus(text, "busy");
    progress.hidden = false;
    if (!long) return Promise.resolve();
    return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  }

  function idle() {
    progress.hidden = true;
  }

  function lastLine(text) {
    const lines = text.split("\n").filter((line) => line.trim() !== "");
    return lines.length ? lines[lines.length - 1] : "";
  }

  // A picture that is no PCX file, refused as vork import refuses it: the picture's name and
  // the cause, on the console and in the status, with vork import's exit code.
  function refuseImport(name, sentence) {
    if (current) current.Refused = true;
    drawScreen(null, "The picture is not shown.");
    showConsole(`${name}: ${sentence}\n`);
    setStatus(`${name}: ${sentence}`, "refused");
    form.dataset.exitCode = String(VorkRefused);
    updateControls();
  }

  // ---- munk ---------------------------------------------------------------------------------

  function munkArguments(mode) {
    return [mode, current.Name, current.OutputName];
  }

  // The picture as the runs take it: one object for as long as the picture stays the same.
  function pictureFiles() {
    if (!current.Files || current.Files[current.Name] !== current.Bytes) {
      current.Files = { [current.Name]: current.Bytes };
    }
    return current.Files;
  }

  // The next conversion's instance, made once the page has shown what it did, while it waits
  // for the user.
  function prepareConversion() {
    const picked = current;
    requestAnimationFrame(() => setTimeout(() => {
      if (current !== picked || !picked.Ready || picked.Prepared) return;
      const heap = Math.min(HeapFactor * picked.Bytes.length + (1 << 20), MostTouchedBytes);
      picked.Prepared = MunkRunner.prepare(pictureFiles(), heap);
      form.dataset.prepared = "yes";
    }, 0));
  }

  // munk runs until it waits for Enter with the picture on its screen, or refuses it. In
  // protected mode a refusal is munk p's, which asks for the password before it reads the
  // picture: its transcript once the password passes munk's rules, munk c's until then.
  function preview() {
    const files = pictureFiles();
    let result = MunkRunner.runProgram("WebRunMunk", munkArguments("c"), files,
                                       new Uint8Array(0), []);
    current.PreviewMs = result.Milliseconds;
    if (result.How !== "wait" && protectedChosen()) {
      const asked = MunkRunner.runProgram("WebRunMunk", munkArguments("p"), files,
                                          conversionKeys(), []);
      if (asked.How === "exit") result = asked;
    }
    current.Refused = false;
    if (current.Source && !(result.How === "wait" && result.Screen !== null)) {
      // A picture brought to 255 colours is refused in the words vork import has for it,
      // naming the picture that was picked, not the PCX made of it.
      refuseImport(current.Source.Name, lastLine(result.Transcript));
      return;
    }
    showConsole(result.Transcript);
    if (result.How === "wait" && result.Screen !== null) {
      delete form.dataset.exitCode;
      drawScreen(result.Screen, modeCaption(result.Screen));
      current.Ready = true;
      setStatus(`${current.Quantised || ""}${current.Name} is shown as munk shows it. ` +
                `Convert (or Enter) writes ${current.OutputName}.`, "ready");
      prepareConversion();
    } else {
      current.Refused = true;
      drawScreen(null, "munk did not show the picture.");
      setStatus(`munk refused ${current.Name} (exit code ${result.Code}): ` +
                `${lastLine(result.Transcript)}`, "refused");
      form.dataset.exitCode = String(result.Code);
    }
    updateControls();
  }

  // The password's characters as UTF-8, as a terminal sends them, then Enter; munk stores
  // bytes 20h to FFh, at most 126, by its own rules. Then the Enter that ends the preview.
  function conversionKeys() {
    const password = protectedChosen() ? encoder.encode(passwordInput.value) : new Uint8Array(0);
    const keys = new Uint8Array(password.length + (protectedChosen() ? 2 : 1));
    keys.set(password, 0);
    password.fill(0);
    keys.fill(Enter, keys.length - (protectedChosen() ? 2 : 1));
    return keys;
  }

  async function convert(submitted) {
    await busy(`Converting ${current.Name}…`, current.PreviewMs >= ProgressShownAfterMs);
    const mode = protectedChosen() ? "p" : "c";
    const files = pictureFiles();
    const prepared = current.Prepared;
    current.Prepared = null;
    delete form.dataset.prepared;
    const started = performance.now();
    const result = MunkRunner.runProgram("WebRunMunk", munkArguments(mode), files,
                                         conversionKeys(), [current.OutputName], null, prepared);
    const milliseconds = performance.now() - started;
    idle();
    showConsole(result.Transcript);
    form.dataset.exitCode = result.How === "exit" ? String(result.Code) : "";
    form.dataset.milliseconds = milliseconds.toFixed(2);
    const output = result.Files[current.OutputName];
    if (result.How === "exit" && result.Code === 0 && output) {
      setStatus(`${current.OutputName} written, ${output.length} bytes, in ` +
                `${milliseconds.toFixed(1)} ms.`, "done");
      offerDownload(current.OutputName, output, "application/octet-stream");
      form.dataset.toDownload = (performance.now() - submitted).toFixed(2);
      prepareConversion();
    } else if (result.How === "wait") {
      // Only the password dialogue asks again: the password did not pass munk's rules.
      setStatus(lastLine(result.Transcript.replace(/Password: $/, "")), "refused");
      passwordInput.focus();
    } else if (result.How === "exit") {
      setStatus(`munk refused it (exit code ${result.Code}): ${lastLine(result.Transcript)}`,
                "refused");
    } else {
      setStatus(`munk stopped: ${result.Message}`, "refused");
    }
  }

  // ---- VORK files ---------------------------------------------------------------------------

  function takeVorkPicture(run) {
    const address = run.Exports.WebVorkPicture();
    if (address === 0) return null;
    const width = run.Exports.WebVorkWidth();
    const height = run.Exports.WebVorkHeight();
    const pixels = new Uint8ClampedArray(run.Memory.buffer, address, width * height * 4).slice();
    const pcxAddress = run.Exports.WebVorkPcx();
    const pcx = pcxAddress === 0 ? null
        : new Uint8Array(run.Memory.buffer, pcxAddress, run.Exports.WebVorkPcxLength()).slice();
    return { Width: width, Height: height, Pixels: pixels, Pcx: pcx };
  }

  function openVork() {
    const protect = protectedChosen();
    const keys = protect ? encoder.encode(passwordInput.value + "\r") : new Uint8Array(0);
    const result = MunkRunner.runProgram("WebOpenVork", [current.Name, protect ? "p" : "c"],
                                         { [current.Name]: current.Bytes }, keys, [],
                                         takeVorkPicture);
    showConsole(result.Transcript);
    form.dataset.exitCode = String(result.Code);
    const picture = result.Taken;
    current.Picture = picture;
    exportsBox.hidden = picture === null;
    if (result.Code !== 0) {
      drawScreen(null, "The file was refused.");
      setStatus(lastLine(result.Transcript), "refused");
      return;
    }
    if (picture === null) {
      drawScreen(null, "The picture does not read back, so it is not shown.");
      setStatus(protect ? `${current.Name} does not read back.`
                        : `${current.Name} does not check as plain: if it is protected, ` +
                          `choose "protected", enter its password and press Open.`,
                "refused");
      return;
    }
    drawScreen(picture, `${current.Name}: ${picture.Width} × ${picture.Height}, ` +
                        `in the 6-bit colours of its palette`);
    setStatus(`${current.Name} opened${protect ? " with its password" : ""}.`, "done");
  }

  function exportPng() {
    const picture = current.Picture;
    const canvas = document.createElement("canvas");
    canvas.width = picture.Width;
    canvas.height = picture.Height;
    const image = new ImageData(picture.Pixels, picture.Width, picture.Height);
    canvas.getContext("2d").putImageData(image, 0, 0);
    canvas.toBlob(async (blob) => {
      offerDownload(`${baseName(current.Name)}.png`, new Uint8Array(await blob.arrayBuffer()),
                    "image/png");
    }, "image/png");
  }

  function exportPcx() {
    offerDownload(`${baseName(current.Name)}.pcx`, current.Picture.Pcx, "image/x-pcx");
  }

  // ---- Pictures the browser decodes ---------------------------------------------------------

  const word = (bytes, at) => bytes[at] | (bytes[at + 1] << 8);
  const wordBe = (bytes, at) => (bytes[at] << 8) | bytes[at + 1];
  const long = (bytes, at) => (word(bytes, at) | (word(bytes, at + 2) << 16)) >>> 0;
  const longBe = (bytes, at) => ((wordBe(bytes, at) << 16) | wordBe(bytes, at + 2)) >>> 0;
  const text = (bytes, at, length) => String.fromCharCode(...bytes.subarray(at, at + length));

  // The size a JPEG's frame header claims: the first SOF segment's.
  function jpegSize(bytes) {
    let at = 2;
    while (at + 9 <= bytes.length && bytes[at] === 0xff) {
      const marker = bytes[at + 1];
      const isFrame = marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker);
      if (isFrame) return { Width: wordBe(bytes, at + 7), Height: wordBe(bytes, at + 5) };
      at += 2 + wordBe(bytes, at + 2);
    }
    return null;
  }

  // The canvas a WebP file claims, from its first chunk.
  function webpSize(bytes) {
    if (bytes.length < 30) return null;
    const chunk = text(bytes, 12, 4);
    const long24 = (at) => word(bytes, at) | (bytes[at + 2] << 16);
    if (chunk === "VP8X") return { Width: long24(24) + 1, Height: long24(27) + 1 };
    if (chunk === "VP8 ") return { Width: word(bytes, 26) & 0x3fff, Height: word(bytes, 28) & 0x3fff };
    if (chunk === "VP8L") {
      const bits = long(bytes, 21);
      return { Width: (bits & 0x3fff) + 1, Height: ((bits >>> 14) & 0x3fff) + 1 };
    }
    return null;
  }

  // The kinds vork import reads, found by their first bytes as vork import finds them; for
  // those the browser decodes, the size their header claims (null where it cannot be read).
  const PictureKinds = [
    { Name: "PNG", Decoded: true, Matches: (b) => text(b, 0, 8) === "\x89PNG\r\n\x1a\n",
      Size: (b) => (b.length >= 24 ? { Width: longBe(b, 16), Height: longBe(b, 20) } : null) },
    { Name: "JPEG", Decoded: true, Matches: (b) => text(b, 0, 3) === "\xff\xd8\xff", Size: jpegSize },
    { Name: "GIF", Decoded: true, Matches: (b) => /^GIF8[79]a$/.test(text(b, 0, 6)),
      Size: (b) => (b.length >= 10 ? { Width: word(b, 6), Height: word(b, 8) } : null) },
    { Name: "WebP", Decoded: true,
      Matches: (b) => text(b, 0, 4) === "RIFF" && text(b, 8, 4) === "WEBP", Size: webpSize },
    { Name: "TIFF", Decoded: false, Matches: (b) => ["II*\0", "MM\0*"].includes(text(b, 0, 4)) },
    { Name: "PNM", Decoded: false, Matches: (b) => /^P[1-6]$/.test(text(b, 0, 2)) },
    { Name: "BMP", Decoded: true, Matches: (b) => text(b, 0, 2) === "BM", Size: bmpSize },
  ];

  function bmpSize(bytes) {
    if (bytes.length < 26) return null;
    if (long(bytes, 14) === 12) return { Width: word(bytes, 18), Height: word(bytes, 20) };
    return { Width: Math.abs(long(bytes, 18) | 0), Height: Math.abs(long(bytes, 22) | 0) };
  }

  function tooLarge(size) {
    return size.Width > MostSide || size.Height > MostSide || size.Width * size.Height > MostPixels;
  }

  function claimsTooMuch(size) {
    return `the picture claims ${size.Width}x${size.Height} pixels; vork takes at most ` +
           `${MostSide} a side and ${MostPixels} in all`;
  }

  // A 32-bit BMP with the plain header (BITMAPINFOHEADER, no bit fields): the fourth byte of
  // each pixel is its alpha, as vork import reads it, unless it is 0 in every pixel, when the
  // picture is opaque. Browsers ignore that byte, so the page reads these pixels itself; null
  // for every other BMP and for an opaque one, which the browser decodes.
  function readBmpAlpha(bytes) {
    const PlainHeader = 40;
    const NoCompression = 0;
    if (bytes.length < 54 || long(bytes, 14) !== PlainHeader || word(bytes, 28) !== 32 ||
        long(bytes, 30) !== NoCompression) return null;
    const width = long(bytes, 18) | 0;
    const rawHeight = long(bytes, 22) | 0;
    const height = Math.abs(rawHeight);
    const start = long(bytes, 10);
    if (width <= 0 || height === 0 || tooLarge({ Width: width, Height: height }) ||
        start + width * height * 4 > bytes.length) return null;
    const pixels = bytes.subarray(start, start + width * height * 4);
    let alpha = false;
    for (let i = 3; i < pixels.length && !alpha; i += 4) alpha = pixels[i] !== 0;
    if (!alpha) return null;
    const rgba = new Uint8Array(width * height * 4);
    for (let y = 0; y < height; ++y) {
      // Rows from the bottom, unless the height is negative.
      const from = (rawHeight > 0 ? height - 1 - y : y) * width * 4;
      for (let x = 0, to = y * width * 4; x < width * 4; x += 4, to += 4) {
        rgba[to] = pixels[from + x + 2];
        rgba[to + 1] = pixels[from + x + 1];
        rgba[to + 2] = pixels[from + x];
        rgba[to + 3] = pixels[from + x + 3];
      }
    }
    return { Width: width, Height: height, Rgba: rgba, Exact: true };
  }

  // The EXIF orientation (1 to 8) of a WebP file, from its EXIF chunk; 1 where it has none.
  function webpOrientation(bytes) {
    for (let at = 12; at + 8 <= bytes.length; at += 8 + long(bytes, at + 4) + (long(bytes, at + 4) & 1)) {
      if (text(bytes, at, 4) !== "EXIF") continue;
      let tiff = at + 8;
      if (text(bytes, tiff, 6) === "Exif\0\0") tiff += 6;
      const little = text(bytes, tiff, 2) === "II";
      const w16 = (o) => (little ? word(bytes, tiff + o) : wordBe(bytes, tiff + o));
      const w32 = (o) => (little ? long(bytes, tiff + o) : longBe(bytes, tiff + o));
      const end = Math.min(bytes.length, at + 8 + long(bytes, at + 4));
      const directory = w32(4);
      if (tiff + directory + 2 > end) return 1;
      const count = w16(directory);
      for (let i = 0; i < count && tiff + directory + 2 + 12 * i + 12 <= end; ++i) {
        const entry = directory + 2 + 12 * i;
        const Orientation = 0x0112;
        if (w16(entry) === Orientation) {
          const value = w16(entry + 8);
          return value >= 1 && value <= 8 ? value : 1;
        }
      }
      return 1;
    }
    return 1;
  }

  // The pixels turned as EXIF orientation says: 2 mirrored, 3 turned half round, 4 flipped,
  // 5 transposed, 6 turned a quarter clockwise, 7 transversed, 8 a quarter anticlockwise.
  function orient(picture, orientation) {
    if (orientation === 1) return picture;
    const { Width: w, Height: h } = picture;
    const from = new Uint32Array(picture.Rgba.buffer, picture.Rgba.byteOffset, w * h);
    const rgba = new Uint8Array(w * h * 4);
    const to = new Uint32Array(rgba.buffer);
    const swaps = orientation >= 5;
    const outWidth = swaps ? h : w;
    const outHeight = swaps ? w : h;
    const source = [null, null,
      (x, y) => [w - 1 - x, y], (x, y) => [w - 1 - x, h - 1 - y], (x, y) => [x, h - 1 - y],
      (x, y) => [y, x], (x, y) => [y, h - 1 - x], (x, y) => [w - 1 - y, h - 1 - x],
      (x, y) => [w - 1 - y, x]][orientation];
    for (let y = 0; y < outHeight; ++y) {
      for (let x = 0; x < outWidth; ++x) {
        const [sx, sy] = source(x, y);
        to[y * outWidth + x] = from[sy * w + sx];
      }
    }
    return { ...picture, Width: outWidth, Height: outHeight, Rgba: rgba };
  }

  // The picture's own levels, straight alpha, orientation as its EXIF says: no colour
  // management, so that the levels are the file's, as vork import reads them. null when the
  // browser cannot decode it. Exact is false when a 2D canvas read partly transparent pixels,
  // whose levels it does not keep.
  async function decodePicture(file, bytes, kind) {
    if (kind.Name === "BMP") {
      const read = readBmpAlpha(bytes);
      if (read) return read;
    }
    let bitmap = null;
    try {
      bitmap = await createImageBitmap(file, { colorSpaceConversion: "none",
                                               premultiplyAlpha: "none",
                                               imageOrientation: "from-image" });
    } catch (error) {
      return null;
    }
    const { width, height } = bitmap;
    if (width * height > MostPixels || width > MostSide || height > MostSide) {
      bitmap.close();
      return { Width: width, Height: height, Rgba: null };
    }
    let rgba = readStraight(bitmap);
    let exact = true;
    if (rgba === null) {
      rgba = readThroughCanvas(bitmap);
      for (let i = 3; i < rgba.length && exact; i += 4) exact = rgba[i] === 0 || rgba[i] === 255;
    }
    bitmap.close();
    const picture = { Width: width, Height: height, Rgba: rgba, Exact: exact };
    // The browser does not turn a WebP picture by its EXIF orientation; vork import does.
    return kind.Name === "WebP" ? orient(picture, webpOrientation(bytes)) : picture;
  }

  // Through a WebGL texture, whose levels are the picture's own, alpha not multiplied in.
  // null where WebGL 2 is missing or the picture is larger than its textures.
  function readStraight(bitmap) {
    const { width, height } = bitmap;
    const gl = document.createElement("canvas").getContext("webgl2");
    if (!gl) return null;
    const largest = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    let pixels = null;
    if (width <= largest && height <= largest) {
      const texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
      const framebuffer = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
      if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE) {
        pixels = new Uint8Array(width * height * 4);
        // The texture's row 0 is the picture's top row, and readPixels starts there.
        gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        if (gl.getError() !== gl.NO_ERROR) pixels = null;
      }
      gl.deleteFramebuffer(framebuffer);
      gl.deleteTexture(texture);
    }
    const lose = gl.getExtension("WEBGL_lose_context");
    if (lose) lose.loseContext();
    return pixels;
  }

  // Through a 2D canvas, which keeps the alpha multiplied in: partly transparent pixels lose
  // some of their levels' precision.
  function readThroughCanvas(bitmap) {
    const canvas = document.createElement("canvas");
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  }

  function colourOptions() {
    const colours = Math.min(255, Math.max(2, Math.round(Number($("colours").value)) || 255));
    const hexBackground = $("background").value;  // #rrggbb
    const background = [1, 3, 5].map((at) => parseInt(hexBackground.slice(at, at + 2), 16));
    return { Colours: colours, Dither: $("dither").checked, Background: background };
  }

  // The picture quantised in the module, as an 8-bit PCX that munk then takes.
  function quantise(source) {
    const options = colourOptions();
    const run = MunkRunner.instantiate();
    const address = run.Exports.WebAllocate(source.Rgba.length);
    new Uint8Array(run.Memory.buffer).set(source.Rgba, address);
    const pcxAddress = run.Exports.WebQuantise(address, source.Width, source.Height,
                                               options.Colours, options.Dither ? 1 : 0,
                                               ...options.Background);
    if (pcxAddress === 0) return null;
    return {
      Pcx: new Uint8Array(run.Memory.buffer, pcxAddress,
                          run.Exports.WebQuantisedLength()).slice(),
      Colours: run.Exports.WebQuantisedColours(),
      Psnr: run.Exports.WebQuantisedPsnr(),
    };
  }

  async function importPicture() {
    const source = current.Source;
    await busy(`Bringing ${source.Name} to at most ${colourOptions().Colours} colours…`);
    const quantised = quantise(source);
    if (quantised === null) {
      setStatus(`${source.Name} cannot be brought to 255 colours here.`, "refused");
      return;
    }
    current.Name = `${baseName(source.Name)}.pcx`;
    current.Bytes = quantised.Pcx;
    const psnr = Number.isFinite(quantised.Psnr) ? `PSNR ${quantised.Psnr.toFixed(2)} dB` : "exact";
    current.Quantised = `${source.Name} is brought to ${quantised.Colours} colours ` +
                        `(${psnr}) as ${current.Name}. ` +
                        (source.Exact ? "" : "This picture cannot be made exactly in this " +
                          "browser: without WebGL 2 it reads partly transparent pixels with " +
                          "their alpha multiplied in, so the file differs from vork import's. ");
    preview();
  }

  // ---- Picking a file -----------------------------------------------------------------------

  async function pick(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    downloadLink.hidden = true;
    exportsBox.hidden = true;
    delete form.dataset.exitCode;
    delete form.dataset.prepared;
    current = { Name: file.name, Bytes: bytes, Ready: false, Kind: "pcx",
                OutputName: `${baseName(file.name)}.vrk` };
    if (startsWith(bytes, VorkMagic)) {
      current.Kind = "vork";
      current.Ready = true;
      await busy(`Opening ${file.name}…`);
      openVork();
    } else if (bytes[0] === PcxManufacturer) {
      await busy(`Reading ${file.name}…`);
      preview();
    } else {
      // Every other file goes the way vork import takes it, and is refused in its words.
      const kind = PictureKinds.find((candidate) => candidate.Matches(bytes));
      const claimed = kind && kind.Decoded ? kind.Size(bytes) : null;
      if (!kind) {
        refuseImport(file.name, NotAPicture);
      } else if (!kind.Decoded) {
        refuseImport(file.name, `a ${kind.Name} picture, which this page cannot read (the ` +
                                `browser decodes no ${kind.Name}); vork import converts it`);
      } else if (claimed && tooLarge(claimed)) {
        refuseImport(file.name, claimsTooMuch(claimed));
      } else {
        await busy(`Decoding ${file.name}…`);
        const decoded = await decodePicture(file, bytes, kind);
        if (decoded === null) {
          refuseImport(file.name, Damaged);
        } else if (decoded.Rgba === null) {
          refuseImport(file.name, claimsTooMuch(decoded));
        } else {
          current.Source = { Name: file.name, ...decoded };
          await importPicture();
        }
      }
    }
    idle();
    updateControls();
  }

  form.addEventListener("submit", async (event) => {
    const submitted = performance.now();
    event.preventDefault();
    if (current === null || !current.Ready) return;
    if (current.Kind === "vork") {
      await busy(`Opening ${current.Name}…`);
      openVork();
      idle();
    } else {
      await convert(submitted);
    }
  });

  // Enter anywhere but on a control of its own converts, as munk's Enter ends its preview.
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.defaultPrevented) return;
    if (event.target.closest("input, button, select, textarea, a")) return;
    event.preventDefault();
    form.requestSubmit();
  });

  pictureInput.addEventListener("change", () => {
    if (pictureInput.files.length > 0) pick(pictureInput.files[0]);
  });
  // Enter on the file input, once its file is ready, converts as Enter elsewhere does, rather
  // than opening the chooser again; Space still opens it.
  pictureInput.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || current === null || !current.Ready) return;
    event.preventDefault();
    form.requestSubmit();
  });
  // A PCX that munk refused is refused again in the words of the mode chosen (munk p asks for
  // the password first).
  function refuseAgain() {
    updateControls();
    if (current !== null && current.Refused && current.Kind === "pcx" && !current.Source) preview();
  }
  for (const radio of form.elements.mode) radio.addEventListener("change", refuseAgain);
  passwordInput.addEventListener("change", refuseAgain);
  // Other colour options quantise the picture again.
  for (const id of ["colours", "dither", "background"]) {
    $(id).addEventListener("change", async () => {
      if (current === null || !current.Source) return;
      await importPicture();
      idle();
      updateControls();
    });
  }
  $("export-png").addEventListener("click", exportPng);
  $("export-pcx").addEventListener("click", exportPcx);

  // A file dropped anywhere on the page is picked.
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dropping");
  });
  document.addEventListener("dragleave", () => document.body.classList.remove("dropping"));
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dropping");
    if (event.dataTransfer.files.length > 0) pick(event.dataTransfer.files[0]);
  });

  MunkRunner.load($("module").textContent.trim()).then(() => {
    document.body.dataset.ready = "yes";
    setStatus("Pick or drop a picture.", "");
    updateControls();
  }, (error) => setStatus(`The converter cannot start in this browser: ${error}`, "refused"));
})();
