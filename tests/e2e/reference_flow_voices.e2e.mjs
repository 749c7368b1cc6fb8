// A reference-image project from its voices to lip sync, as a user makes it: the real program in
// the browser bridge, the fake cloud (its speech, clips and faces made by real FFmpeg) and
// headless Chromium, over a narration-mode project with three shots (./referenceVoicesSeed.mjs).
//
// Voices: the AI match gives the narrator its own family's voice (whatever it was matched to), 林夏
// the matched voice and leaves 周沉 out (his match is not in the library); 周沉 is then given a voice
// by hand at speed 1.25, saved as 1.3. Speech: the speech screen first lists 周沉's voice as missing
// once, then every line is spoken into `<id>_<n.nn>s.wav` (林夏's line in 1.5 s, the others 3.2 s).
// Clips: every shot asks for a clip as long as its line rounded up (4 s, 2 s, 4 s); each card shows
// its poster (the clip's first frame, kept in `first_frames`), which opens the clip in the player
// window. Lip sync: the narrator's shot is not offered; face detection stores each shot's faces,
// and lip sync runs the session task for 林夏's shot (its face has a detection session) and the
// standard one for 周沉's. axe on each screen; with QUORVEL_E2E_SHOTS set, each screen is
// photographed there in light and dark.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { probe, readJson, textOf } from './clipsSeed.mjs';
import {
  CLOUD_RULES,
  HERO,
  HERO_VOICE,
  HEROINE,
  HEROINE_VOICE,
  LINES,
  MAPPING_PATH,
  NARRATOR,
  NARRATOR_SHOT,
  NARRATOR_VOICE,
  PLAIN_SHOT,
  seedVoicesProject,
  SESSION_SHOT,
  SHOTS,
} from './referenceVoicesSeed.mjs';
import { withStudio } from './support.mjs';

const NAME = '雾港来信';
const SECTIONS = { voices: '角色声音配置', speech: 'TTS 语音生成', clips: '视频片段生成', lipSync: '对口型视频生成' };
const SHOTS_DIR = process.env.QUORVEL_E2E_SHOTS;
const CLIP_SECONDS = { EP01_SC01: 4, EP01_SC02: 2, EP01_SC03: 4 };
const AUDIO_NAMES = { EP01_SC01: 'EP01_SC01_3.20s.wav', EP01_SC02: 'EP01_SC02_1.50s.wav', EP01_SC03: 'EP01_SC03_3.20s.wav' };

/** Every text of a task's inputs, as one string (uploaded references carry their file names). */
const inputsText = (task) => decodeURIComponent(JSON.stringify({ inputs: task.inputParams ?? {}, files: task.files ?? [] }));

