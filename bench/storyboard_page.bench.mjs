// The storyboard page with many episodes, in the real program through the browser bridge, the fake
// cloud and headless Chromium (not a timed test):
//   node bench/storyboard_page.bench.mjs build/src/quorvel build/tests/fake_cloud/qv_fake_cloud [episodes 40] [shots per episode 50] [small episodes 4] [rounds 5] [--scroll-step=120]
// Two pipeline projects, their storyboard files written straight into the project folder as
// generation leaves them (`assets/script/voice_scenes_out_partNN.json`, chapters → scenes, with
// titles, durations, descriptions, dialogue, characters, scenes and props, the outfit of a
// wardrobe range on some shots), with their script parts, asset lists, a wardrobe file for every
// fifth episode, the voice mapping and tiny FFmpeg pictures for most assets (a few left without,
// so the missing-picture notice has work to do): the large one of 40 × 50 = 2,000 shots, the
// small one of 4 × 50 = 200. In each project's workspace window the page measures:
//   - opening: from the click on "分镜生成" to the first shot card inside the viewport (a
//     frame-by-frame check), to the count line reading every shot ("全部分镜 2000 个": all
//     episodes merged into the list), and to "分镜脚本已加载" in the status bar (the load's end,
//     pictures included); each round on a freshly reloaded window (the section's code from the
//     browser's cache, no page memory), the first round also fetching the section's code;
//   - the invokes and long tasks of each opening, and when the storyboard reads answered;
//   - coming back to the section (the remembered page) once;
//   - scrolling the whole virtualised list top to bottom at 120 px per frame: frame times
//     (deltas between animation frames: median, p95, slowest, frames over 50 ms), the long
//     tasks, the cards in the document at most, and the main thread's work (the browser's own
//     counters of task, script, style and layout time);
//   - with --profile, a CPU profile of the large project's second opening and of the scrolling.
// The goals are checked at the end: first card ≤ 1 s and all episodes merged ≤ 3 s in every
// opening of the large project, scrolling p95 frame < 20 ms with no long task, and the first
// card at 2,000 shots within 1.5× of that at 200 (medians).
import { recordInvokes } from './invokeRecorder.mjs';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { load, machine, ms, stats, verdict } from './measure.mjs';
import { makeMedia } from '../tests/e2e/assetsSeed.mjs';
import { createProject, launchChromium, openWorkspace, signIn, startFakeCloud, startStudio } from '../tests/e2e/support.mjs';

const flags = process.argv.slice(2).filter((a) => a.startsWith('--'));
const [program, fakeCloudProgram, ...counts] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
if (!program || !fakeCloudProgram) {
  console.error(
    'usage: storyboard_page.bench.mjs <quorvel> <qv_fake_cloud> [episodes] [shots per episode] [small episodes] [rounds] [--scroll-step=120]',
  );
  process.exit(2);
}
const EPISODES = Number(counts[0] ?? 40);
const SHOTS_PER_EPISODE = Number(counts[1] ?? 50);
const SMALL_EPISODES = Number(counts[2] ?? 4);
const ROUNDS = Number(counts[3] ?? 5);
const SCROLL_STEP = Number(flags.find((f) => f.startsWith('--scroll-step='))?.split('=')[1] ?? 120);
// --profile: a CPU profile of the large project's second opening and of its scrolling, the
// functions with the most own time printed with a piece of their (minified) source.
const PROFILE = flags.includes('--profile');
const SECTION = '分镜生成';
const AWAY = '剧本导入';
const LOADED = '分镜脚本已加载';

const median = (values) => stats(values).median;

// ---- the projects' files ---------------------------------------------------------------------

const pad2 = (n) => String(n).padStart(2, '0');
const shotId = (episode, shot) => `EP${pad2(episode)}_SC${pad2(shot)}`;

function writeJson(path, value) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, `${JSON.stringify(value, null, 2)}\n`);
}

function place(source, target) {
  mkdirSync(dirname(target), { recursive: true });
  copyFileSync(source, target);
}

const CHARACTERS = Array.from({ length: 60 }, (_, i) => `人物${pad2(i + 1)}`);
const SCENES = Array.from({ length: 40 }, (_, i) => `场景${pad2(i + 1)}`);
const PROPS = Array.from({ length: 40 }, (_, i) => `道具${pad2(i + 1)}`);
const VOICE_TYPES = ['张嘴说话', '画外音', '内心os', '无'];
const EMOTIONS = ['平静', '紧张', '怀念', '愤怒', '欣喜'];

