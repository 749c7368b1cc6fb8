// What the end-to-end scripts share: headless Chromium through playwright-core (or the skip
// code 77 when either is missing), a temporary home for the program under test, the fake cloud
// program, the studio started in the browser bridge against it, and withStudio(), the one way a
// flow starts all of that, signs in, makes its project, opens its workspace and closes down.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { createInterface } from 'node:readline';

export const SKIP = 77;
const chromiumPath = '/usr/bin/chromium';

// Debian's Chromium, headless, with a fresh profile; close() also removes the profile.
export async function launchChromium(options = {}) {
  let playwright;
  try {
    playwright = await import('playwright-core');
  } catch {
    console.log('playwright-core is not installed (npm ci in tests/e2e): skipped');
    process.exit(SKIP);
  }
  if (!existsSync(chromiumPath)) {
    console.log('no Chromium: skipped');
    process.exit(SKIP);
  }
  const profile = mkdtempSync(join(tmpdir(), 'quorvel-chromium-'));
  // A fresh --user-data-dir, given the way playwright takes it.
  const browser = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    ...options,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  // A first load parses the whole entry script; on a busy two-core machine that can pass the
  // default 30 s. The limit only catches a page that never comes.
  browser.setDefaultNavigationTimeout(90000);
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A temporary home and the environment that points the program at it (never the real one).
export function temporaryHome(prefix, extra = {}) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    LANG: 'C.UTF-8',
    // Tests never reach out: the cloud and the update check default to a closed loopback port
    // (a flow that needs them passes its fake cloud's address).
    QUORVEL_API_BASE_URL: 'http://127.0.0.1:9',
    QUORVEL_UPDATER_ENDPOINT: 'http://127.0.0.1:9/version.json',
    ...extra,
  };
  delete env.QUORVEL_TEST_HOME;
  return {
    home,
    env,
    remove() { rmSync(home, { recursive: true, force: true }); },
  };
}

// The runtime directory a desktop session needs (private to the user), inside the home.
export function runtimeDir(home) {
  const dir = join(home, 'run');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dir;
}

