// Outfits and shot edits on the storyboard page, as a user makes them: the real program in the
// browser bridge with a temporary home, the fake cloud (its pictures made by real FFmpeg) and
// headless Chromium. The project is the storyboard section's test project (two episodes, an
// outfit of 林晚 in episode 1, lists, voices, FFmpeg pictures) with episode 1's video groups,
// their saved prompts, a confirmation file confirming both episodes at the top level and under two
// profiles, and a clip index. "处理换装" with "跳过已存在图像" off designs episode 1's outfits
// anew (a new wardrobe file) and draws each from 林晚's turnaround (a new picture beside the
// redrawn one); editing a grouped shot changes that shot's JSON inside its group's saved prompt
// and nothing else of it; deleting a shot (confirmed in the system's message box, answered by
// the bridge's dialog responder) renumbers the episode, moves the outfits' shot ranges and the
// clip index along, removes the episode's group files and lists it for regrouping at the top
// level and under every profile. axe on every screen and dialog visited.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pictureSize } from './assetOpsSeed.mjs';
import {
  GROUP_ONE_SHOTS,
  GROUP_PROMPT_HEAD,
  GROUP_PROMPT_TAIL,
  GROUP_TWO_PROMPT,
  projectJsonText,
  proseReply,
  seedEditedProject,
} from './storyboardFlowSeed.mjs';
import { EPISODE_1 } from './storyboardSeed.mjs';
import { readJson, scratchDir, textOf, withStudio } from './support.mjs';

const NAME = '怀表';
const SECTION = '分镜生成';
const WARDROBE_CODE = 'character_wardrobe_design_new';
// The new design: an outfit for the first shot alone and one over the old range.
const OUTFITS = [
  { name: '林晚', from_sc: 'EP01_SC01', to_sc: 'EP01_SC01', redesign_reason: '回忆中的少女时代', clothing: '白色连衣裙，扎马尾' },
  { name: '林晚', from_sc: 'EP01_SC02', to_sc: 'EP01_SC03', redesign_reason: '雨夜被淋湿后换上外套', clothing: '黑色长风衣，内搭灰色毛衣' },
];
const NEW_OUTFIT_PICTURE = 'assets/wardrobe/EP01/林晚_EP01_SC01_EP01_SC01.jpg';
const OLD_OUTFIT_PICTURE = 'assets/wardrobe/EP01/林晚_EP01_SC02_EP01_SC03.jpg';
const EDITED_VIDEO = '陈默撑伞穿过积水的街道，把信封交到林晚手中';

