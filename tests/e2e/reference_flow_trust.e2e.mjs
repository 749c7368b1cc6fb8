// Nothing a user made is lost in a reference-image project, and a long job belongs to the
// workspace: the real program in the browser bridge, the fake cloud and headless Chromium over
// the project of ./referenceTrustSeed.mjs.
//
// Voices: the character voice mapping with one comma taken out is not written over when a voice
// is saved: the screen says why, naming the file, and the bytes stay; the same save on the valid
// file of three entries keeps all three and adds the one. Storyboard scripts: a breakdown whose
// cloud task is held keeps running while the user is in another section; back in the section it
// shows the run with its stop and starts no second task, and once the task is released the new
// storyboard lands and is shown. axe on each screen.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  ABSENT,
  DAMAGED_MAPPING_TEXT,
  HERO,
  HEROINE,
  MAPPING_PATH,
  MAPPING_TEXT,
  PART2_REPLY,
  PART2_STORYBOARD_PATH,
  PART2_TEXT,
  seedTrustProject,
} from './referenceTrustSeed.mjs';
import { withStudio } from './support.mjs';

const NAME = '雾港来信';
const SECTIONS = { voices: '角色声音配置', scripts: '分镜脚本生成' };
const HERO_VOICE = '旁白-男-沉稳';
const BREAKDOWN_TASK = 'scene_breakdown_commentary_ref_mode';

await withStudio({
  browser: { viewport: { width: 1400, height: 1000 } },
  signIn: true,
  project: { projectName: NAME, projectType: '参考生图', projectMode: '解说模式' },
  seed: (project) => seedTrustProject(project.projectPath, NAME),
  workspace: { section: SECTIONS.voices },
}, async ({ check, waitUntil, axe, step, cloud, project, workspace }) => {
  const at = (relative) => join(project.projectPath, relative);
  const bytes = (relative) => (existsSync(at(relative)) ? readFileSync(at(relative), 'utf8') : null);
  const nav = workspace.getByRole('navigation', { name: '项目模块' });
  const open = async (title) => {
    await nav.getByRole('button', { name: title }).click();
    const scope = workspace.getByRole('main', { name: title });
    await scope.waitFor();
    return scope;
  };
  const button = (scope, name) => scope.getByRole('button', { name, exact: true });
  const visible = (locator) => locator.isVisible().catch(() => false);
  const card = (name) => workspace.getByRole('listitem', { name, exact: true });
  const breakdownTasks = async () => (await cloud.get('tasks')).filter((task) => task.taskCode === BREAKDOWN_TASK);

  // ---- a damaged voice mapping ------------------------------------------------------------------
  step('saving a voice over a damaged mapping file');
  await card(HERO).waitFor({ timeout: 30000 });
  await card(HERO).getByRole('combobox', { name: '选择音色' }).selectOption(HERO_VOICE);
  await card(HERO).getByRole('button', { name: '保存配置', exact: true }).click();
  const failure = workspace.getByText(/^保存失败：.*assets\/script\/character_voice_mapping\.json/);
  await waitUntil('the save failure names the file', () => visible(failure), 30000);
  check(bytes(MAPPING_PATH) === DAMAGED_MAPPING_TEXT, 'the damaged mapping file is byte for byte as it was');
  check(!(await visible(workspace.getByText(/已保存 .* 的音色配置/))), 'no success is reported');
  await axe(workspace, 'the voice screen with the save failure');

  step('the same save on the valid file');
  writeFileSync(at(MAPPING_PATH), MAPPING_TEXT);
  await card(HERO).getByRole('button', { name: '保存配置', exact: true }).click();
  await waitUntil('the save is reported', () => visible(workspace.getByText(`已保存 ${HERO} 的音色配置：${HERO_VOICE} (倍速: 1.1)`)), 30000);
  const saved = JSON.parse(bytes(MAPPING_PATH)).character_voice_mapping;
  const before = JSON.parse(MAPPING_TEXT).character_voice_mapping;
  check(['旁白', HEROINE, ABSENT].every((name) => JSON.stringify(saved[name]) === JSON.stringify(before[name])),
    `the three entries stay (${Object.keys(saved).join(', ')})`);
  check(saved[HERO]?.voice_name === HERO_VOICE && Object.keys(saved).length === 4, `${HERO}'s voice is added (${JSON.stringify(saved[HERO])})`);

  // ---- a breakdown left and re-entered ----------------------------------------------------------
  step('a held breakdown');
  await cloud.control('rules', [{ taskCode: BREAKDOWN_TASK, input: PART2_TEXT, hold: true }]);
  let scripts = await open(SECTIONS.scripts);
  await waitUntil('the part is listed', async () => (await scripts.getByRole('option').allTextContents()).includes('part02'), 30000);
  await button(scripts, '开始分拆').click();
  await waitUntil('the cloud holds one breakdown task', async () => (await breakdownTasks()).length === 1, 30000);
  await button(scripts, '停止分拆').waitFor({ timeout: 30000 });

  step('leaving and coming back');
  await open(SECTIONS.voices);
  await card(HERO).waitFor({ timeout: 30000 });
  scripts = await open(SECTIONS.scripts);
  await waitUntil('the running breakdown is shown with its stop', async () =>
    (await visible(button(scripts, '停止分拆'))) && (await button(scripts, '停止分拆').isEnabled()), 30000);
  check(!(await visible(button(scripts, '开始分拆'))), 'no second start is offered beside the running one');
  check(await scripts.getByRole('combobox', { name: '剧本分片' }).isDisabled(), 'the part choice waits for the run');
  await axe(workspace, 'storyboard scripts while the breakdown runs');
  const [held] = await breakdownTasks();
  check((await breakdownTasks()).length === 1 && held.finalRecord === null, 'the cloud received exactly one breakdown task, still running');

  step('the released task lands');
  await cloud.control(`tasks/${held.taskNo}`, { status: 'SUCCESS', result: { text: `\`\`\`json\n${JSON.stringify(PART2_REPLY)}\n\`\`\`` } });
  await waitUntil('the new storyboard is written and shown', async () =>
    existsSync(at(PART2_STORYBOARD_PATH)) && (await scripts.getByTestId('script-shot-count').textContent()) === '全部分镜｜4 个镜头', 60000);
  await waitUntil('start is offered again', () => button(scripts, '开始分拆').isEnabled().catch(() => false), 30000);
  const written = JSON.parse(bytes(PART2_STORYBOARD_PATH));
  check(written.scenes.map((shot) => shot.scene_id).join() === 'EP02_SC01,EP02_SC02', `part 2's shots (${written.scenes.map((shot) => shot.scene_id)})`);
  check((await breakdownTasks()).length === 1, 'still one breakdown task in all');
  await axe(workspace, 'storyboard scripts after the run');
});
