// Character voices on the assets page, as a user gives them: the real program in the browser
// bridge (its open dialog answered from a file), real FFmpeg media, the fake cloud's "Seed Audio"
// model and headless Chromium. A 16 s voice file is refused and a 10 s one is cut to 4 s, with
// the character's reference video made from its picture and the new voice; a reference video of
// 4.6 s and a silent one are refused and a short one with sound replaces the character's voice;
// the voice dialog generates the voices of the narrator and a new character (6 s answers cut to
// 4 s; the narrator keeps its original generated voice and gets no reference video); the
// narrator then borrows another character's voice. axe on each dialog, light and dark once.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileMd5, openAssetsSection, readProjectJson, writeProjectFile } from './assetOpsSeed.mjs';
import { makeMedia } from './assetsSeed.mjs';
import { scratchDir, withStudio } from './support.mjs';

const NAME = '雾港旧事';
const json = (value) => `${JSON.stringify(value, null, 2)}\n`;
const ffmpeg = (args) => execFileSync('ffmpeg', ['-v', 'error', '-nostdin', ...args, '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });
const duration = (path) => {
  try {
    return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path]).toString().trim());
  } catch {
    return NaN;
  }
};

// The files the open dialog answers with, in the order the flow asks for them.
const scratch = scratchDir('quorvel-voices-');
const media = makeMedia(scratch);
const picked = {
  longVoice: join(scratch, 'long.wav'),
  voice: join(scratch, 'ten.wav'),
  longVideo: join(scratch, 'long.mp4'),
  silentVideo: join(scratch, 'silent.mp4'),
  video: join(scratch, 'short.mp4'),
};
const tone = (seconds, hz) => ['-f', 'lavfi', '-i', `sine=frequency=${hz}:sample_rate=24000:duration=${seconds}`];
ffmpeg([...tone(16, 300), '-ac', '1', picked.longVoice]);
ffmpeg([...tone(10, 500), '-ac', '1', picked.voice]);
const clip = (seconds, sound, out) =>
  ffmpeg([
    '-f', 'lavfi', '-i', `testsrc2=size=160x90:rate=12:duration=${seconds}`,
    ...(sound ? [...tone(seconds, 700), '-c:a', 'aac', '-shortest'] : ['-an']),
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', out,
  ]);
clip(4.6, true, picked.longVideo);
clip(3, false, picked.silentVideo);
clip(3, true, picked.video);
const answers = join(scratch, 'dialog-answers.json');
writeFileSync(answers, JSON.stringify([picked.longVoice, picked.voice, picked.longVideo, picked.silentVideo, picked.video]));