/**
 * A storyboard project: `episodes` storyboard files of `shotsPerEpisode` shots each, shaped as the
 * generation writes them (two shapes of names: plain strings and `{ name }` objects; `sets`,
 * `set` and `scenes`), a script part per episode, the asset lists, a wardrobe range in every
 * fifth episode (its shots name the outfit), the voice mapping, and pictures for all but every
 * tenth asset. Returns the counts.
 */
function seedStoryboardProject(projectPath, projectName, media, { episodes, shotsPerEpisode }) {
  const at = (relative) => join(projectPath, relative);
  writeJson(at('assets/script/step1_out.json'), {
    characters: [
      { name: '旁白', is_system_narrator: true },
      ...CHARACTERS.map((name, i) => ({
        name,
        gender: i % 2 === 0 ? '女性' : '男性',
        description: `${name}的外貌：身材、发型、五官与神态的描写。`,
        background: `${name}的背景故事，出身与经历。`,
        clothing: `${name}的日常服装。`,
        是否需要配音: '是',
      })),
    ],
  });
  writeJson(at('assets/script/sets.json'), {
    sets: SCENES.map((name, i) => ({
      group: SCENES[i - (i % 4)],
      name,
      type: i % 4 === 0 ? '基准场景' : '派生场景',
      status: i % 2 === 0 ? '日' : '夜',
      anchor: '中央的大门',
      description: `${name}的场景描述：布局、材质、光线与氛围。`,
    })),
  });
  writeJson(at('assets/script/props.json'), {
    props: PROPS.map((name) => ({
      name,
      background: `${name}的来历`,
      description: `${name}的外观描述。`,
    })),
  });
  writeJson(at('assets/characters/voices/character_voice_mapping.json'), {
    character_voice_mapping: Object.fromEntries(CHARACTERS.slice(0, 20).map((name, i) => [name, i % 2 ? '沉稳男声' : '温柔女声'])),
  });

  let pictures = 0;
  CHARACTERS.forEach((name, i) => {
    if (i % 10 === 9) return;
    place(media.pictures.character, at(`assets/characters/${name}.png`));
    pictures += 1;
  });
  SCENES.forEach((name, i) => {
    if (i % 10 === 9) return;
    place(media.pictures.scene, at(`assets/scene/${name}.png`));
    pictures += 1;
  });
  PROPS.forEach((name, i) => {
    if (i % 10 === 9) return;
    place(media.pictures.prop, at(`assets/prop/prop_${name}.jpg`));
    pictures += 1;
  });

  let wardrobes = 0;
  for (let episode = 1; episode <= episodes; episode += 1) {
    const label = pad2(episode);
    mkdirSync(at('assets/pre_clipped'), { recursive: true });
    writeFileSync(at(`assets/pre_clipped/${projectName}_part${label}.txt`), `第${episode}集\n${'正文。'.repeat(200)}`);
    // Every fifth episode: the episode's first character changes clothes from SC02 to SC05.
    const dresser = CHARACTERS[(episode * 7) % CHARACTERS.length];
    const outfit = episode % 5 === 0 ? `${dresser}_${shotId(episode, 2)}_${shotId(episode, 5)}` : null;
    if (outfit) {
      writeJson(at(`assets/script/wardrobe_part${label}.json`), {
        character_wardrobe: [
          {
            name: dresser,
            from_sc: shotId(episode, 2),
            to_sc: shotId(episode, 5),
            redesign_reason: '淋雨后换上外套',
            clothing: '深灰色长风衣，内搭白色高领毛衣',
          },
        ],
      });
      place(media.pictures.wardrobe, at(`assets/wardrobe/EP${label}/${outfit}.jpg`));
      wardrobes += 1;
      pictures += 1;
    }
    const scenes = Array.from({ length: shotsPerEpisode }, (_, i) => {
      const n = i + 1;
      const k = episode * shotsPerEpisode + i;
      const speaker = CHARACTERS[k % CHARACTERS.length];
      const other = CHARACTERS[(k * 7 + 3) % CHARACTERS.length];
      const inRange = outfit && n >= 2 && n <= 5;
      const cast = [inRange ? outfit : dresser, speaker, other];
      const place_ = SCENES[k % SCENES.length];
      const prop = PROPS[(k * 3) % PROPS.length];
      const voiceType = VOICE_TYPES[k % VOICE_TYPES.length];
      const shot = {
        scene_number: shotId(episode, n),
        scene_title: `第${episode}集第${n}镜：${speaker}与${other}`,
        duration: [3, 4.5, 5, 6, 0][k % 5],
        scene_description: `${place_}，${speaker}站在窗边，${other}推门而入，两人对视片刻，气氛凝重。`,
        video_description: `镜头从${place_}的远景缓慢推近，落在${speaker}的侧脸，随后切到${other}的背影。`,
        narrator_instructions: voiceType === '画外音' && k % 2 ? '旁白' : speaker,
        voice_type: voiceType,
        emotion: EMOTIONS[k % EMOTIONS.length],
        voice_content: voiceType === '无' ? '' : `${other}，你终于来了，我们得谈谈${prop}的事。`,
        sound_effects: k % 3 ? '雨声与远处的雷声' : '',
      };
      // The shapes generation and imports leave: name strings or objects, one or several places.
      if (k % 2) {
        shot.characters = cast;
        shot.sets = [place_];
        shot.props = [prop];
      } else {
        shot.characters = cast.map((name) => ({ name }));
        shot.set = place_;
        shot.props = [{ name: prop }];
      }
      return shot;
    });
    writeJson(at(`assets/script/voice_scenes_out_part${label}.json`), {
      use_default_clothing: !outfit,
      ...(outfit ? { change_clothing_reason: `${dresser}在雨中被淋湿，需要换上外套` } : {}),
      chapters: [{ chapter_title: `第${episode}集`, scenes }],
    });
  }
  return { episodes, shots: episodes * shotsPerEpisode, pictures, wardrobes };
}

