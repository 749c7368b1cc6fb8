// Cold start of the real program to the main page's first paint, on a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/cold_start.bench.mjs build/src/quorvel [more programs] [runs]
// Each run starts in a fresh temporary home (first start: configuration directory, database and
// tray created) and reads the program's own "first paint of window main after N ms" log line,
// measured from the process's start. Several programs (this build, a build of the same program
// embedding a static page, an older build) take turns run by run, so a change in the machine's
// load falls on all of them alike.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const args = process.argv.slice(2);
const runsArg = args.find((arg) => /^\d+$/.test(arg));
const runs = Number(runsArg ?? 10);
const programs = args.filter((arg) => arg !== runsArg);
if (programs.length === 0) throw new Error('usage: cold_start.bench.mjs <program> [more programs] [runs]');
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
// One cold start in a fresh home: the milliseconds of the first-paint line.
async function coldStart(program) {
  const home = mkdtempSync(join(tmpdir(), 'quorvel-cold-'));
  mkdirSync(join(home, 'run'), { mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'), XDG_RUNTIME_DIR: join(home, 'run'), NO_AT_BRIDGE: '1', GTK_USE_PORTAL: '0' };
  delete env.QUORVEL_TEST_HOME;
  // A process group of its own, so the web processes it starts end with it.
  const child = spawn(program, [], { env, stdio: 'ignore', detached: true });
  let ms = null;
  for (let waited = 0; waited < 30000 && ms === null; waited += 20) {
    const m = logs(home).match(/first paint of window main after (\d+) ms/);
    if (m) ms = Number(m[1]);
    else await sleep(20);
  }
  const exited = new Promise((r) => child.once('exit', r));
  process.kill(-child.pid, 'SIGTERM');
  await exited;
  // A web process may still be writing its cache a moment after the program has gone.
  for (let attempt = 0; ; attempt++) {
    try {
      rmSync(home, { recursive: true, force: true });
      break;
    } catch (error) {
      if (error.code !== 'ENOTEMPTY' || attempt >= 50) throw error;
      await sleep(100);
    }
  }
  if (ms === null) throw new Error(`${program}: no first-paint line within 30 s`);
  return ms;
}

const results = new Map(programs.map((program) => [program, []]));
for (let i = 0; i < runs; i++) {
  for (const program of programs) {
    const ms = await coldStart(program);
    results.get(program).push(ms);
    console.log(`run ${i + 1}: ${ms} ms  ${program}`);
  }
}
for (const [program, times] of results) {
  times.sort((a, b) => a - b);
  console.log(`median ${times[Math.floor(times.length / 2)]} ms, max ${times[times.length - 1]} ms over ${runs} runs  ${program}`);
}
