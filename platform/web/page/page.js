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

  // What was picked: its name and bytes, what kind of file it is, and what munk writes.
  let current = null;
  let downloadUrl = null;

  function setStatus(text, kind) {
    statusLine.textContent = text;
    statusLine.dataset.kind = kind || "";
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
    downloadLink.click();
  }

  // Lets the page show the progress before a run that holds it for a while.
  function busy(text) {
    setStatus(text, "busy");
    progress.hidden = false;
    return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  }

  function idle() {
    progress.hidden = true;
  }

  function lastLine(text) {
    const lines = text.split("\n").filter((line) => line.trim() !== "");
    return lines.length ? lines[lines.length - 1] : "";
  }

  // ---- munk ---------------------------------------------------------------------------------

  function munkArguments(mode) {
    return [mode, current.Name, current.OutputName];
  }

  // munk runs until it waits for Enter with the picture on its screen, or refuses it.
  function preview() {
    const files = { [current.Name]: current.Bytes };
    const result = MunkRunner.runProgram("WebRunMunk", munkArguments("c"), files,
                                         new Uint8Array(0), []);
    showConsole(result.Transcript);
    if (result.How === "wait" && result.Screen !== null) {
      drawScreen(result.Screen, modeCaption(result.Screen));
      current.Ready = true;
      setStatus(`${current.Quantised || ""}${current.Name} is shown as munk shows it. ` +
                `Convert (or Enter) writes ${current.OutputName}.`, "ready");
    } else {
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

  async function convert() {
    await busy(`Converting ${current.Name}…`);
    const mode = protectedChosen() ? "p" : "c";
    const files = { [current.Name]: current.Bytes };
    const started = performance.now();
    const result = MunkRunner.runProgram("WebRunMunk", munkArguments(mode), files,
                                         conversionKeys(), [current.OutputName]);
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

  // The picture's own levels, straight alpha, orientation as its EXIF says: no colour
  // management, so that the levels are the file's, as vork import reads them. null when the
  // browser cannot decode it.
  async function decodePicture(file) {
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
    const rgba = readStraight(bitmap) || readThroughCanvas(bitmap);
    bitmap.close();
    return { Width: width, Height: height, Rgba: rgba };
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
    current.Quantised = `${source.Name} is brought to ${quantised.Colours} colours ` +
                        `(PSNR ${quantised.Psnr.toFixed(2)} dB) as ${current.Name}. `;
    preview();
  }

  // ---- Picking a file -----------------------------------------------------------------------

  async function pick(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    downloadLink.hidden = true;
    exportsBox.hidden = true;
    delete form.dataset.exitCode;
    current = { Name: file.name, Bytes: bytes, Ready: false, Kind: "pcx",
                OutputName: `${baseName(file.name)}.vrk` };
    if (startsWith(bytes, VorkMagic)) {
      current.Kind = "vork";
      current.Ready = true;
      await busy(`Opening ${file.name}…`);
      openVork();
    } else if (bytes[0] === PcxManufacturer || /\.pcx$/i.test(file.name)) {
      await busy(`Reading ${file.name}…`);
      preview();
    } else {
      await busy(`Decoding ${file.name}…`);
      const decoded = await decodePicture(file);
      if (decoded === null) {
        // munk says what it makes of a file that is no picture at all.
        preview();
      } else if (decoded.Rgba === null) {
        drawScreen(null, "The picture is not shown.");
        setStatus(`${file.name} has ${decoded.Width} × ${decoded.Height} pixels: munk's card ` +
                  `holds at most ${MostPixels} pixels, at most ${MostSide} a side.`, "refused");
      } else {
        current.Source = { Name: file.name, ...decoded };
        await importPicture();
      }
    }
    idle();
    updateControls();
  }

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (current === null || !current.Ready) return;
    if (current.Kind === "vork") {
      await busy(`Opening ${current.Name}…`);
      openVork();
      idle();
    } else {
      await convert();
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
  for (const radio of form.elements.mode) radio.addEventListener("change", updateControls);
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
