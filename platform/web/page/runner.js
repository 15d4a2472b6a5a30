// Runs the programs of the WebAssembly module. Every run gets an instance of its own, with
// memory that starts zero, so that it starts like a new process. A run ends in one of three
// ways: the program ends with an exit code, it waits for a key the page has not given
// (the page runs it again, with the key, to go on), or it stops at a fault.
"use strict";

const MunkRunner = (() => {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder("utf-8");

  class RunEnd {
    constructor(how, code, message) {
      this.How = how;  // "exit", "wait" or "halt"
      this.Code = code;
      this.Message = message;
    }
  }

  let compiled = null;
  const BadDescriptor = 8;

  function decodeBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  async function load(base64) {
    compiled = await WebAssembly.compile(decodeBase64(base64));
  }

  function cString(memory, address) {
    const bytes = new Uint8Array(memory.buffer, address);
    let end = 0;
    while (bytes[end] !== 0) ++end;
    return decoder.decode(bytes.subarray(0, end));
  }

  // A new instance, its console collected. The instance's own procedures are in Exports.
  function instantiate() {
    const run = { Console: [], Exports: null, Memory: null };
    const imports = {
      // The C++ library links the C library's stdio for its message before an abort; nothing
      // in the module has a descriptor, so these answer as for a closed one (EBADF).
      wasi_snapshot_preview1: {
        fd_close: () => BadDescriptor,
        fd_seek: () => BadDescriptor,
        fd_write: () => BadDescriptor,
      },
      page: {
        ConsoleWrite(address, count) {
          run.Console.push(new Uint8Array(run.Memory.buffer, address, count).slice());
        },
        End(code) {
          throw new RunEnd("exit", code, "");
        },
        EndAtWait() {
          throw new RunEnd("wait", 0, "");
        },
        Halt(address) {
          throw new RunEnd("halt", 0, cString(run.Memory, address));
        },
      },
    };
    const instance = new WebAssembly.Instance(compiled, imports);
    run.Exports = instance.exports;
    run.Memory = instance.exports.memory;
    run.Exports._initialize();
    return run;
  }

  function putString(run, text) {
    const bytes = encoder.encode(text);
    const address = run.Exports.WebAllocate(bytes.length + 1);
    const memory = new Uint8Array(run.Memory.buffer);
    memory.set(bytes, address);
    memory[address + bytes.length] = 0;
    return address;
  }

  function putFile(run, name, bytes) {
    const address = run.Exports.WebAddFile(putString(run, name), bytes.length);
    new Uint8Array(run.Memory.buffer).set(bytes, address);
  }

  // The keys are copied into the instance and wiped from the page's buffer at once.
  function putKeys(run, keys) {
    if (keys.length === 0) return;
    const address = run.Exports.WebAllocate(keys.length);
    const memory = new Uint8Array(run.Memory.buffer);
    memory.set(keys, address);
    keys.fill(0);
    run.Exports.WebGiveKeys(address, keys.length);
    memory.fill(0, address, address + keys.length);
  }

  // The bytes of the file named at address, where the instance holds them: valid until the
  // instance's memory grows, so taken when nothing more runs in it.
  function fileAt(run, address) {
    if (!run.Exports.WebFileExists(address)) return null;
    const length = run.Exports.WebFileLength(address);
    const start = run.Exports.WebFileBytes(address);
    return new Uint8Array(run.Memory.buffer, start, length);
  }

  function takeFile(run, name) {
    const bytes = fileAt(run, putString(run, name));
    return bytes === null ? null : bytes.slice();
  }

  // The card's screen as the run left it: null in text mode.
  function takeScreen(run) {
    const address = run.Exports.WebReadScreen();
    const width = run.Exports.WebScreenWidth();
    const height = run.Exports.WebScreenHeight();
    if (width === 0 || height === 0) return null;
    return {
      Width: width,
      Height: height,
      Pixels: new Uint8ClampedArray(run.Memory.buffer, address, width * height * 4).slice(),
      Mode: run.Exports.WebCardMode(),
      ModeWidth: run.Exports.WebModeWidth(),
      ModeHeight: run.Exports.WebModeHeight(),
    };
  }

  function transcript(run) {
    let length = 0;
    for (const piece of run.Console) length += piece.length;
    const all = new Uint8Array(length);
    let at = 0;
    for (const piece of run.Console) {
      all.set(piece, at);
      at += piece.length;
    }
    return decoder.decode(all);
  }

  // An instance made ahead of its run, while the page waits for the user: the files put in,
  // and the memory that a run writing about heapBytes of files needs touched, so that the run
  // starts at once and does not wait for fresh memory. It runs as a new instance does.
  function prepare(files, heapBytes) {
    const run = instantiate();
    run.Exports.WebTouchMemory(heapBytes);
    for (const [name, bytes] of Object.entries(files)) putFile(run, name, bytes);
    run.Files = files;
    return run;
  }

  // Runs entry (an export of the module) with the arguments, files ({name: bytes}) and keys
  // (a Uint8Array, wiped). Returns how it ended, the transcript, the files asked for in
  // wanted, the screen, the time the program ran, and what take (when given) reads from the
  // run's instance. prepared, when given, is an instance from prepare with these files, used
  // once.
  function runProgram(entry, args, files, keys, wanted, take, prepared) {
    const run = prepared && prepared.Files === files ? prepared : instantiate();
    for (const arg of args) run.Exports.WebAddArgument(putString(run, arg));
    if (run !== prepared) {
      for (const [name, bytes] of Object.entries(files)) putFile(run, name, bytes);
    }
    putKeys(run, keys);
    let end = null;
    const started = performance.now();
    try {
      run.Exports[entry]();
      end = new RunEnd("exit", 0, "");
    } catch (error) {
      if (!(error instanceof RunEnd)) throw error;
      end = error;
    }
    const result = {
      Milliseconds: performance.now() - started,  // the program's run alone
      How: end.How,
      Code: end.Code,
      Message: end.Message,
      Transcript: transcript(run),
      Files: {},
      Screen: takeScreen(run),
    };
    const names = wanted.map((name) => putString(run, name));
    if (take) result.Taken = take(run);
    // Not copied: the run is over, and nothing runs in its instance any more.
    wanted.forEach((name, i) => { result.Files[name] = fileAt(run, names[i]); });
    return result;
  }

  return { load, runProgram, prepare, instantiate, putString, putFile, putKeys, takeFile, RunEnd };
})();

if (typeof module !== "undefined") module.exports = MunkRunner;
