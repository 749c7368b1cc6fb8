// Starts the real program on a display (run under xvfb-run and dbus-run-session) in a temporary
// home and checks it as a user would meet it: the main window is shown with the embedded page
// painted, the tray icon is on the session bus with its menu, and the menu's Quit item ends the
// program cleanly (exit code 0, no crash log). Exit 77 = skipped.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { runtimeDir, temporaryHome } from './support.mjs';

const program = process.argv[2];
if (!program) {
  console.error('usage: studio_desktop.e2e.mjs <quorvel>');
  process.exit(2);
}
if (!process.env.DISPLAY || !process.env.DBUS_SESSION_BUS_ADDRESS) {
  console.log('needs a display and a session bus (xvfb-run, dbus-run-session): skipped');
  process.exit(77);
}

const { home, env, remove: removeHome } = temporaryHome('quorvel-desktop-', {
  NO_AT_BRIDGE: '1',
  GTK_USE_PORTAL: '0',
  GIO_USE_VFS: 'local',
});
env.XDG_RUNTIME_DIR = runtimeDir(home);

const studio = spawn(program, [], { env, stdio: ['ignore', 'inherit', 'inherit'] });
let exit = null;
const exited = new Promise((resolve) => studio.once('exit', (code, signal) => { exit = { code, signal }; resolve(exit); }));

let failed = false;
const check = (ok, what) => {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failed = true;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, probe, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (exit) throw new Error(`the program exited while waiting for ${what}: ${JSON.stringify(exit)}`);
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}
function files(dir, suffix) {
  const out = [];
  if (!existsSync(dir)) return out;
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...files(path, suffix));
    else if (name.endsWith(suffix)) out.push(path);
  }
  return out;
}
const logText = () => files(home, '.log').map((f) => readFileSync(f, 'utf8')).join('\n');
// `gdbus call --session <options> --method <m> -- <arguments>` (after "--" a "-1" is an argument).
function gdbus(...args) {
  return execFileSync('gdbus', ['call', '--session', ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

try {
  // The main window: mapped under the product name, with the page painted.
  await until('the main window', () => {
    try {
      const info = execFileSync('xwininfo', ['-name', 'QuorVel Studio'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      return /Map State: IsViewable/.test(info);
    } catch { return false; }
  });
  check(true, 'the main window is shown under the product name');
  await until('the first paint of the main page', () => /first paint of window main/.test(logText()));
  check(true, 'the embedded page was painted in the main window');

  // The tray icon: an object of our process on the session bus, with a menu holding Quit.
  const names = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames').match(/':[0-9.]+'/g).map((n) => n.slice(1, -1));
  const ours = names.filter((name) => {
    try {
      const pid = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name);
      return pid.includes(`${studio.pid}`);
    } catch { return false; }
  });
  let menuPath = null;
  let owner = null;
  await until('the tray icon on the bus', () => {
    for (const name of ours) {
      for (const base of ['/org/ayatana/NotificationItem']) {
        try {
          const tree = execFileSync('gdbus', ['introspect', '--session', '--recurse', '--dest', name, '--object-path', base],
            { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
          const found = tree.match(/node (\/org\/ayatana\/NotificationItem\/[^ ]+\/Menu)/);
          if (found) { menuPath = found[1]; owner = name; return true; }
        } catch { /* not this connection */ }
      }
    }
    return false;
  });
  check(true, `the tray icon is on the session bus (${menuPath})`);
  const layout = gdbus('--dest', owner, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
  const quit = layout.match(/\((\d+), \{[^}]*'label': <'(?:Quit|退出)'>/);
  check(quit !== null, 'the tray menu holds Quit');
  if (!quit) throw new Error(`no Quit item in ${layout}`);

  // Quit through the tray menu, as a click would.
  // The program may end before the bus delivers the method's reply: that is no failure.
  try {
    gdbus('--dest', owner, '--object-path', menuPath, '--method', 'com.canonical.dbusmenu.Event',
      '--', quit[1], 'clicked', '<int32 0>', '0');
  } catch (e) {
    if (!/NoReply|disconnected/.test(String(e.stderr ?? e))) throw e;
  }
  const end = await Promise.race([exited, sleep(15000).then(() => null)]);
  check(end !== null && end.code === 0, `Quit ends the program with code 0 (${JSON.stringify(end)})`);
  check(files(home, 'crash.log').length === 0, 'no crash log was written');
} catch (e) {
  console.error(e);
  failed = true;
} finally {
  if (exit === null) studio.kill('SIGTERM');
  await Promise.race([exited, sleep(5000)]);
  if (failed) console.log(logText().split('\n').slice(-40).join('\n'));
  removeHome();
}
process.exit(failed ? 1 : 0);
