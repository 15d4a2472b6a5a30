// Runs a WASI command module under node: run_wasi.mjs MODULE.wasm
// The imports are named by hand and the exit code returned: Node.js 18, Debian bookworm's,
// has neither getImportObject() nor returnOnExit by default, and both work on 20 as well.
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';

const wasi = new WASI({ version: 'preview1', args: [process.argv[2]], returnOnExit: true });
const module = await WebAssembly.compile(await readFile(process.argv[2]));
const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
process.exitCode = wasi.start(instance);
