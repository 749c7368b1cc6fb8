// Starts the real program on a display (run under xvfb-run and dbus-run-session) in a temporary
// home and checks it as a user would meet it: the main window is shown with the embedded page
// painted and styled (the sign-in page in its two columns, the sign-in button in the theme's
// accent), the tray icon is on the session bus with its menu, and the menu's Quit item ends the
// program cleanly (exit code 0, no crash log). Exit 77 = skipped.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createConnection } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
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

// ---- what the screen shows ------------------------------------------------------------------
// The window's pixels, read from the X server with one GetImage request (the core protocol, so no
// tool beyond the virtual display is needed). The page is the user's view of the styles: without
// its style sheet it is black text on white, with none of the theme's colours.

// The display's cookie from the Xauthority file (xvfb-run writes one), else no authorisation.
function xCookie(display) {
  const file = process.env.XAUTHORITY || join(process.env.HOME || '', '.Xauthority');
  if (!existsSync(file)) return { name: Buffer.alloc(0), data: Buffer.alloc(0) };
  const bytes = readFileSync(file);
  let at = 0;
  const field = () => {
    const length = bytes.readUInt16BE(at);
    const value = bytes.subarray(at + 2, at + 2 + length);
    at += 2 + length;
    return value;
  };
  while (at + 2 <= bytes.length) {
    at += 2;  // address family
    field();  // address
    const number = field().toString();
    const name = field();
    const data = field();
    if ((number === display || number === '') && name.toString() === 'MIT-MAGIC-COOKIE-1') return { name, data };
  }
  return { name: Buffer.alloc(0), data: Buffer.alloc(0) };
}

// The rectangle of the root window as RGB rows: { width, height, rgb(x, y) -> [r, g, b] }.
function captureScreen(x, y, width, height) {
  const display = /^(?:unix)?:(\d+)(?:\.\d+)?$/.exec(process.env.DISPLAY || '');
  if (!display) throw new Error(`cannot read the screen of display ${process.env.DISPLAY}`);
  const cookie = xCookie(display[1]);
  const pad = (n) => (4 - (n % 4)) % 4;
  const setup = Buffer.alloc(12 + cookie.name.length + pad(cookie.name.length) + cookie.data.length + pad(cookie.data.length));
  setup.write('l', 0);  // little-endian
  setup.writeUInt16LE(11, 2);
  setup.writeUInt16LE(cookie.name.length, 6);
  setup.writeUInt16LE(cookie.data.length, 8);
  cookie.name.copy(setup, 12);
  cookie.data.copy(setup, 12 + cookie.name.length + pad(cookie.name.length));
  return new Promise((resolve, reject) => {
    const socket = createConnection(`/tmp/.X11-unix/X${display[1]}`);
    let received = Buffer.alloc(0);
    let screen = null;
    socket.on('error', reject);
    socket.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      if (screen === null) {
        if (received.length < 8) return;
        const total = 8 + 4 * received.readUInt16LE(6);
        if (received.length < total) return;
        if (received[0] !== 1) {
          socket.destroy();
          reject(new Error(`the X server refused the connection: ${received.subarray(8, 8 + received[1]).toString()}`));
          return;
        }
        const vendorLength = received.readUInt16LE(24);
        const formats = received[29];
        const formatsAt = 40 + vendorLength + pad(vendorLength);
        const screenAt = formatsAt + 8 * formats;
        const depth = received[screenAt + 38];
        let bitsPerPixel = 0;
        for (let i = 0; i < formats; i += 1) {
          if (received[formatsAt + 8 * i] === depth) bitsPerPixel = received[formatsAt + 8 * i + 1];
        }
        screen = {
          root: received.readUInt32LE(screenAt),
          width: received.readUInt16LE(screenAt + 20),
          height: received.readUInt16LE(screenAt + 22),
        };
        if (depth !== 24 || bitsPerPixel !== 32 || received[30] !== 0) {
          socket.destroy();
          reject(new Error(`unexpected screen format: depth ${depth}, ${bitsPerPixel} bits per pixel`));
          return;
        }
        width = Math.min(width, screen.width - x);
        height = Math.min(height, screen.height - y);
        received = received.subarray(total);
        const request = Buffer.alloc(20);
        request[0] = 73;  // GetImage
        request[1] = 2;   // ZPixmap
        request.writeUInt16LE(5, 2);
        request.writeUInt32LE(screen.root, 4);
        request.writeInt16LE(x, 8);
        request.writeInt16LE(y, 10);
        request.writeUInt16LE(width, 12);
        request.writeUInt16LE(height, 14);
        request.writeUInt32LE(0xffffffff, 16);
        socket.write(request);
      }
      if (received.length < 32) return;
      if (received[0] !== 1) {
        socket.destroy();
        reject(new Error(`GetImage failed with X error ${received[1]}`));
        return;
      }
      const total = 32 + 4 * received.readUInt32LE(4);
      if (received.length < total) return;
      socket.destroy();
      const pixels = received.subarray(32, total);
      // Each pixel is four bytes: blue, green, red, unused.
      resolve({ width, height, rgb: (px, py) => { const i = 4 * (py * width + px); return [pixels[i + 2], pixels[i + 1], pixels[i]]; } });
    });
    socket.write(setup);
  });
}

