// Changing a pipeline project's assets on the assets page, as a user does it: the real program in
// the browser bridge with a temporary home, the fake cloud and headless Chromium. A character is
// added from an AI draft; a wardrobe's end shot is moved, which renames its picture; a prop is
// deleted, which cleans the storyboard and resets the video-group prompt cache; a speaking
// character is merged into a silent one, which rewrites the storyboard, the scene list, the
// video groups, the roles, the shot's reference folder and the voice mapping. Each change is
// checked in the project's files; axe on each dialog, light and dark once.
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { chatTasks, fileMd5, listNames, openAssetsSection, proseReply, readProjectJson, writeProjectFile, writeVoice } from './assetOpsSeed.mjs';
import { makeMedia } from './assetsSeed.mjs';
import { scratchDir, withStudio } from './support.mjs';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname } from 'node:path';

const NAME = '雾港旧事';
const A = '沈月';
const B = '林舟';
const json = (value) => `${JSON.stringify(value, null, 2)}\n`;

function seed(root, media) {
  const put = (relative, value) => writeProjectFile(root, relative, typeof value === 'string' ? value : json(value));
  const picture = (relative, kind = 'character') => {
    const target = join(root, relative);
    mkdirSync(dirname(target), { recursive: true });
    copyFileSync(media.pictures[kind], target);
  };
  put('assets/script/step1_out.json', {
    characters: [
      { name: '旁白', is_system_narrator: true, description: '故事的讲述者' },
      { name: B, is_human_shape: 'true', description: '男性，三十岁，短发', background: '港口侦探', clothing: '旧呢子外套' },
      { name: A, is_human_shape: 'true', description: '女性，二十五岁，长发', background: '报社记者', clothing: '米色风衣' },
    ],
  });
  put('assets/script/sets.json', { sets: [{ group: '旧码头', name: '旧码头', type: '基准场景', description: '雾气弥漫的木质码头' }] });
  put('assets/script/props.json', {
    props: [
      { name: '铜怀表', background: '遗物', description: '刻着船锚的铜怀表' },
      { name: '船锚', background: '码头旧物', description: '锈迹斑斑的船锚' },
    ],
  });
  put(`assets/pre_clipped/${NAME}_part01.txt`, '第一集 雾港\n林舟在旧码头等人。沈月：我在等人。\n老陈在码头看门。');
  const shot = (n, fields) => ({ scene_number: `EP01_SC0${n}`, duration: 4, ...fields });
  put('assets/script/voice_scenes_out_part01.json', {
    chapters: [
      {
        chapter_title: '雾港',
        scenes: [
          shot(1, { narrator_instructions: '旁白', voice_content: '雾港的清晨。', characters: [B], set: '旧码头', props: ['船锚'] }),
          shot(2, {
            narrator_instructions: A,
            voice_content: '我在等人。',
            characters: [A, B],
            set: '旧码头',
            props: ['铜怀表', '船锚'],
            scene_description: `${A}望向船锚，${B}站在一旁`,
          }),
          shot(3, { narrator_instructions: A, voice_content: '他来了。', characters: [A], props: [{ name: '船锚' }] }),
        ],
      },
    ],
  });
  put('assets/script/wardrobe_part01.json', {
    character_wardrobe: [{ name: B, from_sc: 'EP01_SC01', to_sc: 'EP01_SC02', redesign_reason: '落水后换装', clothing: '深灰色渔夫毛衣' }],
  });
  picture(`assets/wardrobe/EP01/${B}_EP01_SC01_EP01_SC02.png`, 'wardrobe');
  put('assets/script/scene_props_step1_part01.json', { EP01_SC02: { characters: [A, B], env_desc: `${A}站在码头边` } });
  put('assets/script/video_group_prompt_part01.json', { groups: [{ prompt: `${A} 与船锚` }] });
  put('assets/script/video_group_part01.json', { groups: [{ shots: ['EP01_SC02'], note: `${A}回头` }] });
  put('assets/script/roles.json', { roles: [B, A], total_roles: 2 });
  picture(`assets/characters/${B}.png`);
  picture(`assets/characters/${A}.png`);
  picture(`assets/env/EP01/SC02/02_character_${A}.png`);
  picture('assets/env/EP01/SC02/05_character_路人.png');
  picture('assets/env/EP01_SC02.png', 'scene');
  picture('assets/props/prop_船锚.png', 'prop');
  writeVoice(root, `assets/characters/voices/${A}.wav`);
  writeVoice(root, 'assets/audios/EP01_SC02.wav');
  put('assets/characters/voices/character_voice_mapping.json', { character_voice_mapping: { [A]: { voice_source: '音色文件', voice_prompt: '清亮的女声' } } });
}