await withStudio({
  browser: { viewport: { width: 1400, height: 1000 } },
  signIn: true,
  project: { projectName: NAME, projectType: '参考生图', projectMode: '解说模式' },
  seed: (project) => seedVoicesProject(project.projectPath),
  workspace: { section: SECTIONS.voices },
}, async ({ check, waitUntil, axe, step, cloud, project, workspace, popup }) => {
  const at = (relative) => join(project.projectPath, relative);
  const nav = workspace.getByRole('navigation', { name: '项目模块' });
  const button = (name, scope = workspace) => scope.getByRole('button', { name, exact: true });
  const tasks = async (type) => (await cloud.get('tasks')).filter((task) => !type || task.type === type);
  const listing = (relative) => (existsSync(at(relative)) ? readdirSync(at(relative)) : []);
  const photograph = async (name) => {
    if (!SHOTS_DIR) return;
    const path = join(SHOTS_DIR, `e2-${name}-light.png`);
    await workspace.screenshot({ path, fullPage: true });
  };
  await cloud.control('rules', CLOUD_RULES);

  // ---- voices ---------------------------------------------------------------------------------
  step('the voice screen');
  const card = (name) => workspace.getByRole('listitem', { name, exact: true });
  for (const name of [NARRATOR, HEROINE, HERO]) await card(name).waitFor({ timeout: 30000 });
  await waitUntil('the summary reads 0/3', async () => (await textOf(workspace.getByText(/当前配置:/))).includes('0/3'));
  await axe(workspace, 'the voice screen');
  await photograph('voices');

  step('the AI voice match');
  await button('AI 自动匹配音色').click();
  await waitUntil('the match is saved', () => Object.keys(readJson(at(MAPPING_PATH))?.character_voice_mapping ?? {}).length === 2, 30000);
  const matched = readJson(at(MAPPING_PATH))?.character_voice_mapping ?? {};
  check(matched[NARRATOR]?.voice_name === NARRATOR_VOICE && matched[NARRATOR]?.speed === 1.4,
    `the narrator keeps its own family's voice at 1.4 (${JSON.stringify(matched[NARRATOR])})`);
  check(matched[HEROINE]?.voice_name === HEROINE_VOICE && matched[HEROINE]?.speed === 1.1, `${HEROINE} gets her match at 1.1 (${JSON.stringify(matched[HEROINE])})`);
  check(!(HERO in matched), `${HERO}'s unknown voice is not saved`);
  await waitUntil('the summary reads 2/3', async () => (await textOf(workspace.getByText(/当前配置:/))).includes('2/3'));

  step("the speech screen lists the missing voice");
  await nav.getByRole('button', { name: SECTIONS.speech }).click();
  await waitUntil('the speech counters read 3 pending', async () => (await textOf(workspace.getByTestId('speech-pending'))) === '3', 30000);
  check((await textOf(workspace.getByTestId('speech-missing'))) === `缺失音色：${HERO}`, `the missing voice is ${HERO}`);

  step(`${HERO}'s voice by hand`);
  await nav.getByRole('button', { name: SECTIONS.voices }).click();
  await card(HERO).waitFor({ timeout: 30000 });
  await card(HERO).getByRole('combobox', { name: '选择音色' }).selectOption(HERO_VOICE);
  await card(HERO).getByRole('spinbutton', { name: '倍速设置' }).fill('1.25');
  await button('保存配置', card(HERO)).click();
  await waitUntil(`${HERO}'s voice is saved`, () => readJson(at(MAPPING_PATH))?.character_voice_mapping?.[HERO] !== undefined);
  const mappingText = readFileSync(at(MAPPING_PATH), 'utf8');
  const mapping = JSON.parse(mappingText).character_voice_mapping;
  check(mapping[HERO]?.voice_name === HERO_VOICE && mapping[HERO]?.speed === 1.3, `${HERO}: ${HERO_VOICE} at 1.25 saved as 1.3 (${JSON.stringify(mapping[HERO])})`);
  check(JSON.stringify(Object.keys(mapping)) === JSON.stringify([NARRATOR, HEROINE, HERO]) && mappingText.startsWith('{\n  "character_voice_mapping"'),
    `the mapping is pretty, the narrator first (${Object.keys(mapping).join(', ')})`);

  // ---- speech ---------------------------------------------------------------------------------
  step('speech');
  await nav.getByRole('button', { name: SECTIONS.speech }).click();
  await waitUntil('no voice is missing', async () =>
    (await textOf(workspace.getByTestId('speech-pending'))) === '3' && !(await workspace.getByTestId('speech-missing').isVisible()), 30000);
  await axe(workspace, 'the speech screen');
  await photograph('speech');
  await button('开始生成').click();
  await waitUntil('every line is saved', () => Object.values(AUDIO_NAMES).every((name) => listing('assets/audios').includes(name)), 60000);
  await waitUntil('the screen counts three generated', async () => (await textOf(workspace.getByTestId('speech-generated'))) === '3', 30000);
  const firstLine = probe(at(`assets/audios/${AUDIO_NAMES[NARRATOR_SHOT]}`));
  check(firstLine?.streams.join() === 'audio' && Math.abs(firstLine.duration - 3.2) < 0.05,
    `${AUDIO_NAMES[NARRATOR_SHOT]} is 3.2 s of audio (${JSON.stringify(firstLine)})`);
  const speech = await tasks('tts_single_voice');
  const spoken = (id) => speech.find((task) => task.inputParams?.text === LINES[id])?.inputParams ?? {};
  check(speech.length === 3, `three lines spoken (${speech.length})`);
  check(spoken(NARRATOR_SHOT).voiceName === NARRATOR_VOICE && spoken(PLAIN_SHOT).voiceName === HERO_VOICE && spoken(PLAIN_SHOT).speed === 1.3,
    `each line in its speaker's voice and speed (${JSON.stringify(spoken(PLAIN_SHOT))})`);

  // ---- clips ----------------------------------------------------------------------------------
  step('clips');
  await nav.getByRole('button', { name: SECTIONS.clips }).click();
  const clipCard = (id) => workspace.getByRole('article', { name: id, exact: true });
  for (const { id } of SHOTS) await clipCard(id).waitFor({ timeout: 30000 });
  await waitUntil('the clip counters', async () => (await textOf(workspace.getByTestId('clip-counts'))) === '全剧场景 3 / 可生视频 3 / 已生成 0 / 待生成 3', 30000);
  await waitUntil('the video service is loaded', async () => (await workspace.getByRole('combobox', { name: '视频生成服务' }).inputValue()) !== '');
  await axe(workspace, 'the clip screen');
  await photograph('clips');
  await button('开始生成').click();
  await waitUntil('every clip is saved', () => SHOTS.every(({ id }) => listing('output/videos').includes(`${id}.mp4`)), 120000);
  const clipTasks = await tasks('bailian_video');
  const clipOf = (id) => clipTasks.find((task) => inputsText(task).includes(`${id}.png`));
  check(SHOTS.every(({ id }) => clipOf(id)?.inputParams?.durationSeconds === CLIP_SECONDS[id]),
    `the clips are asked for 4 s, 2 s and 4 s (${SHOTS.map(({ id }) => clipOf(id)?.inputParams?.durationSeconds).join(', ')})`);
  check(clipTasks.every((task) => task.taskCode === 'wan_video_i2v_720p' && task.inputParams?.resolution === '720P'),
    `the default service's task code and resolution (${clipTasks.map((task) => task.taskCode).join(', ')})`);
  const clip = probe(at(`output/videos/${SESSION_SHOT}.mp4`));
  check(clip?.streams.includes('video') && clip.duration > 1.5, `${SESSION_SHOT}.mp4 is a clip (${JSON.stringify(clip)})`);

  step('posters');
  const poster = (id) => workspace.getByRole('button', { name: `播放视频片段 ${id}`, exact: true });
  for (const { id } of SHOTS) {
    await waitUntil(`the poster of ${id} shows`, async () =>
      poster(id).locator('img').evaluate((img) => img.complete && img.naturalWidth > 0).catch(() => false), 30000);
  }
  check(SHOTS.every(({ id }) => listing('output/videos/first_frames').includes(`${id}.jpg`)), 'every poster is kept in first_frames');
  await waitUntil('the counters count three clips', async () => (await textOf(workspace.getByTestId('clip-counts'))).includes('已生成 3'));
  const playerOpened = popup(60000);
  await poster(NARRATOR_SHOT).click();
  const player = await playerOpened;
  await waitUntil('the player window', async () => player.url().includes('view=video-player'), 20000);
  check(decodeURIComponent(player.url()).includes(`${NARRATOR_SHOT}.mp4`), `the player plays ${NARRATOR_SHOT}.mp4 (${decodeURIComponent(player.url()).slice(0, 160)})`);
  await player.close();
  await photograph('clips-done');

  // ---- lip sync -------------------------------------------------------------------------------
  step('lip sync');
  await nav.getByRole('button', { name: SECTIONS.lipSync }).click();
  const lipCard = (id) => workspace.getByRole('article', { name: id, exact: true });
  await lipCard(SESSION_SHOT).waitFor({ timeout: 30000 });
  await lipCard(PLAIN_SHOT).waitFor({ timeout: 30000 });
  check((await lipCard(NARRATOR_SHOT).count()) === 0, "the narrator's shot is not offered");
  await axe(workspace, 'the lip-sync screen');

  step('face detection');
  await button('一键识别人脸').click();
  const faces = (id) => listing(`assets/s2v_faces/${id}`);
  await waitUntil('both shots have their faces', () => faces(SESSION_SHOT).includes('face_0.jpg') && faces(PLAIN_SHOT).includes('face_0.jpg'), 60000);
  const faceData = () => readJson(at('assets/s2v_faces/identify_face_data.json')) ?? {};
  await waitUntil('the face data is written', () => Object.keys(faceData()).length === 2);
  check(faceData()[SESSION_SHOT]?.faces?.[0]?.sessionId === `sess-${SESSION_SHOT}`, `${SESSION_SHOT}'s face keeps its session`);
  check(readFileSync(at(`assets/s2v_faces/${SESSION_SHOT}/face_0.jpg`)).subarray(0, 2).toString('hex') === 'ffd8', 'the face is a JPEG');
  const detections = await tasks('face_detect');
  check(detections.length === 2 && detections.every((task) => task.taskCode === 's2v_face_rec_and_match' && task.inputParams?.minConfidence === 0.5),
    `two detections with the lip-sync service's code (${detections.map((task) => task.taskCode).join(', ')})`);
  await waitUntil('the cards show their faces', async () =>
    (await lipCard(SESSION_SHOT).getByRole('radio', { name: '选择人脸 1' }).count()) === 1 &&
    (await lipCard(PLAIN_SHOT).getByRole('radio', { name: '选择人脸 1' }).count()) === 1, 30000);
  await photograph('lip-sync');

  step('lip sync runs');
  await waitUntil('the batch button is ready', () => button('一键批量对口型').isEnabled());
  await button('一键批量对口型').click();
  const output = (id) => `output/videos/${id}_s2v.mp4`;
  await waitUntil('both lip-sync clips are saved', () => existsSync(at(output(SESSION_SHOT))) && existsSync(at(output(PLAIN_SHOT))), 120000);
  await waitUntil('the counters count two', async () => (await textOf(workspace.getByTestId('lip-sync-counts'))).includes('已生成 2'), 30000);
  for (const id of [SESSION_SHOT, PLAIN_SHOT]) {
    const made = probe(at(output(id)));
    check(made?.streams.includes('video') && made.duration > 0.5, `${id}_s2v.mp4 is a clip (${JSON.stringify(made)})`);
  }
  const kling = await tasks('kling_identify_face_video');
  const standard = await tasks('common_speech_to_video');
  check(kling.length === 1 && inputsText(kling[0]).includes(`${SESSION_SHOT}.mp4`) && kling[0].inputParams?.sessionId === `sess-${SESSION_SHOT}` &&
    kling[0].inputParams?.faceId === 'face-0' && kling[0].taskCode === 's2v_kling_identify_face_video',
    `${SESSION_SHOT} by the session task (${kling.map(inputsText).join('; ').slice(0, 300)})`);
  check(standard.length === 1 && inputsText(standard[0]).includes(`${PLAIN_SHOT}.mp4`) && standard[0].taskCode === 's2v_generate',
    `${PLAIN_SHOT} by the standard task (${standard.map((task) => task.taskCode).join(', ')})`);
  const lipTasks = [...kling, ...standard, ...detections];
  check(lipTasks.every((task) => !inputsText(task).includes(NARRATOR_SHOT)), "no face or lip-sync task for the narrator's shot");
  await axe(workspace, 'the lip-sync screen with its results');
  await photograph('lip-sync-done');

  // ---- dark ----------------------------------------------------------------------------------
  if (SHOTS_DIR) {
    step('the screens in dark');
    await workspace.evaluate(() => localStorage.setItem('QuorVel-theme', 'dark'));
    await workspace.reload();
    for (const [key, section] of Object.entries(SECTIONS)) {
      await nav.getByRole('button', { name: section }).click({ timeout: 60000 });
      await workspace.getByTestId({ voices: 'voice-card', speech: 'speech-scene', clips: 'clip-counts', lipSync: 'lip-sync-counts' }[key]).first().waitFor({ timeout: 30000 });
      if (key === 'clips') await waitUntil('the posters', async () => (await workspace.locator('button[aria-label^="播放视频片段"] img').count()) === 3, 30000);
      await workspace.screenshot({ path: join(SHOTS_DIR, `e2-${key}-dark.png`), fullPage: true });
    }
    await workspace.evaluate(() => localStorage.removeItem('QuorVel-theme'));
  }
});