// The theme's colours (the light appearance, which a virtual display gets) from the style sheet's source.
function themeColours() {
  const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../frontend/src/styles.css'), 'utf8');
  const light = /:root\s*\{([^}]*)\}/.exec(css)[1];
  const colour = (name) => {
    const hex = new RegExp(`--qv-${name}:\\s*#([0-9a-f]{6})`, 'i').exec(light)[1];
    return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  };
  return { accent: colour('primary'), background: colour('background'), card: colour('card'), border: colour('border') };
}
const near = (a, b, tolerance = 0) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const rgbText = (c) => `rgb(${c.join(', ')})`;

// The sign-in page as the window shows it: the product column and the form column side by side,
// split by the product column's border; the sign-in button (disabled until the form is filled,
// so at half opacity over the page) a wide bar of the accent.
function signInPageLooks(shot, theme) {
  const { width, height, rgb } = shot;
  const found = [];
  const borderColumns = [];
  for (let x = 0; x < width; x += 1) {
    let border = 0;
    for (let y = 0; y < height; y += 1) if (near(rgb(x, y), theme.border)) border += 1;
    if (border >= 0.95 * height) borderColumns.push(x);
  }
  const split = borderColumns.length === 1 ? borderColumns[0] : null;
  const columns = split !== null && Math.abs(split - width / 2) <= width * 0.05 &&
    near(rgb(2, height - 3), theme.card) && near(rgb(split - 3, height - 3), theme.card) &&
    near(rgb(split + 3, height - 3), theme.background) && near(rgb(width - 3, height - 3), theme.background);
  found.push([columns, `two columns split by the border (${rgbText(theme.border)}) at the middle, card (${rgbText(theme.card)}) ` +
    `left and page (${rgbText(theme.background)}) right: border columns at [${borderColumns.slice(0, 5)}${borderColumns.length > 5 ? ', ...' : ''}]`]);
  // The disabled button: the accent at half opacity over the page.
  const button = theme.accent.map((v, i) => (v + theme.background[i]) / 2);
  const wide = 0.6 * (width - (split ?? 0));  // the button spans the form, which fills most of its column
  let rows = 0;
  let widest = 0;
  for (let y = 0; y < height; y += 1) {
    let run = 0;
    let best = 0;
    for (let x = split ?? 0; x < width; x += 1) {
      run = near(rgb(x, y), button, 3) ? run + 1 : 0;
      best = Math.max(best, run);
    }
    if (best >= wide) rows += 1;
    widest = Math.max(widest, best);
  }
  found.push([rows >= 20, `the sign-in button is a bar of the accent ${rgbText(theme.accent)} (at half opacity: ` +
    `${rgbText(button.map(Math.round))}): ${rows} rows, widest run ${widest} px`]);
  return found;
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

  // The page is styled. The window is mapped and painted, but the page's script may still be
  // laying the sign-in page out: wait for what a styled page shows, then judge it.
  const geometry = execFileSync('xwininfo', ['-name', 'QuorVel Studio'], { encoding: 'utf8' });
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(geometry)[1]);
  const theme = themeColours();
  let looks = [];
  const styled = async () => {
    const shot = await captureScreen(number('Absolute upper-left X'), number('Absolute upper-left Y'), number('Width'), number('Height'));
    looks = signInPageLooks(shot, theme);
    return looks.every(([ok]) => ok);
  };
  const styleDeadline = Date.now() + 30000;
  while (!(await styled()) && Date.now() < styleDeadline && !exit) await sleep(200);
  for (const [ok, what] of looks) check(ok, `sign-in page: ${what}`);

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