const scratch = scratchDir('quorvel-asset-changes-');
const media = makeMedia(scratch);

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seed(project.projectPath, media),
}, async ({ check, waitUntil, axe, step, page, cloud, project }) => {
  const root = project.projectPath;
  const at = (relative) => join(root, relative);

  const { workspace, root: assetsPage } = await openAssetsSection(page);
  const card = (name) => assetsPage.getByRole('article', { name, exact: true });
  const category = (id) => assetsPage.locator(`nav[aria-label="资产分类"] button[data-category="${id}"]`);
  const toasts = () => workspace.locator('[data-sonner-toast]').allTextContents();
  const toastWith = (text, timeout = 30000) => waitUntil(`the toast "${text}"`, async () => (await toasts()).some((t) => t.includes(text)), timeout);
  const confirmations = [];
  workspace.on('dialog', (dialog) => {
    confirmations.push(dialog.message());
    void dialog.accept();
  });
  await card(`角色 ${A}`).waitFor({ timeout: 30000 });

  // ---- a new character from an AI draft ----------------------------------------------------------
  await cloud.control('rules', [
    {
      taskCode: 'add_character_new',
      times: 1,
      result: { text: proseReply({ characters: [{ name: '老陈', background: '码头看守', description: '五十岁，花白短发', clothing: '蓝布褂子' }] }) },
    },
  ]);
  await assetsPage.getByRole('button', { name: '新增角色' }).click();
  const addDialog = workspace.getByRole('dialog', { name: '新增角色' });
  await addDialog.waitFor({ timeout: 10000 });
  await addDialog.getByRole('textbox', { name: '角色名称' }).fill('老陈');
  await axe(workspace, 'the add dialog');
  await addDialog.getByRole('button', { name: 'AI辅助生成' }).click();
  await waitUntil('the draft fills the fields', async () => (await addDialog.getByRole('textbox', { name: '外貌描述' }).inputValue()) === '五十岁，花白短发', 30000);
  check((await addDialog.getByRole('textbox', { name: '服装' }).inputValue()) === '蓝布褂子', 'the draft fills the clothing');
  const draftTask = (await chatTasks(cloud, ['add_character_new'])).at(-1);
  check(String(draftTask?.userMessage ?? draftTask?.inputParams?.prompt ?? '').includes('老陈在码头看门'), 'the draft was asked with the whole script');
  await addDialog.getByRole('button', { name: '保存' }).click();
  await toastWith('角色已添加');
  await addDialog.waitFor({ state: 'detached', timeout: 10000 });
  const added = readProjectJson(root, 'assets/script/step1_out.json')?.characters?.find((c) => c.name === '老陈');
  check(added?.is_human_shape === 'true' && added?.clothing === '蓝布褂子', `step1_out.json holds 老陈 (${JSON.stringify(added)})`);
  await card('角色 老陈').waitFor({ timeout: 20000 });
  check((await category('character').getAttribute('aria-pressed')) === 'true', 'the list shows the characters after adding one');

  // ---- a wardrobe's end shot moves: its picture follows -------------------------------------------
  await category('wardrobe').click();
  const wardrobeCard = card(`换装 ${B}-套装1`);
  await wardrobeCard.waitFor({ timeout: 20000 });
  await wardrobeCard.getByRole('button', { name: /^编辑/ }).click();
  const wardrobeDialog = workspace.getByRole('dialog', { name: /^编辑换装/ });
  await wardrobeDialog.waitFor({ timeout: 10000 });
  await axe(workspace, 'the wardrobe edit dialog');
  await wardrobeDialog.getByRole('textbox', { name: '结束分镜' }).fill('EP01_SC03');
  await wardrobeDialog.getByRole('button', { name: '保存' }).click();
  await toastWith('换装已保存');
  const oldWardrobe = `assets/wardrobe/EP01/${B}_EP01_SC01_EP01_SC02.png`;
  const newWardrobe = `assets/wardrobe/EP01/${B}_EP01_SC01_EP01_SC03.png`;
  check(!existsSync(at(oldWardrobe)) && existsSync(at(newWardrobe)), 'the wardrobe picture is renamed to the new range');
  const wardrobeFile = readProjectJson(root, 'assets/script/wardrobe_part01.json');
  check(wardrobeFile?.character_wardrobe?.[0]?.to_sc === 'EP01_SC03' && Object.keys(wardrobeFile).join() === 'character_wardrobe', 'the wardrobe file keeps its wrapper and the new end shot');

  // ---- deleting a prop ------------------------------------------------------------------------------
  await category('prop').click();
  const anchor = card('道具 船锚');
  await anchor.waitFor({ timeout: 20000 });
  await anchor.getByRole('button', { name: '更多操作 船锚' }).click();
  await workspace.getByRole('menuitem', { name: '删除道具' }).click();
  await toastWith('已删除道具“船锚”');
  check(confirmations.at(-1) === '确认删除道具“船锚”吗？该操作会同时删除对应图片，且删除后不可恢复。', `the deletion asked first (${confirmations.at(-1)})`);
  const deletedToast = (await toasts()).find((t) => t.includes('已删除道具“船锚”')) ?? '';
  check(deletedToast.includes('从 1 个分镜文件中清理 3 处引用') && deletedToast.includes('已重置 1 个视频分组提示词缓存'), `the toast counts the cleanup (${deletedToast})`);
  const board = () => readProjectJson(root, 'assets/script/voice_scenes_out_part01.json')?.chapters?.[0]?.scenes ?? [];
  check(JSON.stringify(board().map((s) => s.props)) === JSON.stringify([[], ['铜怀表'], []]), `the storyboard lost every 船锚 (${JSON.stringify(board().map((s) => s.props))})`);
  check(!existsSync(at('assets/script/video_group_prompt_part01.json')) && !existsSync(at('assets/props/prop_船锚.png')), 'the prompt cache and the prop picture are gone');
  check(listNames(root, 'assets/script/props.json', 'props').join() === '铜怀表', 'props.json holds the other prop');

  // ---- merging a speaking character into a silent one -------------------------------------------
  await category('character').click();
  const source = card(`角色 ${A}`);
  await source.waitFor({ timeout: 20000 });
  await source.getByRole('button', { name: `更多操作 ${A}` }).click();
  await workspace.getByRole('menuitem', { name: '合并角色' }).click();
  const mergeDialog = workspace.getByRole('dialog', { name: '合并角色' });
  await mergeDialog.waitFor({ timeout: 10000 });
  await axe(workspace, 'the merge dialog');
  await workspace.evaluate(() => document.documentElement.classList.replace('light', 'dark') || document.documentElement.classList.add('dark'));
  await axe(workspace, 'the merge dialog, dark');
  await workspace.evaluate(() => document.documentElement.classList.replace('dark', 'light'));
  check((await mergeDialog.getByText('共 2 个可选资产').count()) === 1, 'two targets: the narrator cannot be one');
  await mergeDialog.locator('label').filter({ hasText: B }).click();
  check(await mergeDialog.getByRole('radio', { name: new RegExp(B) }).isChecked(), 'choosing B\'s tile checks it');
  await mergeDialog.getByRole('button', { name: '合并', exact: true }).click();
  await toastWith(`已将角色“${A}”合并到“${B}”`, 60000);
  await toastWith('角色合并后有 1 个分镜需要重新生成分镜图');
  const characters = listNames(root, 'assets/script/step1_out.json', 'characters');
  check(!characters.includes(A) && characters.includes(B), `step1_out.json lost ${A} (${characters.join()})`);
  const roles = readProjectJson(root, 'assets/script/roles.json');
  check(JSON.stringify(roles) === JSON.stringify({ roles: [B], total_roles: 1 }), `roles.json counts one role (${JSON.stringify(roles)})`);
  const shots = board();
  check(shots[1]?.narrator_instructions === B && shots[2]?.narrator_instructions === B, 'the storyboard gives A\'s lines to B');
  check(shots[1]?.scene_description === `${B}望向船锚，${B}站在一旁`, `the scene description names B (${shots[1]?.scene_description})`);
  const sceneList = readProjectJson(root, 'assets/script/scene_props_step1_part01.json')?.EP01_SC02;
  check(!JSON.stringify(sceneList).includes(A) && sceneList?.env_desc === `${B}站在码头边`, `the scene list names B (${JSON.stringify(sceneList)})`);
  check(readProjectJson(root, 'assets/script/video_group_part01.json')?.groups?.[0]?.note === `${B}回头`, 'the video group names B');
  const folder = readdirSync(at('assets/env/EP01/SC02')).sort();
  check(folder.join() === `05_character_路人.png,06_character_${B}.png`, `the shot folder holds B's reference as 06 (${folder.join()})`);
  check(fileMd5(at(`assets/env/EP01/SC02/06_character_${B}.png`)) === fileMd5(at(newWardrobe)), 'B\'s reference is his wardrobe picture, whose range holds the shot');
  const mapping = readProjectJson(root, 'assets/characters/voices/character_voice_mapping.json');
  check(mapping?.character_voice_mapping?.[B]?.voice_prompt === '清亮的女声' && !mapping?.character_voice_mapping?.[A], `the voice mapping moved to B (${JSON.stringify(mapping?.character_voice_mapping)})`);
  check(!existsSync(at(`assets/characters/voices/${A}.wav`)) && !existsSync(at(`assets/characters/${A}.png`)), 'A\'s voice and picture are gone');
  // Later statuses (the reload) may already stand in the bar: the merge's is read from its history.
  const bar = workspace.locator('footer[aria-label="工作台状态"]');
  await bar.getByRole('button', { name: '工作台状态详情' }).click();
  await waitUntil('"角色已合并" with its report in the status history', async () => {
    const text = (await bar.textContent()) ?? '';
    return text.includes('角色已合并') && text.includes('分镜参考图同步 1 个场景');
  }, 15000);
});