function seed(root) {
  const put = (relative, value) => writeProjectFile(root, relative, json(value));
  const picture = (relative) => {
    mkdirSync(dirname(join(root, relative)), { recursive: true });
    copyFileSync(media.pictures.character, join(root, relative));
  };
  put('assets/script/step1_out.json', {
    characters: [
      { name: '旁白', is_system_narrator: true, description: '故事的讲述者' },
      { name: '林舟', is_human_shape: 'true', description: '男性，三十岁，短发', background: '港口侦探', clothing: '旧呢子外套' },
      { name: '沈月', is_human_shape: 'true', description: '女性，二十五岁，长发', background: '报社记者', clothing: '米色风衣' },
      { name: '老陈', is_human_shape: 'true', description: '五十岁，花白短发', background: '码头看守', clothing: '蓝布褂子' },
    ],
  });
  const shot = (n, who, line) => ({ scene_number: `EP01_SC0${n}`, narrator_instructions: who, voice_content: line, characters: [who] });
  put('assets/script/voice_scenes_out_part01.json', {
    chapters: [{ scenes: [shot(1, '旁白', '雾港的清晨。'), shot(2, '林舟', '有人吗？'), shot(3, '沈月', '我在等人。'), shot(4, '老陈', '码头关门了。'), shot(5, '老陈', '明天再来。')] }],
  });
  for (const name of ['林舟', '沈月', '老陈']) picture(`assets/characters/${name}.png`);
}

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  studio: { prefix: 'quorvel-voices-', env: { QUORVEL_BRIDGE_DIALOG_ANSWERS: answers } },
  signIn: true,
  project: { projectName: NAME },
  seed: (project) => seed(project.projectPath),
}, async ({ check, waitUntil, axe, step, page, cloud, project }) => {
  const root = project.projectPath;
  const at = (relative) => join(root, relative);

  const { workspace, root: assetsPage } = await openAssetsSection(page);
  const card = (name) => assetsPage.getByRole('article', { name, exact: true });
  const toasts = () => workspace.locator('[data-sonner-toast]').allTextContents();
  const toastWith = (text, timeout = 30000) => waitUntil(`the toast "${text}"`, async () => (await toasts()).some((t) => t.includes(text)), timeout);
  const confirmations = [];
  workspace.on('dialog', (dialog) => {
    confirmations.push(dialog.message());
    void dialog.accept();
  });
  const menu = async (name, entry) => {
    await card(`角色 ${name}`).getByRole('button', { name: `更多操作 ${name}` }).click();
    await workspace.getByRole('menuitem', { name: entry }).click();
  };
  const mapping = () => readProjectJson(root, 'assets/characters/voices/character_voice_mapping.json')?.character_voice_mapping ?? {};
  await card('角色 林舟').waitFor({ timeout: 30000 });

  // ---- a voice file: 16 s refused, 10 s cut to 4 s with a reference video made ----------------------
  await menu('林舟', '添加音色');
  await toastWith('音色文件时长需在 2 到 15 秒之间，当前约 16.00 秒');
  check(!existsSync(at('assets/characters/voices/林舟.wav')), 'nothing is copied for a refused file');
  await menu('林舟', '添加音色');
  await toastWith('已为角色“林舟”添加音色', 60000);
  const voice = at('assets/characters/voices/林舟.wav');
  check(duration(voice) > 3.9 && duration(voice) <= 4.1, `the voice is cut to 4 s (${duration(voice)})`);
  const localVideo = at('assets/characters/videos/林舟_local_voice_reference.mp4');
  check(existsSync(localVideo) && duration(localVideo) <= 4.1, `the reference video is made from the picture and the voice (${duration(localVideo)})`);
  check(existsSync(at('assets/characters/videos/thumbnails/林舟_local_voice_reference.jpg')), 'with its first frame as the thumbnail');
  check(mapping()['林舟']?.voice_source === '音色文件', 'the mapping says the voice is a file');

  // ---- a reference video: too long and silent refused, a short one replaces the voice ---------------
  await menu('沈月', '添加参考视频');
  await toastWith('参考视频时长不能超过 4.5 秒，当前约 4.6');
  await menu('沈月', '添加参考视频');
  await toastWith('参考视频未检测到音频流');
  check(!existsSync(at('assets/characters/videos/沈月.mp4')), 'nothing is copied for refused videos');
  await menu('沈月', '添加参考视频');
  await toastWith('已为角色“沈月”添加参考视频', 60000);
  check(existsSync(at('assets/characters/videos/沈月.mp4')) && existsSync(at('assets/characters/videos/thumbnails/沈月.jpg')), 'the video and its thumbnail are in the project');
  const fromVideo = at('assets/characters/voices/沈月_from_ref_video.wav');
  check(existsSync(fromVideo) && duration(fromVideo) <= 4.1, `its sound is the voice (${duration(fromVideo)})`);
  check(mapping()['沈月']?.voice_source === '参考视频音色', 'the mapping says the voice is the video\'s sound');

  // ---- generating voices from the voice dialog ------------------------------------------------------
  await cloud.control('rules', [{ taskCode: 'seed_audio_cn', reads: 2, result: { media: 'audio', durationSeconds: 6 } }]);
  const panel = workspace.getByRole('region', { name: '资产操作' });
  await panel.getByRole('button', { name: '处理音色' }).click();
  const voices = workspace.getByRole('dialog', { name: '处理音色' });
  await voices.waitFor({ timeout: 10000 });
  await axe(workspace, 'the voice dialog');
  await voices.getByRole('checkbox', { name: '旁白' }).check();
  await voices.getByRole('checkbox', { name: '老陈' }).check();
  await voices.getByRole('button', { name: /生成音色/ }).click();
  await toastWith('角色音色生成完成', 120000);
  const narrator = at('assets/characters/voices/旁白.wav');
  check(duration(narrator) > 3.9 && duration(narrator) <= 4.1, `the narrator's 6 s voice is cut to 4 s (${duration(narrator)})`);
  check(fileMd5(at('assets/characters/voices/旁白_original_generated.wav')) === fileMd5(narrator), 'the narrator keeps it as its original generated voice');
  check(!existsSync(at('assets/characters/videos/旁白_local_voice_reference.mp4')), 'the narrator gets no reference video');
  check(existsSync(at('assets/characters/videos/老陈_local_voice_reference.mp4')), 'the character gets its reference video');
  check(typeof mapping()['老陈']?.voice_prompt === 'string' && mapping()['老陈'].voice_prompt.length > 0, 'the mapping keeps the prompt of a generated voice');
  const seedTasks = (await cloud.get('tasks')).filter((t) => t.taskCode === 'seed_audio_cn');
  check(seedTasks.length === 2, `two voices were asked for (${seedTasks.length})`);

  // ---- the narrator borrows a character's voice -----------------------------------------------------
  if (await voices.isVisible()) await workspace.keyboard.press('Escape');
  await menu('旁白', '更改为其他角色音色');
  const borrow = workspace.getByRole('dialog', { name: '修改旁白音色' });
  await borrow.waitFor({ timeout: 10000 });
  await axe(workspace, 'the narrator voice dialog');
  await workspace.evaluate(() => document.documentElement.classList.replace('light', 'dark') || document.documentElement.classList.add('dark'));
  await axe(workspace, 'the narrator voice dialog, dark');
  await workspace.evaluate(() => document.documentElement.classList.replace('dark', 'light'));
  const picker = borrow.getByRole('combobox', { name: '选择音色' });
  await waitUntil('the voice options loaded', () => picker.isEnabled(), 15000);
  await picker.click();
  const options = await workspace.getByRole('option').allTextContents();
  check(options.join() === '旁白原生成音色,老陈,林舟,沈月', `the original generated voice, then every voiced character by name (${options.join(', ')})`);
  await workspace.getByRole('option', { name: '林舟' }).click();
  await borrow.getByRole('button', { name: '确定' }).click();
  await toastWith('已将“林舟”的音色用于旁白');
  check(fileMd5(narrator) === fileMd5(voice), 'the narrator\'s voice is 林舟\'s');
  check(existsSync(at('assets/characters/voices/旁白_original_generated.wav')), 'the original generated voice stays for later');
});