// axe-core on what the page shows now: the violations of impact "serious" or "critical". The
// script is evaluated through the debugging protocol, which the page's script policy allows.
//
// Colours are judged as they stay, never halfway through a change. Each read starts once no toast
// is entering (not yet mounted), leaving (removed but still drawn) or being swiped, and every
// finite animation, fade and colour change has ended (endless ones such as spinners, and a bar
// sliding along outside the toasts, are left running). A toast stacked behind the front one
// draws its content transparent, and one past the visible count is transparent itself: neither
// is a toast a user reads, so both are left out of the read (the front toast, and every toast
// while the stack is spread out, are judged). While axe reads, an observer in the page counts
// what could change what it reads: a toast added, removed or changing its drawing state, a
// transition on a toast, a finite animation or a transition of opacity, colour or visibility
// anywhere. A read during which anything counted, or after which something is moving, is thrown
// away and made again. Comparing the toasts' attributes before
// and after a read is not enough: a toast that arrives just before the read (the storyboard's
// "已生成 1 个分片的分镜" as its shot cards appear) has the same attributes before and after, while
// its 0.4 s fade-in, begun after the animations were last waited for, is half done when axe
// judges its title and over when the read ends on a loaded machine.
const AXE_READS = 10;
export async function seriousAccessibilityViolations(page) {
  const { readFileSync } = await import('node:fs');
  const { createRequire } = await import('node:module');
  const source = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(source);
  await page.evaluate(() => {
    if (window.__qvAxeWatch) return;
    const TOAST = '[data-sonner-toast]';
    const ofToasts = (node) =>
      node instanceof Element && (node.closest(`${TOAST}, [data-sonner-toaster]`) !== null || node.querySelector(TOAST) !== null);
    // What changes colours as axe sees them: a change of opacity, colour or visibility, or any
    // transition of a toast. A bar sliding along (a transform) elsewhere does not.
    const SEEN = /^(opacity|visibility|filter|color|background-color|background-image|border-\w+-color|fill|stroke)$/;
    const seen = (property, target) => SEEN.test(property) || ofToasts(target);
    const watch = {
      changes: 0,
      // Nothing is on its way in or out, and nothing that ends and changes colours is moving.
      still: () =>
        !document.querySelector(`${TOAST}[data-mounted="false"], ${TOAST}[data-removed="true"], ${TOAST}[data-swiping="true"]`) &&
        !document
          .getAnimations()
          .some(
            (a) =>
              (a.pending || a.playState === 'running') &&
              a.effect?.getComputedTiming().iterations !== Infinity &&
              (a.transitionProperty === undefined || seen(a.transitionProperty, a.effect?.target)),
          ),
    };
    new MutationObserver((records) => {
      if (records.some((r) => (r.type === 'attributes' ? r.target.matches(TOAST) : [...r.addedNodes, ...r.removedNodes].some(ofToasts))))
        watch.changes += 1;
    }).observe(document.documentElement, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ['data-mounted', 'data-removed', 'data-front', 'data-visible', 'data-expanded', 'data-swiping', 'data-swipe-out'],
    });
    const count = (event) => {
      if (event.type === 'transitionrun') {
        if (seen(event.propertyName, event.target)) watch.changes += 1;
        return;
      }
      const animation = event.target.getAnimations?.().find((a) => a.animationName === event.animationName);
      if (animation?.effect?.getComputedTiming().iterations !== Infinity) watch.changes += 1;
    };
    document.addEventListener('transitionrun', count, true);
    document.addEventListener('animationstart', count, true);
    window.__qvAxeWatch = watch;
  });
  const unread = ['[data-sonner-toast][data-front="false"][data-expanded="false"]', '[data-sonner-toast][data-visible="false"]'];
  for (let read = 0; read < AXE_READS; read += 1) {
    await page.waitForFunction(() => window.__qvAxeWatch.still(), undefined, { timeout: 60000, polling: 100 });
    const violations = await page.evaluate(async (exclude) => {
      const watch = window.__qvAxeWatch;
      const before = watch.changes;
      if (!watch.still()) return null;
      const result = await window.axe.run({ exclude }, { resultTypes: ['violations'] });
      return watch.changes === before && watch.still() ? result.violations : null;
    }, unread);
    if (violations)
      return violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }
  throw new Error(`the page never held still through an accessibility read (${AXE_READS} reads, a toast or a fade changing in each)`);
}

// The first line a child prints, or a failure when it exits first or stays silent.
function firstLine(child, what, timeoutMs) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no first line from ${what}`)), timeoutMs);
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited before its first line (${code ?? signal})`));
    });
  });
}

const CLOSED_CONNECTION_CODES = new Set(['UND_ERR_SOCKET', 'ECONNRESET', 'EPIPE', 'UND_ERR_CLOSED']);
const isClosedConnection = (error) => error instanceof TypeError && CLOSED_CONNECTION_CODES.has(error.cause?.code);

// qv_fake_cloud on loopback: the account service and the task API (docs/fake-cloud.md).
// `control(route, body)` posts to its control API, `get(route)` reads it; `token` is the one
// its default account signs in with. It serves until stop() closes its standard input.
export async function startFakeCloud(program) {
  const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const baseUrl = (await firstLine(child, 'qv_fake_cloud', 10000)).replace(/^listening /, '').trim();
  const send = (method, route, body) =>
    fetch(`${baseUrl}/__fake/${route}`, {
      method,
      headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  const call = async (method, route, body) => {
    let response;
    try {
      response = await send(method, route, body);
    } catch (error) {
      // A kept-alive connection the server closed while idle, as the next call went out on it
      // (a busy machine fires the client's idle timer late): the request never reached the
      // server, so it is sent once more on a new connection.
      if (!isClosedConnection(error)) throw error;
      response = await send(method, route, body);
    }
    const text = await response.text();
    if (!response.ok) throw new Error(`fake cloud ${method} ${route}: ${response.status} ${text}`);
    return JSON.parse(text);
  };
  const { token } = await call('GET', 'token');
  return {
    baseUrl,
    token,
    control: (route, body = {}) => call('POST', route, body),
    get: (route) => call('GET', route),
    async stop() {
      child.stdin.end();
      const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 5000))]);
      if (end === null) child.kill('SIGTERM');
    },
  };
}

