// A reference-image project from its script parts to its shot pictures, as a user makes it: the
// real program in the browser bridge with a temporary home, the fake cloud (chat replies chosen by
// the part each message names, pictures made by FFmpeg) and headless Chromium.
//
// Two script parts are broken down into voice_scenes_out_part01/02.json (part 2's answer has two
// chapters, renumbered as episodes 2 and 3); the characters are listed from the storyboards and
// their costumes designed and drawn for both parts; scenes and props are recognised (part 1 as a
// map keyed by shot id, with a prop "a/b") and drawn, part 1's list keeping its form; every shot
// is drawn into assets/env with its character, scene and prop pictures uploaded as references.
// axe on each screen, and each screen photographed light and dark into /tmp/e1-*.png.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { withStudio } from './support.mjs';

const NAME = '雾港来信';
const PARTS = { 1: '雾港第一段：林舟走进清晨的码头，遇见沈月。', 2: '雾港第二段：沈月回到报社，林舟翻出一封旧信。' };
const CHARACTERS = ['林舟', '沈月'];

const fenced = (value) => `\`\`\`json\n${JSON.stringify(value)}\n\`\`\``;
const shot = (id, title, who, line, characters, sets, props = []) => ({
  scene_id: id,
  scene_title: title,
  duration: 3,
  scene_description: `${title}的画面`,
  video_description: `中景：${title}`,
  narrator_instructions: who,
  voice_content: line,
  characters,
  sets,
  props,
});
// Part 1 answers a flat shot list with bare numbers for ids; part 2 two chapters whose titles
// carry the answer's own episode numbers.
const STORYBOARD_REPLIES = {
  1: {
    use_default_clothing: 'fasle',
    scenes: [
      shot('1', '码头清晨', '旁白', '雾还没有散。', ['林舟'], ['码头'], ['a/b']),
      shot('2', '码头相遇', '沈月', '你也在等船？', ['林舟', '沈月'], ['码头']),
    ],
  },
  2: {
    use_default_clothing: false,
    chapters: [
      { chapter_number: 1, chapter_title: '第1集 报社', scenes: [shot('1', '报社夜灯', '沈月', '稿子还差一段。', ['沈月'], ['报社'])] },
      { chapter_number: 2, chapter_title: '第2集 旧信', scenes: [shot('1', '翻出旧信', '林舟', '这是谁寄的？', ['林舟'], ['报社'], ['旧信'])] },
    ],
  },
};
const SHOT_IDS = ['EP01_SC01', 'EP01_SC02', 'EP02_SC01', 'EP03_SC01'];

// Part 1's scenes and props as a map keyed by shot id; part 2's as an item list.
const SCENE_PROP_REPLIES = {
  1: {
    EP01_SC01: {
      scene: { name: '码头', status: '清晨', description: '雾中的木码头' },
      characters: ['林舟'],
      props: [{ name: 'a/b', description: '写着 a/b 的铁牌' }],
    },
    EP01_SC02: { scene: { name: '码头', description: '雾中的木码头' }, characters: ['林舟', '沈月'], props: [] },
  },
  2: {
    items: [
      { scene_id: 'EP02_SC01', roles: ['沈月'], scenes: [{ name: '报社', description: '夜里的编辑部' }], props: [] },
      { scene_id: 'EP03_SC01', roles: ['林舟'], scenes: [{ name: '报社', description: '夜里的编辑部' }], props: [{ name: '旧信', description: '泛黄的信封' }] },
    ],
  },
};
// The references each shot's picture is drawn with, as the uploaded files are named.
const SHOT_REFERENCES = {
  EP01_SC01: ['林舟.png', 'scene_码头.png', 'prop_a_b.png'],
  EP01_SC02: ['林舟.png', '沈月.png', 'scene_码头.png'],
  EP02_SC01: ['沈月.png', 'scene_报社.png'],
  EP03_SC01: ['林舟.png', 'scene_报社.png', 'prop_旧信.png'],
};

