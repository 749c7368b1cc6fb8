// Cold start of the real program to the main page's first paint, on a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/cold_start.bench.mjs build/src/quorvel [runs]
// Each run starts in a fresh temporary home (first start: configuration directory, database and
// tray created) and reads the program's own "first paint of window main after N ms" log line,
// measured from the process's start.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const program = process.argv[2];
const runs = Number(process.argv[3] ?? 10);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The program writes while this scans: a file or folder seen in a listing may be gone a moment
// later (a database journal), which only means there is nothing of it to read.
function vanished(error) {
  return error && (error.code === 'ENOENT' || error.code === 'ENOTDIR');
}
function logs(dir) {
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch (error) {
    if (vanished(error)) return '';
    throw error;
  }
  let text = '';
  for (const entry of entries) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) text += logs(path);
    else if (entry.name.endsWith('.log')) {
      try {
        text += readFileSync(path, 'utf8');
      } catch (error) {
        if (!vanished(error)) throw error;
      }
    }
  }
  return text;
}
const results = [];
for (let i = 0; i < runs; i++) {
  const home = mkdtempSync(join(tmpdir(), 'quorvel-cold-'));
  mkdirSync(join(home, 'run'), { mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'), XDG_RUNTIME_DIR: join(home, 'run'), NO_AT_BRIDGE: '1', GTK_USE_PORTAL: '0' };
  delete env.QUORVEL_TEST_HOME;
  const child = spawn(program, [], { env, stdio: 'ignore' });
  let ms = null;
  for (let waited = 0; waited < 30000 && ms === null; waited += 20) {
    const m = logs(home).match(/first paint of window main after (\d+) ms/);
    if (m) ms = Number(m[1]);
    else await sleep(20);
  }
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  rmSync(home, { recursive: true, force: true });
  if (ms === null) throw new Error('no first-paint line within 30 s');
  results.push(ms);
  console.log(`run ${i + 1}: ${ms} ms`);
}
results.sort((a, b) => a - b);
console.log(`median ${results[Math.floor(results.length / 2)]} ms, max ${results[results.length - 1]} ms over ${runs} runs`);