// The studio in the browser bridge, in a temporary home, with its cloud at `apiBaseUrl`
// (QUORVEL_API_BASE_URL). The home is also its test home, so projects are made there and not
// beside the program. `url` is the page to open; stop() ends it and removes the home.
export async function startStudio(program, { apiBaseUrl, prefix = 'quorvel-studio-', env: extra = {} } = {}) {
  const home = temporaryHome(prefix, apiBaseUrl ? { QUORVEL_API_BASE_URL: apiBaseUrl, ...extra } : extra);
  home.env.QUORVEL_TEST_HOME = home.home;
  const child = spawn(program, ['--bridge'], { env: home.env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let url;
  try {
    url = await firstLine(child, 'the studio', 30000);
  } catch (e) {
    if (child.exitCode === null) child.kill('SIGTERM');
    home.remove();
    throw e;
  }
  return {
    url,
    home: home.home,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 10000))]);
        if (end === null) child.kill('SIGKILL');
      }
      home.remove();
    },
  };
}

// ---- readers the flows share ----------------------------------------------------------------

/** A file's text, or '' when it is not there. */
export const readText = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : '');
/** A JSON file's value, or null when it is missing or does not parse. */
export const readJson = (path) => {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch {
    return null;
  }
};
/** An element's text with its white space folded, or '' when it cannot be read. */
export const textOf = async (locator) => ((await locator.textContent().catch(() => '')) ?? '').replace(/\s+/g, ' ').trim();

// The media tools' result in a workspace window's status history (and any other sections' results
// named): the bar itself shows only the latest result, and a section's own load may come after
// the check or before it. The details are opened for the look and closed again; the text read
// (the bar with its history) is returned.
export async function mediaToolsReported(workspace, waitUntil, what, others = []) {
  const bar = workspace.locator('footer[aria-label="工作台状态"]');
  const details = bar.getByRole('button', { name: '工作台状态详情' });
  await details.click();
  let text = '';
  const done = await waitUntil(what, async () => {
    text = (await bar.textContent().catch(() => '')) ?? '';
    return ['媒体资源', ...others].every((source) => text.includes(`已完成 · ${source}`));
  }, 30000);
  if (!done) console.log(`  the bar and its history read: ${text}`);
  await details.click();
  return text;
}

// The checks of one end-to-end script: each prints "ok" or "FAILED" and the script fails at the
// end when any did. `waitUntil` polls a condition and fails a check when it never holds; `axe`
// is a check that a screen has no serious accessibility violation.
export function checker() {
  let failed = false;
  const check = (ok, what) => {
    console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
    if (!ok) failed = true;
    return ok;
  };
  return {
    check,
    fail: () => {
      failed = true;
    },
    failed: () => failed,
    async waitUntil(what, condition, timeout = 15000) {
      const end = Date.now() + timeout;
      while (Date.now() < end) {
        if (await condition()) return true;
        await new Promise((r) => setTimeout(r, 100));
      }
      return check(false, `timed out waiting: ${what}`);
    },
    async axe(page, what) {
      const violations = await seriousAccessibilityViolations(page);
      check(violations.length === 0, `axe, ${what}: ${violations.join('; ') || 'none serious'}`);
    },
  };
}