// ---- measuring -------------------------------------------------------------------------------

// Clicks a section in the page itself and times, frame by frame, the first shot card inside the
// viewport, the count line reading every shot and "分镜脚本已加载" in the status bar.
const openSection = (workspace, { title, shots, waitLoaded = true }) =>
  workspace.evaluate(
    async ({ title: wanted, shots: total, waitLoaded: loadedWanted, loadedText }) => {
      const nav = document.querySelector('nav[aria-label="项目模块"]');
      const button = [...(nav?.querySelectorAll('button') ?? [])].find((b) => (b.textContent ?? '').includes(wanted));
      if (!button) throw new Error(`no section button ${wanted}`);
      const bar = () => document.querySelector('footer[aria-label="工作台状态"]')?.textContent ?? '';
      const loadedBefore = bar().split(loadedText).length;
      const allText = `全部分镜 ${total} 个`;
      window.__bench.invokes = [];
      window.__bench.longTasks = [];
      const start = performance.now();
      button.click();
      let firstCard = null;
      let merged = null;
      let loaded = loadedWanted ? null : 0;
      let mostCards = 0;
      await new Promise((resolve, reject) => {
        const give = setTimeout(() => reject(new Error(`no card, no "${allText}" or no "${loadedText}" within 120 s`)), 120000);
        const frame = () => {
          const now = performance.now();
          const cards = document.querySelectorAll('[data-testid="shot-card"]');
          mostCards = Math.max(mostCards, cards.length);
          if (firstCard === null) {
            const inView = [...cards].some((el) => {
              const r = el.getBoundingClientRect();
              return r.bottom > 0 && r.top < window.innerHeight && r.height > 0;
            });
            if (inView) firstCard = now - start;
          }
          if (merged === null && (document.querySelector('[data-testid="count-line"]')?.textContent ?? '').startsWith(allText)) {
            merged = now - start;
          }
          if (loaded === null && bar().split(loadedText).length > loadedBefore) loaded = now - start;
          if (firstCard !== null && merged !== null && loaded !== null) {
            clearTimeout(give);
            resolve();
          } else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      return {
        firstCard,
        merged,
        loaded: loadedWanted ? loaded : null,
        start,
        mostCards,
      };
    },
    { title, shots, waitLoaded, loadedText: LOADED },
  );

const pageRecord = (workspace) =>
  workspace.evaluate(() => ({
    invokes: window.__bench.invokes,
    longTasks: window.__bench.longTasks,
  }));

// The sections' screens are ready once the navigation shows; the workspace's own start-up
// (media check, credits) is left to settle first.
async function freshWindow(workspace) {
  await workspace.reload();
  await workspace.getByRole('navigation', { name: '项目模块' }).waitFor({ timeout: 60000 });
  await workspace.waitForTimeout(2500);
}

function describeLoad(label, opening, record) {
  const since = (t) => t - opening.start;
  const byCommand = {};
  for (const { command } of record.invokes) byCommand[command] = (byCommand[command] ?? 0) + 1;
  const reads = record.invokes.filter(
    (i) => i.command === 'read_project_text_file' && /voice_scenes_out_part\d+\.json$/.test(i.args?.relativePath ?? ''),
  );
  const answered = reads.filter((i) => i.answeredAt !== null);
  const readTimes = answered.map((i) => i.answeredAt - i.at);
  console.log(
    `  ${label}: invokes ${record.invokes.length} (${Object.entries(byCommand)
      .sort((a, b) => b[1] - a[1])
      .map(([c, n]) => `${c} ${n}`)
      .join(', ')})`,
  );
  if (answered.length > 0) {
    console.log(
      `  storyboard reads: ${reads.length}, first sent ${ms(since(Math.min(...reads.map((i) => i.at))))}, ` +
        `first answered ${ms(since(Math.min(...answered.map((i) => i.answeredAt))))}, last answered ${ms(since(Math.max(...answered.map((i) => i.answeredAt))))} after the click; ` +
        `each ${ms(median(readTimes))} median, ${ms(Math.max(...readTimes))} slowest`,
    );
  }
  const long = record.longTasks.filter((t) => since(t.at) >= 0);
  const upToCard = long.filter((t) => since(t.at) <= opening.firstCard);
  console.log(`  long tasks up to the first card: ${upToCard.map((t) => `${ms(t.duration)} at ${ms(since(t.at))}`).join(', ') || 'none'}`);
  console.log(
    `  long tasks of the load: ${long.length}, longest ${ms(Math.max(0, ...long.map((t) => t.duration)))}, ` +
      `sum ${ms(long.reduce((a, t) => a + t.duration, 0))}: ${long.map((t) => `${t.duration.toFixed(0)}@${since(t.at).toFixed(0)}`).join(' ')}`,
  );
}

async function scrollWholeList(workspace, step) {
  return workspace.evaluate(async (stepPx) => {
    const list = document.querySelector('[data-testid="shot-list"]');
    if (!list) throw new Error('no shot list');
    let scroller = list;
    while (scroller && scroller.scrollHeight <= scroller.clientHeight + 1) scroller = scroller.parentElement;
    if (!scroller) throw new Error('nothing scrolls');
    scroller.scrollTop = 0;
    await new Promise((r) => setTimeout(r, 1000));
    window.__bench.longTasks = [];
    const deltas = [];
    let maxCards = 0;
    const started = performance.now();
    await new Promise((resolve) => {
      let last = performance.now();
      const frame = (now) => {
        deltas.push(now - last);
        last = now;
        maxCards = Math.max(maxCards, document.querySelectorAll('[data-testid="shot-card"]').length);
        if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) return resolve();
        scroller.scrollTop += stepPx;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    const duration = performance.now() - started;
    await new Promise((r) => setTimeout(r, 500));
    const lastCard = [...document.querySelectorAll('[data-testid="shot-card"]')].pop();
    return {
      deltas: deltas.slice(1),
      duration,
      height: scroller.scrollHeight,
      scrollerIsList: scroller === list,
      virtual: list.hasAttribute('data-virtual'),
      maxCards,
      lastShot: lastCard?.getAttribute('data-shot-id') ?? lastCard?.getAttribute('data-scene-id') ?? null,
      longTasks: window.__bench.longTasks.map((t) => t.duration),
      longTasksAt: window.__bench.longTasks.map((t) => `${t.duration.toFixed(0)}@${(t.at - started).toFixed(0)}`),
    };
  }, step);
}

// A CPU profile of what `run` makes the page do, summed by function: own time, where it is
// and the first characters of its source (the bundle is minified; the text shows which it is).
async function profiled(context, workspace, label, run) {
  if (!PROFILE) return run();
  const cdp = await context.newCDPSession(workspace);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  const result = await run();
  const { profile } = await cdp.send('Profiler.stop');
  const ids = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const node = ids.get(id);
    const f = node.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
    const entry = self.get(key) ?? { ms: 0, frame: f };
    entry.ms += (deltas[i + 1] ?? 0) / 1000;
    self.set(key, entry);
  });
  const total = [...self.values()].reduce((a, e) => a + e.ms, 0);
  const sources = new Map();
  const snippet = async (f) => {
    if (!f.scriptId || f.scriptId === '0') return '';
    if (!sources.has(f.scriptId)) {
      sources.set(
        f.scriptId,
        (await cdp.send('Debugger.getScriptSource', { scriptId: f.scriptId }).catch(() => ({ scriptSource: '' }))).scriptSource,
      );
    }
    const lines = sources.get(f.scriptId).split('\n');
    return (lines[f.lineNumber] ?? '').slice(f.columnNumber, f.columnNumber + 110).replace(/\s+/g, ' ');
  };
  // Time with each function on the stack (its callees included), for the page's own chunks.
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const inclusive = new Map();
  profile.samples.forEach((id, i) => {
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const f = ids.get(at).callFrame;
      if (!/\/(storyboard|StoryboardSection|useStoryboard)[^/]*\.js$/.test(f.url)) continue;
      const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
      if (seen.has(key)) continue;
      seen.add(key);
      const entry = inclusive.get(key) ?? { ms: 0, frame: f };
      entry.ms += (deltas[i + 1] ?? 0) / 1000;
      inclusive.set(key, entry);
    }
  });
  await cdp.send('Debugger.enable');
  console.log(`  profile of ${label}: ${total.toFixed(0)} ms sampled; most own time:`);
  for (const [key, { ms: own, frame }] of [...self.entries()].sort((a, b) => b[1].ms - a[1].ms).slice(0, 25)) {
    console.log(`    ${own.toFixed(1).padStart(7)} ms  ${key}  ${await snippet(frame)}`);
  }
  console.log(`  the section's own functions, time on the stack (callees included):`);
  for (const [key, { ms: all, frame }] of [...inclusive.entries()].sort((a, b) => b[1].ms - a[1].ms).slice(0, 30)) {
    console.log(`    ${all.toFixed(1).padStart(7)} ms  ${key}  ${await snippet(frame)}`);
  }
  await cdp.detach();
  return result;
}

// ---- the run ---------------------------------------------------------------------------------

const scratch = mkdtempSync(join(tmpdir(), 'quorvel-storyboard-bench-'));
const media = makeMedia(scratch);
const chromium = await launchChromium({
  locale: 'zh-CN',
  viewport: { width: 1440, height: 900 },
});
const cloud = await startFakeCloud(fakeCloudProgram);
const studio = await startStudio(program, {
  apiBaseUrl: cloud.baseUrl,
  prefix: 'quorvel-storyboard-bench-',
});
console.log(machine());

const results = {};
try {
  await chromium.browser.addInitScript(recordInvokes);
  const page = await chromium.browser.newPage();
  await page.goto(studio.url);
  await signIn(page);
  await page.getByText('还没有项目').waitFor({ timeout: 30000 });

  const projects = [
    { key: 'large', name: '分镜测速大', episodes: EPISODES },
    { key: 'small', name: '分镜测速小', episodes: SMALL_EPISODES },
  ];
  for (const p of projects) {
    const made = await createProject(page, { projectName: p.name });
    p.seeded = seedStoryboardProject(made.projectPath, p.name, media, {
      episodes: p.episodes,
      shotsPerEpisode: SHOTS_PER_EPISODE,
    });
    console.log(
      `project ${p.name}: ${p.seeded.episodes} episodes × ${SHOTS_PER_EPISODE} shots = ${p.seeded.shots} shots, ` +
        `${p.seeded.wardrobes} wardrobe files, ${p.seeded.pictures} pictures`,
    );
  }
  await page.reload();

  for (const p of projects) {
    await page.getByRole('group', { name: p.name }).waitFor({ timeout: 30000 });
    const workspace = await openWorkspace(page, {
      name: p.name,
      timeout: 60000,
    });
    await workspace.waitForTimeout(2500);
    console.log(`\n${p.name} (${p.seeded.shots} shots), ${ROUNDS} openings on a freshly loaded window:`);
    const rounds = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      if (round > 0) await freshWindow(workspace);
      const open = () => openSection(workspace, { title: SECTION, shots: p.seeded.shots });
      const opening = round === 1 && p.key === 'large' ? await profiled(chromium.browser, workspace, 'the opening', open) : await open();
      await workspace.waitForTimeout(1500);
      const record = await pageRecord(workspace);
      rounds.push(opening);
      console.log(
        `round ${round + 1}${round === 0 ? ' (section code fetched)' : ''}: first card ${ms(opening.firstCard)}, ` +
          `all merged ("全部分镜 ${p.seeded.shots} 个") ${ms(opening.merged)}, "${LOADED}" ${ms(opening.loaded)} after the click; ` +
          `at most ${opening.mostCards} cards in the document`,
      );
      describeLoad(`round ${round + 1}`, opening, record);
    }
    // Away and back: the remembered page, then its quiet reload.
    await workspace.getByRole('navigation', { name: '项目模块' }).getByRole('button', { name: AWAY }).click();
    await workspace.waitForTimeout(1500);
    const again = await openSection(workspace, {
      title: SECTION,
      shots: p.seeded.shots,
      waitLoaded: false,
    });
    console.log(`coming back: first card ${ms(again.firstCard)}, all shots ${ms(again.merged)} after the click`);
    await workspace.waitForTimeout(3000);
    // Every round counts, the first (which also fetches the section's code) included.
    const slowest = (key) => Math.max(...rounds.map((r) => r[key]));
    results[p.key] = {
      shots: p.seeded.shots,
      firstCard: median(rounds.map((r) => r.firstCard)),
      firstCardSlowest: slowest('firstCard'),
      merged: median(rounds.map((r) => r.merged)),
      mergedSlowest: slowest('merged'),
      loaded: median(rounds.map((r) => r.loaded)),
    };

    if (p.key === 'large') {
      // The main thread's work while scrolling, from the browser's own counters.
      const metrics = await chromium.browser.newCDPSession(workspace);
      await metrics.send('Performance.enable');
      const counters = async () => Object.fromEntries((await metrics.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
      const before = await counters();
      const scroll = await profiled(chromium.browser, workspace, 'the scrolling', () => scrollWholeList(workspace, SCROLL_STEP));
      const after = await counters();
      const spent = (name) => ms((after[name] - before[name]) * 1000);
      const frames = stats(scroll.deltas);
      results.scroll = { ...frames, long: scroll.longTasks };
      console.log(
        `scrolling ${scroll.height} px (${scroll.scrollerIsList ? 'the list' : 'its scrolling container'}, ${scroll.virtual ? 'virtualised' : 'every card drawn'}) ` +
          `at ${SCROLL_STEP} px a frame: ${scroll.deltas.length} frames in ${ms(scroll.duration)}; frame time median ${ms(frames.median)}, ` +
          `p95 ${ms(frames.p95)}, slowest ${ms(frames.max)}, ${scroll.deltas.filter((d) => d > 50).length} frames over 50 ms`,
      );
      console.log(
        `  long tasks: ${scroll.longTasks.length}, longest ${ms(Math.max(0, ...scroll.longTasks))}; ` +
          `at most ${scroll.maxCards} cards in the document; last card at the bottom ${scroll.lastShot}` +
          (scroll.longTasksAt.length > 0 ? `; long tasks (ms@ms from the start): ${scroll.longTasksAt.join(' ')}` : ''),
      );
      console.log(
        `  main thread while scrolling: tasks ${spent('TaskDuration')}, of which script ${spent('ScriptDuration')}, ` +
          `style ${spent('RecalcStyleDuration')}, layout ${spent('LayoutDuration')}`,
      );
      await metrics.detach();
    }
    await workspace.close();
  }

  const { large, small, scroll } = results;
  console.log(`\ngoals (median of the ${ROUNDS} openings, slowest in brackets; the goal holds when the slowest meets it):`);
  console.log(
    `  first card at ${large.shots} shots ≤ 1 s: ${ms(large.firstCard)} (${ms(large.firstCardSlowest)}): ${verdict(large.firstCardSlowest <= 1000)}`,
  );
  console.log(
    `  all episodes merged ≤ 3 s: ${ms(large.merged)} (${ms(large.mergedSlowest)}; load end ${ms(large.loaded)}): ${verdict(large.mergedSlowest <= 3000)}`,
  );
  console.log(`  scroll p95 frame < 20 ms: ${ms(scroll.p95)}: ${verdict(scroll.p95 < 20)}`);
  console.log(
    `  no long task > 50 ms while scrolling: ${scroll.long.length} (longest ${ms(Math.max(0, ...scroll.long))}): ${verdict(scroll.long.length === 0)}`,
  );
  const ratio = large.firstCard / small.firstCard;
  console.log(
    `  first card at ${large.shots} ≤ 1.5 × at ${small.shots} (medians): ${ms(large.firstCard)} / ${ms(small.firstCard)} = ${ratio.toFixed(2)}: ${verdict(ratio <= 1.5)}`,
  );
  console.log(`load average after: ${load()}`);
} finally {
  await chromium.close();
  await studio.stop();
  await cloud.stop();
  rmSync(scratch, { recursive: true, force: true });
}