const WARDROBE_REPLIES = {
  1: { character_wardrobe: [{ name: '林舟', from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', redesign_reason: '下雨', clothing: '深色雨衣' }] },
  2: { character_wardrobe: [{ name: '沈月', to_sc: 'EP02_SC01', redesign_reason: '加班', clothing: '米色风衣' }] },
};
const COSTUMES = ['assets/wardrobe/EP01/林舟_EP01_SC01_EP01_SC02.jpg', 'assets/wardrobe/EP02/沈月_EP02_SC01_EP02_SC01.jpg'];

/** The script parts the script section leaves behind, and the characters' pictures. */
function seed(root) {
  for (const [part, text] of Object.entries(PARTS)) {
    const path = join(root, `assets/pre_clipped/${NAME}_part${part.padStart(2, '0')}.txt`);
    mkdirSync(dirname(path), { recursive: true });
    execFileSync('sh', ['-c', 'printf "%s\\n" "$1" > "$2"', 'sh', text, path]);
  }
  mkdirSync(join(root, 'assets/characters'), { recursive: true });
  for (const [index, name] of CHARACTERS.entries()) {
    execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-f', 'lavfi', '-i', `color=c=${index ? 'red' : 'blue'}:s=64x64`, '-frames:v', '1', '-y',
      join(root, `assets/characters/${name}.png`)], { stdio: ['ignore', 'ignore', 'inherit'] });
  }
}

const PNG = [0x89, 0x50, 0x4e, 0x47];
const JPEG = [0xff, 0xd8, 0xff];
/** A picture FFmpeg can read, of a known kind. */
function isPicture(path) {
  if (!existsSync(path)) return false;
  const head = [...readFileSync(path).subarray(0, 4)];
  if (!PNG.every((b, i) => head[i] === b) && !JPEG.every((b, i) => head[i] === b)) return false;
  try {
    const size = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', path]).toString().trim();
    return /^\d+,\d+$/.test(size);
  } catch {
    return false;
  }
}

await withStudio({
  browser: { viewport: { width: 1440, height: 1000 } },
  signIn: true,
  project: { projectName: NAME, projectType: '参考生图', projectMode: '解说模式' },
  seed: (project) => seed(project.projectPath),
  workspace: true,
}, async ({ check, waitUntil, axe, step, cloud, workspace, project }) => {
  const root = project.projectPath;
  const at = (relative) => join(root, relative);
  const text = (relative) => (existsSync(at(relative)) ? readFileSync(at(relative), 'utf8') : null);
  const json = (relative) => {
    try {
      return JSON.parse(text(relative));
    } catch {
      return null;
    }
  };
  const nav = workspace.getByRole('navigation', { name: '项目模块' });
  const open = async (title) => {
    await nav.getByRole('button', { name: title }).click();
    const scope = workspace.getByRole('main', { name: title });
    await scope.waitFor();
    return scope;
  };
  const button = (scope, name) => scope.getByRole('button', { name, exact: true });
  const enabled = (locator) => locator.isEnabled().catch(() => false);
  // Each screen photographed light and dark (the page follows the system's appearance).
  const photograph = async (name) => {
    for (const scheme of ['light', 'dark']) {
      await workspace.emulateMedia({ colorScheme: scheme });
      await workspace.waitForFunction((dark) => document.documentElement.classList.contains('dark') === dark, scheme === 'dark');
      // The colours fade to the new appearance: photographed once they have arrived.
      await workspace.evaluate(() => new Promise(requestAnimationFrame));
      await workspace.evaluate(() =>
        Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity).map((a) => a.finished.catch(() => undefined))));
      await workspace.screenshot({ path: `/tmp/e1-${name}-${scheme}.png`, fullPage: true });
      if (scheme === 'dark') await axe(workspace, `${name}, dark`);
    }
    await workspace.emulateMedia({ colorScheme: 'light' });
  };

  // ---- storyboard scripts ----------------------------------------------------------------------------
  step('storyboard scripts');
  await cloud.control('rules', Object.entries(STORYBOARD_REPLIES).map(([part, reply]) => ({
    taskCode: 'scene_breakdown_commentary_ref_mode', input: PARTS[part], result: { text: fenced(reply) },
  })));
  const scripts = await open('分镜脚本生成');
  await waitUntil('the part choice lists both parts', async () => (await scripts.getByRole('option').allTextContents()).includes('part02'), 30000);
  await button(scripts, '开始分拆').click();
  const storyboard = (part) => `assets/script/voice_scenes_out_part0${part}.json`;
  await waitUntil('both storyboards written and shown', async () =>
    existsSync(at(storyboard(2))) && (await scripts.getByTestId('script-shot-count').textContent()) === '全部分镜｜4 个镜头', 60000);
  for (const part of [1, 2]) {
    const raw = text(storyboard(part)) ?? '';
    check(raw === `${JSON.stringify(JSON.parse(raw || 'null'), null, 2)}\n`, `storyboard ${part} is 2-space JSON with a closing newline`);
  }
  const first = json(storyboard(1));
  check(first?.scenes?.map((s) => s.scene_id).join() === 'EP01_SC01,EP01_SC02', `part 1's shots renumbered (${first?.scenes?.map((s) => s.scene_id)})`);
  const second = json(storyboard(2));
  check(second?.chapters?.map((c) => `${c.chapter_number}:${c.chapter_title}:${c.scenes.map((s) => s.scene_number)}`).join('|') === '2:第2集 报社:EP02_SC01|3:第3集 旧信:EP03_SC01',
    `part 2's chapters are episodes 2 and 3 (${JSON.stringify(second?.chapters?.map((c) => [c.chapter_number, c.chapter_title]))})`);
  check(await button(scripts, '开始分拆').isEnabled(), 'the run is over: start is enabled again');
  await axe(workspace, 'storyboard scripts');
  await photograph('storyboard-scripts');

  // ---- characters and costumes -----------------------------------------------------------------------
  step('characters and costumes');
  await cloud.control('rules', [
    { taskCode: 'character_design', input: '码头相遇', result: { text: fenced({ characters: CHARACTERS.map((name, i) => ({ name, gender: i ? '女' : '男', description: `${name}的外貌` })) }) } },
    ...Object.entries(WARDROBE_REPLIES).map(([part, reply]) => ({ taskCode: 'character_wardrobe_ref_mode', input: `为 EP0${part} 中`, result: { text: fenced(reply) } })),
  ]);
  const wardrobe = await open('角色服装生成');
  await waitUntil('the model list loaded', async () => (await wardrobe.getByLabel('图片生成服务').inputValue().catch(() => '')) !== '', 30000);
  await button(wardrobe, '开始生成').click();
  await waitUntil('the characters written and shown', async () =>
    (json('assets/script/step1_out.json')?.characters?.length ?? 0) === 2 && (await wardrobe.getByTestId('wardrobe-counts').textContent()).startsWith('角色 2'), 60000);
  check(json('assets/script/step1_out.json').characters.map((c) => c.name).join() === CHARACTERS.join(), 'step1_out.json lists the designed characters');
  const toggle = (part) => wardrobe.getByRole('button', { name: new RegExp(`^0${part} 推荐`) });
  await waitUntil('both parts suggested and chosen', async () =>
    (await toggle(1).getAttribute('aria-pressed').catch(() => null)) === 'true' && (await toggle(2).getAttribute('aria-pressed').catch(() => null)) === 'true');
  await button(wardrobe, '设计所选分片服装').click();
  await waitUntil('both parts designed', async () =>
    existsSync(at('assets/script/wardrobe_part02.json')) && existsSync(at('assets/script/wardrobe_part01.json')) &&
    (await wardrobe.getByTestId('wardrobe-counts').textContent()).includes('服装条目 2'), 60000);
  await waitUntil('drawing is possible again', () => enabled(button(wardrobe, '生成服装图')));
  await button(wardrobe, '生成服装图').click();
  await waitUntil('both costumes drawn', async () =>
    COSTUMES.every((path) => existsSync(at(path))) && (await wardrobe.getByText('服装图完整').isVisible().catch(() => false)), 60000);
  for (const path of COSTUMES) check(isPicture(at(path)), `${path} is a picture`);
  const costumeTasks = (await cloud.get('tasks')).filter((t) => (t.inputParams?.prompt ?? '').includes('换装后的全身服装图'));
  check(costumeTasks.length === 2 && costumeTasks.every((t) => t.type === 'nano_image'),
    `the costumes are drawn by the first model offered (${costumeTasks.map((t) => t.type)})`);
  await axe(workspace, 'character wardrobe');
  await photograph('character-wardrobe');

  // ---- scenes and props ------------------------------------------------------------------------------
  step('scenes and props');
  await cloud.control('rules', Object.entries(SCENE_PROP_REPLIES).map(([part, reply]) => ({
    taskCode: 'scene_props_step1_ref2v_mode', input: `分片：EP0${part}`, result: { text: fenced(reply) },
  })));
  const props = await open('场景道具生成');
  await waitUntil('recognition possible', () => enabled(button(props, '开始识别')), 30000);
  await button(props, '开始识别').click();
  const list = (part) => `assets/script/scene_props_step1_part0${part}.json`;
  await waitUntil('both parts recognised', async () =>
    existsSync(at(list(1))) && existsSync(at(list(2))) && (await props.getByText('待生成 4 个资产。').isVisible().catch(() => false)), 60000);
  await waitUntil('a model chosen', () => enabled(button(props, '开始生成')), 30000);
  await button(props, '开始生成').click();
  const pictures = ['scene_码头', 'prop_a_b', 'scene_报社', 'prop_旧信'].map((name) => `assets/sceneandprops/${name}.png`);
  await waitUntil('every scene and prop drawn', async () =>
    pictures.every((path) => existsSync(at(path))) && (await props.getByText('待生成 0 个资产。').isVisible().catch(() => false)), 90000);
  for (const path of pictures) check(isPicture(at(path)), `${path} is a picture`);
  const map = json(list(1));
  const raw = text(list(1)) ?? '';
  check(raw === JSON.stringify(map, null, 2), 'the list is 2-space JSON without a closing newline');
  check(map && !Array.isArray(map) && !map.items && Object.keys(map).join() === 'EP01_SC01,EP01_SC02', `part 1's list stays a map by shot id (${Object.keys(map ?? {})})`);
  check(map?.EP01_SC01?.scene?.image_path === 'assets/sceneandprops/scene_码头.png' && map?.EP01_SC01?.props?.[0]?.image_path === 'assets/sceneandprops/prop_a_b.png',
    `its scene and prop record their pictures (${JSON.stringify(map?.EP01_SC01)})`);
  check(json(list(2))?.items?.[1]?.props?.[0]?.image_name === 'prop_旧信.png', 'part 2\'s item list records its prop picture');
  await axe(workspace, 'scenes and props');
  await photograph('scene-props');

  // ---- shot pictures ---------------------------------------------------------------------------------
  step('shot pictures');
  const uploadsBefore = (await cloud.get('requests?path=/member/task/upload')).length;
  const shots = await open('分镜图片生成');
  await waitUntil('every shot listed', async () => (await shots.getByText('3. 分镜图统计：已生成：0 / 待生成：4').isVisible().catch(() => false)), 30000);
  await waitUntil('a model chosen', () => enabled(button(shots, '开始生成')), 30000);
  await button(shots, '开始生成').click();
  await waitUntil('every shot drawn', async () =>
    SHOT_IDS.every((id) => existsSync(at(`assets/env/${id}.png`))) && (await shots.getByText('3. 分镜图统计：已生成：4 / 待生成：0').isVisible().catch(() => false)), 120000);
  for (const id of SHOT_IDS) check(isPicture(at(`assets/env/${id}.png`)), `assets/env/${id}.png is a picture`);
  const uploads = (await cloud.get('requests?path=/member/task/upload')).slice(uploadsBefore);
  const uploaded = uploads.flatMap((r) => (r.parts ?? []).map((p) => p.fileName).filter(Boolean));
  const expected = Object.values(SHOT_REFERENCES).flat();
  check(uploaded.length === expected.length && expected.every((name) => uploaded.includes(name)), `each shot's references were uploaded (${uploaded.join(', ')})`);
  const tasks = (await cloud.get('tasks')).filter((t) => t.type === 'nano_image' && (t.inputParams?.prompt ?? '').includes('【请你按照机位'));
  for (const [id, names] of Object.entries(SHOT_REFERENCES)) {
    const title = [...STORYBOARD_REPLIES[1].scenes, ...STORYBOARD_REPLIES[2].chapters.flatMap((c) => c.scenes)][SHOT_IDS.indexOf(id)].scene_title;
    const task = tasks.find((t) => t.inputParams.prompt.includes(`${title}的画面`));
    const urls = (task?.inputParams?.imageUrls ?? []).map((url) => decodeURIComponent(url));
    check(urls.length === names.length && names.every((name) => urls.some((url) => url.endsWith(`-${name}`))), `${id} is drawn with ${names.join(', ')} (${urls.map((u) => u.replace(/.*\//, '')).join(', ')})`);
  }
  await axe(workspace, 'shot pictures');
  await photograph('shot-pictures');
});