// Signs in on a window that shows the sign-in page, as the fake cloud's demo account.
export async function signIn(page) {
  await page.getByRole('heading', { name: '登录', exact: true }).waitFor({ timeout: 20000 });
  await page.getByLabel('账号', { exact: true }).fill('demo');
  await page.getByLabel('密码', { exact: true }).fill('secret-1');
  await page.getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策' }).check();
  await page.getByRole('button', { name: '登录', exact: true }).click();
}

// The project form opened from an empty list's "新建第一个项目", once the flows it offers are in:
// the dialog and its pipeline-flow choice.
export async function openFirstProjectForm(page) {
  await page.getByRole('button', { name: '新建第一个项目' }).click();
  const form = page.getByRole('dialog', { name: '新建项目' });
  await form.waitFor({ timeout: 10000 });
  const pipeline = form.getByRole('radio', { name: /精品流程--流水线模式/ });
  await pipeline.waitFor({ timeout: 15000 });
  return { form, pipeline };
}

// A project made through the project store from a signed-in page, with the project form's usual
// choices unless the caller gives others.
export function createProject(page, input) {
  return page.evaluate((i) => window.__QUORVEL_INTERNALS__.invoke('create_project', { input: i }), {
    projectType: '精品流程--流水线模式',
    projectMode: '剧情模式',
    videoResolution: { name: '1280_720', width: 1280, height: 720, aspectRatio: '16:9', description: '横屏16:9' },
    style: { name: 'Ink', description: '', imgUrl: null, bgColor: null, imgPath: null },
    scriptLanguage: '中文剧本',
    redrawTarget: '',
    redrawStylePrompt: '',
    ...input,
  });
}

// A temporary folder for a flow's own files (inputs the dialogs hand over, logs the bridge
// writes), removed when withStudio() closes down.
const scratchDirs = [];
function removeScratchDirs() {
  for (const dir of scratchDirs.splice(0)) rmSync(dir, { recursive: true, force: true });
}
export function scratchDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  if (scratchDirs.length === 0) process.once('exit', removeScratchDirs);
  scratchDirs.push(dir);
  return dir;
}

// The next window the browser opens, once its document has loaded. A new window evaluates the
// whole entry script before it shows anything, which on a loaded machine takes a good part of a
// minute: that wait belongs to the load (the navigation limit, which only catches a page that
// never comes), so the limits of the waits that follow are for the screen's own work.
export async function nextWindow(browser, timeout = 20000) {
  const page = await browser.waitForEvent('page', { timeout });
  await page.waitForLoadState('domcontentloaded');
  return page;
}

// The workspace window of the project on the list shown in `page`: "进入工作台" (on the card of
// `name`, else the first) opens it; it is ready once its section navigation shows. With
// `section`, that section is chosen too.
export async function openWorkspace(page, { name, section, timeout = 30000 } = {}) {
  const opened = nextWindow(page.context(), timeout);
  await page.bringToFront();
  const scope = name ? page.getByRole('group', { name }) : page;
  await scope.getByRole('button', { name: '进入工作台' }).first().click({ timeout });
  const workspace = await opened;
  const nav = workspace.getByRole('navigation', { name: '项目模块' });
  await nav.waitFor({ timeout });
  if (section) await nav.getByRole('button', { name: section }).click();
  return workspace;
}