// The one system message box of the flow (the delete confirmation) is answered "yes".
const scratch = scratchDir('quorvel-storyboard-edits-');
const answers = join(scratch, 'dialog-answers.json');
writeFileSync(answers, JSON.stringify([true]));

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
/** An object's entries sorted by key (a file's key order is not what is checked). */
const sortedEntries = (value) => Object.entries(value ?? {}).sort(([a], [b]) => a.localeCompare(b));

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  studio: { env: { QUORVEL_BRIDGE_DIALOG_ANSWERS: answers } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seedEditedProject(project.projectPath, join(scratch, 'media')),
  workspace: { section: SECTION },
}, async ({ check, waitUntil, axe, step, cloud, project, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  const projectCode = project.id.replace(/-/g, '').toUpperCase();
  await cloud.control('rules', { taskCode: WARDROBE_CODE, result: { text: proseReply({ character_wardrobe: OUTFITS }) } });

  const page = workspace.getByTestId('storyboard-page');
  await page.waitFor({ timeout: 30000 });
  const toast = (text) => workspace.getByText(text, { exact: true }).first();
  const cards = page.locator('[data-testid="shot-card"]');
  const card = (id) => page.locator(`[data-testid="shot-card"][data-shot-id="${id}"]`);
  await waitUntil('six shot cards', async () => (await cards.count()) === 6, 30000);
  const bar = page.getByTestId('process-bar');
  await waitUntil('the wardrobe line', async () => (await textOf(bar)).includes('建议 EP01 分片换装'), 20000);
  check((await textOf(bar)).includes('建议 EP01 分片换装'), 'the process bar suggests a wardrobe change in EP01');
  await axe(workspace, 'storyboard page of the edited project');

  // ---- 处理换装, "跳过已存在图像" off ----
  step('处理换装: design');
  await bar.getByRole('button', { name: /^处理换装/ }).click();
  const dialog = workspace.getByRole('dialog', { name: '处理换装' });
  await dialog.waitFor({ timeout: 10000 });
  check(await dialog.getByRole('checkbox', { name: '选择 EP01' }).isChecked(), 'EP01, the suggested episode, is selected');
  check(!(await dialog.getByRole('checkbox', { name: '选择 EP02' }).isChecked()), 'EP02 is not');
  const skip = dialog.getByRole('checkbox', { name: '跳过已存在图像' });
  check(await skip.isChecked(), '"跳过已存在图像" is on at first');
  await axe(workspace, 'wardrobe dialog');
  await skip.uncheck();
  await dialog.getByRole('button', { name: '开始设计', exact: true }).click();
  await toast('换装设计已完成').waitFor({ timeout: 60000 });
  const wardrobe = readJson(at('assets/script/wardrobe_part01.json'));
  check(same(wardrobe, { character_wardrobe: OUTFITS }), `a new wardrobe_part01.json (${JSON.stringify(wardrobe)})`);
  const designs = (await cloud.get('tasks')).filter((task) => task.taskCode === WARDROBE_CODE);
  check(
    designs.length === 1 &&
      designs[0].projectCode === projectCode &&
      designs[0].userMessage?.includes('分镜分片文件：voice_scenes_out_part01.json') &&
      designs[0].userMessage?.includes('林晚（默认服装：米色针织开衫）'),
    `one design task for EP01 with its storyboard and roles (${designs.length})`,
  );

  step('处理换装: turnarounds');
  const drawOutfits = dialog.getByRole('button', { name: '生成换装三视图', exact: true });
  await waitUntil('"生成换装三视图" enabled', () => drawOutfits.isEnabled(), 20000);
  check(!(await skip.isChecked()), '"跳过已存在图像" stays off');
  await drawOutfits.click();
  await toast('换装三视图生成完成').waitFor({ timeout: 90000 });
  check(pictureSize(at(NEW_OUTFIT_PICTURE)) !== '', `the new outfit picture ${NEW_OUTFIT_PICTURE} (${pictureSize(at(NEW_OUTFIT_PICTURE))})`);
  check(pictureSize(at(OLD_OUTFIT_PICTURE)) !== '160,90', `the existing outfit picture is drawn again (${pictureSize(at(OLD_OUTFIT_PICTURE))})`);
  const pictureTasks = (await cloud.get('tasks')).filter((task) => task.type !== 'chat');
  check(
    pictureTasks.length === 2 && pictureTasks.every((task) => task.inputParams?.mode === 'edit' || (task.files ?? []).length > 0),
    `two outfit pictures drawn from a reference (${pictureTasks.length})`,
  );
  await axe(workspace, 'wardrobe dialog after the runs');
  await dialog.getByRole('button', { name: '关闭', exact: true }).last().click();
  await dialog.waitFor({ state: 'detached', timeout: 10000 });

  // ---- edit a grouped shot ----
  step('edit a grouped shot');
  const promptPath = at('assets/script/video_group_prompt_part01.json');
  const promptsBefore = readJson(promptPath);
  await card('EP01_SC02').getByRole('button', { name: '编辑 EP01_SC02' }).click();
  const editor = workspace.getByRole('dialog', { name: '编辑分镜' });
  await editor.waitFor({ timeout: 10000 });
  const video = editor.getByLabel('视频描述', { exact: true });
  check((await video.inputValue()) === EPISODE_1.chapters[0].scenes[1].video_description, 'the editor shows the shot');
  await axe(workspace, 'shot editor');
  await video.fill(EDITED_VIDEO);
  await editor.getByRole('button', { name: '保存', exact: true }).click();
  await toast('EP01_SC02 已保存').waitFor({ timeout: 30000 });
  await editor.waitFor({ state: 'detached', timeout: 10000 });
  const savedShots = readJson(at('assets/script/voice_scenes_out_part01.json'))?.chapters?.[0]?.scenes ?? [];
  check(savedShots[1]?.video_description === EDITED_VIDEO, 'the storyboard holds the edit');
  const prompts = readJson(promptPath);
  const prompt = String(prompts?.['1']?.prompt ?? '');
  const head = prompt.startsWith(GROUP_PROMPT_HEAD);
  const tail = prompt.endsWith(GROUP_PROMPT_TAIL.trim());
  let embedded = null;
  try {
    embedded = JSON.parse(prompt.slice(GROUP_PROMPT_HEAD.length, prompt.length - GROUP_PROMPT_TAIL.trim().length));
  } catch {
    embedded = null;
  }
  check(head && tail, 'the group prompt keeps its prose before and after the shots');
  check(same(embedded?.[0], GROUP_ONE_SHOTS[0]), `the other shot's JSON is unchanged (${JSON.stringify(embedded?.[0])})`);
  check(
    embedded?.[1]?.scene_number === 'EP01_SC02' && embedded?.[1]?.video_description === EDITED_VIDEO && embedded?.length === 2,
    `the edited shot's JSON carries the edit (${JSON.stringify(embedded?.[1])})`,
  );
  check(prompts?.['2'] === GROUP_TWO_PROMPT, 'the other group\'s prompt is unchanged');
  check(same(prompts?.['1']?.reference_asset_infos, promptsBefore?.['1']?.reference_asset_infos), 'the group\'s references are unchanged');
  check(Number(prompts?.['1']?.updated_at) > 1700000000, 'the group\'s prompt is stamped anew');
  check(readFileSync(promptPath, 'utf8') === projectJsonText(prompts), 'the prompt file is 2-space JSON with a trailing line break');

  // ---- delete a shot, confirmed ----
  step('delete a shot');
  await card('EP01_SC01').getByRole('button', { name: '更多操作' }).click();
  const menu = workspace.getByRole('menu');
  await menu.waitFor({ timeout: 10000 });
  await axe(workspace, 'shot menu');
  await menu.getByRole('menuitem', { name: '删除分镜' }).click();
  await toast('EP01_SC01 删除分镜已完成').waitFor({ timeout: 30000 });
  const after = readJson(at('assets/script/voice_scenes_out_part01.json'))?.chapters?.[0]?.scenes ?? [];
  check(
    same(
      after.map((shot) => [shot.scene_number, shot.scene_title]),
      [
        ['EP01_SC01', '雨夜来信'],
        ['EP01_SC02', '书房密谈'],
      ],
    ),
    `the episode is renumbered (${after.map((shot) => `${shot.scene_number} ${shot.scene_title}`).join('、')})`,
  );
  const remapped = readJson(at('assets/script/wardrobe_part01.json'))?.character_wardrobe ?? [];
  check(
    same(
      remapped.map((entry) => [entry.from_sc, entry.to_sc, entry.clothing]),
      [['EP01_SC01', 'EP01_SC02', OUTFITS[1].clothing]],
    ),
    `the outfit ranges follow: the deleted shot's outfit gone, the other moved (${JSON.stringify(remapped)})`,
  );
  const clips = readJson(at('output/videos/reference_to_video_clip_index.json'));
  check(
    same(sortedEntries(clips), [
      ['EP01_SC01', 'output/videos/EP01_SC02.mp4'],
      ['EP01_SC02', 'output/videos/EP01_SC03.mp4'],
      ['EP02_SC01', 'output/videos/EP02_SC01.mp4'],
    ]),
    `the clip index follows the shots (${JSON.stringify(clips)})`,
  );
  check(
    !existsSync(at('assets/script/video_group_part01.json')) && !existsSync(promptPath),
    'episode 1\'s group and prompt files are gone',
  );
  check(existsSync(at('assets/script/video_group_part02.json')), 'episode 2\'s group file stays');
  const confirmation = readJson(at('assets/script/video_group_confirmation.json'));
  const states = [['top level', confirmation], ...Object.entries(confirmation?.profiles ?? {})];
  check(states.length === 3, `the top level and two profiles (${states.map(([name]) => name).join(', ')})`);
  for (const [name, state] of states) {
    check(same(state?.needs_regroup_parts, [1]), `${name}: needs_regroup_parts is [1] (${JSON.stringify(state?.needs_regroup_parts)})`);
    check(state?.parts && !('1' in state.parts), `${name}: episode 1's state is gone`);
  }
  check(confirmation?.parts?.['2']?.confirmed_signature === 'b', 'episode 2 stays confirmed');
  check(confirmation?.selected_video_service_value === 'svc::code::mode::name', 'the video model choice is kept');
  await waitUntil('five shot cards', async () => (await cards.count()) === 5, 20000);
  check((await card('EP01_SC03').count()) === 0, 'no card EP01_SC03 any more');
  await axe(workspace, 'storyboard page after the deletion');
});