// One end-to-end flow from start to close-down. It reads the programs from the command line
// (the studio, then the fake cloud when `cloud` is on), starts Chromium, the fake cloud and the
// studio in a temporary home, and, as asked, signs in on the main window, makes a project
// (`project`: the form's input; `seed(project, ctx)` then writes its files, its answer kept as
// `seeded`, and the list is reloaded) and opens its workspace (`workspace`: true, or { section }). `flow(ctx)` then runs
// with:
//   check, waitUntil, axe, fail   the checks (support's checker)
//   step(what)                    names the step now running, for the failure report
//   browser, page, workspace      the browser context, the main window, the workspace window
//   studio, cloud, project        the started programs and the project made
//   program, fakeCloudProgram     the programs named on the command line
//   errors, watch(page)           the page errors seen (every page of the browser is watched)
//   popup(), invoke(), windows()  the next window opened (loaded), a command from a page, the
//                                 windows
// Whatever happens, the browser, the studio and the fake cloud are closed down and every
// scratchDir() removed; a thrown error is reported with the step it broke; no page error is a
// check of its own (`pageErrors: false` leaves it out). The process ends with 1 when a check failed, else 0.
export async function withStudio(options, flow) {
  const {
    cloud: withCloud = true,
    browser: browserOptions = {},
    studio: studioOptions = {},
    signIn: signedIn = false,
    project: projectInput,
    seed,
    workspace: workspaceOption,
    pageErrors = true,
  } = options;
  const script = basename(process.argv[1] ?? 'flow.e2e.mjs');
  const [program, fakeCloudProgram] = process.argv.slice(2);
  if (!program || (withCloud && !fakeCloudProgram)) {
    console.error(`usage: ${script} <quorvel>${withCloud ? ' <qv_fake_cloud>' : ''}`);
    process.exit(2);
  }

  const checks = checker();
  let current = 'starting Chromium';
  const step = (what) => {
    current = what;
  };
  const errors = [];
  const watch = (page) => page.on('pageerror', (e) => errors.push(`${page.url().replace(/\?.*/, '')}: ${e}`));
  const ctx = {
    ...checks,
    step,
    errors,
    watch: () => undefined,
    program,
    fakeCloudProgram,
    invoke: (page, command, args = {}) => page.evaluate(([c, a]) => window.__QUORVEL_INTERNALS__.invoke(c, a), [command, args]),
  };
  ctx.windows = (page) => ctx.invoke(page, 'plugin:window|get_all_windows');

  const chromium = await launchChromium({ locale: 'zh-CN', ...browserOptions });
  let cloud = null;
  let studio = null;
  try {
    const browser = chromium.browser;
    browser.on('page', watch);
    ctx.browser = browser;
    ctx.popup = (timeout = 20000) => nextWindow(browser, timeout);
    if (withCloud) {
      step('starting the fake cloud');
      cloud = ctx.cloud = await startFakeCloud(fakeCloudProgram);
    }
    step('starting the studio');
    const env = typeof studioOptions.env === 'function' ? await studioOptions.env(ctx) : studioOptions.env;
    studio = ctx.studio = await startStudio(program, {
      apiBaseUrl: cloud?.baseUrl,
      prefix: studioOptions.prefix ?? `quorvel-${script.replace(/\..*$/, '')}-`,
      env: env ?? {},
    });
    step('opening the main window');
    const page = (ctx.page = await browser.newPage());
    await page.goto(studio.url);
    if (signedIn) {
      step('signing in');
      await signIn(page);
      await page.getByText('还没有项目').waitFor({ timeout: 30000 });
    }
    if (projectInput) {
      step('making the project');
      ctx.project = await createProject(page, projectInput);
      if (seed) ctx.seeded = await seed(ctx.project, ctx);
      await page.reload();
    }
    if (workspaceOption) {
      step('opening the workspace');
      ctx.workspace = await openWorkspace(page, workspaceOption === true ? {} : workspaceOption);
    }
    step('the flow');
    await flow(ctx);
    if (pageErrors) checks.check(errors.length === 0, `no page errors (${errors.join('; ')})`);
  } catch (e) {
    console.error(`FAILED at "${current}": ${e?.stack ?? e}`);
    if (errors.length) console.error(`page errors: ${errors.join('; ')}`);
    checks.fail();
  } finally {
    const closeDown = async (what, close) => {
      try {
        await close();
      } catch (e) {
        console.error(`closing down ${what}: ${e}`);
      }
    };
    await closeDown('Chromium', () => chromium.close());
    if (studio) await closeDown('the studio', () => studio.stop());
    if (cloud) await closeDown('the fake cloud', () => cloud.stop());
    removeScratchDirs();
  }
  process.exit(checks.failed() ? 1 : 0);
}
