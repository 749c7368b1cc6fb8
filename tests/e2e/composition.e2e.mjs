// Episodes merged into finished videos, as a user does it: the real program in the browser bridge
// with a temporary home, the fake cloud (speech recognition and subtitle drafts) and headless
// Chromium; every clip is made by real FFmpeg in one flat colour with a tone (./compositionSeed.mjs).
//
// A pipeline project: "视频片段合成" lists 3 clips in 2 episodes. EP01 merged with subtitles and a
// top-left label: one H.264 and one AAC stream at the clips' size, no subtitle stream, 5 s, text
// drawn into the bottom band and the top-left corner where the clips are flat. Only the clip with
// spoken lines is recognised; its transcript, its record (its own episode's shots only, though
// EP02 has a clip of the same name) and its subtitle file are kept; the results folder is opened.
// EP02 merged with its recognition failing: the episode is still made, without subtitles.
//
// A reference-image project: shot clips straight in output/videos. Merging everything stops on
// EP02's landscape and portrait clips before anything is written; EP01 alone joins SC01, SC02 and
// SC02_3 (the lip-sync source EP01_SC03_s2v is no shot clip); once more it is skipped as merged;
// its card plays it in the player window. axe on every screen visited.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { choose, readJson, textOf } from './clipsSeed.mjs';
import {
  BOTTOM_BAND,
  FLAT_CLIPS,
  FLAT_PROJECT,
  lumaFrame,
  lumaSpread,
  MERGED_DIR,
  PIPELINE_SIZE,
  probeStreams,
  SECTION,
  seedFlatProject,
  seedPipelineProject,
  TMP_DIR,
  TOP_LEFT_BAND,
} from './compositionSeed.mjs';
import { createProject, nextWindow, openWorkspace, scratchDir, withStudio } from './support.mjs';

const LABEL = '故事纯属虚构: 100%';
const ASR_CODE = 'asr_bailian_transcription_v2_cn';
const SRT_CODE = 'llm_srt_cn';
const DONE_ONE = '视频合成完成：1/1 集';
// A flat picture spreads a few luma levels after encoding; drawn text with its outline most of them.
const FLAT_SPREAD = 24;
const DRAWN_SPREAD = 100;

const scratch = scratchDir('quorvel-composition-');
const openedLog = join(scratch, 'opened.log');

/** Every file under a folder, relative to it ([] when it is missing). */
function filesUnder(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true }).filter((name) => statSync(join(dir, name)).isFile());
}

/**
 * The toasts a page shows, gathered while a flow polls: a text is logged each time it appears
 * (a second run's toast may repeat the first's word for word).
 */
function toastLog(page) {
  const log = [];
  let shown = new Set();
  return {
    log,
    async collect() {
      const texts = await page.locator('[data-sonner-toast]').allTextContents().catch(() => []);
      const now = new Set(texts.map((t) => t.replace(/\s+/g, ' ').trim()).filter(Boolean));
      for (const text of now) if (!shown.has(text)) log.push(text);
      shown = now;
      return log;
    },
  };
}

/** The pieces of the section both flows use. */
function sectionOf(workspace, { waitUntil }) {
  const toasts = toastLog(workspace);
  // The section's own controls: the workspace header has a "刷新" of its own.
  const scope = workspace.getByRole('main', { name: SECTION });
  const button = (name) => scope.getByRole('button', { name, exact: true });
  // An option is a checkbox or a switch, told by its label.
  const option = (name) => scope.getByRole('checkbox', { name, exact: true }).or(scope.getByRole('switch', { name, exact: true }));
  return {
    toasts,
    button,
    option,
    async setOption(name, on) {
      const box = option(name);
      if ((await box.isChecked()) !== on) await box.click();
      await waitUntil(`"${name}" ${on ? 'on' : 'off'}`, async () => (await box.isChecked()) === on, 5000);
    },
    countLine: (text) => workspace.getByText(text, { exact: true }),
    /** Clicks "开始合成" and answers the first of the run's closing toasts that starts with one of `endings`. */
    async merge(endings, timeout = 180000) {
      await toasts.collect();
      const from = toasts.log.length;
      await button('开始合成').click();
      const closing = () => toasts.log.slice(from).find((text) => endings.some((end) => text.startsWith(end)));
      await waitUntil(`the run to end (${endings.join(' / ')})`, async () => {
        await toasts.collect();
        return closing() !== undefined;
      }, timeout);
      return closing() ?? '';
    },
  };
}

await withStudio({
  browser: { viewport: { width: 1600, height: 1200 } },
  studio: { env: { QUORVEL_BRIDGE_OPENED_LOG: openedLog } },
  signIn: true,
  project: { projectName: '雨夜归人' },
  seed: (project) => seedPipelineProject(project.projectPath),
  workspace: { section: SECTION },
}, async (ctx) => {
  const { check, waitUntil, axe, step, cloud, project, workspace, page } = ctx;
  const at = (relative) => join(project.projectPath, relative);
  const tasksOf = async (code) => (await cloud.get('tasks')).filter((task) => task.taskCode === code).sort((a, b) => a.submittedAtMs - b.submittedAtMs);
  const section = sectionOf(workspace, ctx);
  const { button, option } = section;

  // ---- the list ----
  step('the clip list');
  await section.countLine('找到 3 个视频文件，共 2 集，已合成 0 集').waitFor({ timeout: 60000 });
  check(true, 'the list reads "找到 3 个视频文件，共 2 集，已合成 0 集"');
  await axe(workspace, 'composition section of a pipeline project');

  // ---- EP01 with subtitles and a label ----
  step('merging EP01 with subtitles and a label');
  await choose(workspace, workspace, '选择分片', 'EP01');
  await waitUntil('only EP01 chosen', async () =>
    (await workspace.getByRole('checkbox', { name: 'EP01', exact: true }).isChecked()) &&
    !(await workspace.getByRole('checkbox', { name: 'EP02', exact: true }).isChecked()), 5000);
  await section.setOption('添加字幕', true);
  await section.setOption('添加左上角标识', true);
  await workspace.getByRole('textbox', { name: '左上角文案', exact: true }).fill(LABEL);
  await axe(workspace, 'composition options with subtitles and a label');
  await section.toasts.collect();
  const ended = section.merge(['视频合成完成', '视频合成失败']);
  ended.catch(() => undefined); // awaited below; a failure while waiting for the lock is reported first
  // Recognition and the subtitle draft each wait on the cloud, so the run is seen merging.
  await button('停止合成').waitFor({ timeout: 30000 });
  check(
    (await button('刷新').isDisabled()) && (await option('添加字幕').isDisabled()),
    'while merging "停止合成" shows and the refresh and the options are locked',
  );
  const first = await ended;
  check(first === DONE_ONE, `the run ends "${DONE_ONE}" (${first}; toasts: ${section.toasts.log.join(' | ')})`);

  const ep01 = at(`${MERGED_DIR}/EP01.mp4`);
  const merged = probeStreams(ep01);
  const videos = merged?.streams.filter((s) => s.type === 'video') ?? [];
  const audios = merged?.streams.filter((s) => s.type === 'audio') ?? [];
  check(
    videos.length === 1 && videos[0].codec === 'h264' && videos[0].width === PIPELINE_SIZE.width && videos[0].height === PIPELINE_SIZE.height,
    `EP01.mp4 has one H.264 stream at ${PIPELINE_SIZE.width}×${PIPELINE_SIZE.height} (${JSON.stringify(merged?.streams)})`,
  );
  check(audios.length === 1 && audios[0].codec === 'aac', 'EP01.mp4 has one AAC stream');
  check(!merged?.streams.some((s) => s.type === 'subtitle'), 'EP01.mp4 has no subtitle stream (the text is drawn in)');
  check(Math.abs((merged?.duration ?? 0) - 5) <= 0.15, `EP01.mp4 lasts 5.0 ± 0.15 s (${merged?.duration})`);
  if (merged) {
    const source = lumaFrame(at('output/videos/EP01/GROUP01_3s.mp4'), 1, PIPELINE_SIZE);
    const frame = lumaFrame(ep01, 1, PIPELINE_SIZE);
    const [srcBottom, srcCorner] = [lumaSpread(source, BOTTOM_BAND), lumaSpread(source, TOP_LEFT_BAND)];
    const [bottom, corner] = [lumaSpread(frame, BOTTOM_BAND), lumaSpread(frame, TOP_LEFT_BAND)];
    check(srcBottom < FLAT_SPREAD && srcCorner < FLAT_SPREAD, `the source clip is flat there (spread ${srcBottom}, ${srcCorner})`);
    check(bottom > DRAWN_SPREAD, `at 1 s the bottom band shows drawn subtitles (luma spread ${bottom})`);
    check(corner > DRAWN_SPREAD, `at 1 s the top-left corner shows the label (luma spread ${corner})`);
  }

  const transcripts = filesUnder(at('output/subtitles/asr/EP01'));
  check(transcripts.length === 1 && transcripts[0] === 'GROUP01_3s.json', `one transcript under output/subtitles/asr/EP01 (${transcripts.join(', ')})`);
  const meta = readJson(at('output/subtitles/meta/EP01/GROUP01_3s.json'));
  check(
    JSON.stringify(meta?.sceneIds) === JSON.stringify(['EP01_SC01', 'EP01_SC02']),
    `the record names EP01_SC01 and EP01_SC02 only (${JSON.stringify(meta?.sceneIds)})`,
  );
  check(
    meta?.videoPath === 'output/videos/EP01/GROUP01_3s.mp4' && meta?.asrTaskCode === ASR_CODE && meta?.srtTaskCode === SRT_CODE &&
      Boolean(meta?.videoUrl) && Boolean(meta?.resultUrl) && meta?.language === 'zh' && Math.abs(Number(meta?.duration) - 3) < 0.2,
    `the record keeps the clip, its task codes, addresses, language and length (${JSON.stringify(meta)})`,
  );
  check(!existsSync(at('output/subtitles/meta/EP01/GROUP02_2s.json')), 'no record for GROUP02 (no spoken lines)');
  const srts = filesUnder(at(TMP_DIR)).filter((name) => /^EP01_GROUP01_3s_subtitle_\d+\.srt$/.test(name));
  const srtText = srts.length === 1 ? readFileSync(join(at(TMP_DIR), srts[0]), 'utf8') : '';
  check(srtText.includes('-->') && !srtText.includes('```'), `the subtitle file kept in ${TMP_DIR} (${srts.join(', ')})`);
  const recognitions = await tasksOf(ASR_CODE);
  check(recognitions.length === 1, `one recognition: none for GROUP02 (${recognitions.length})`);
  const drafts = await tasksOf(SRT_CODE);
  check(
    drafts.length === 1 && drafts[0].userMessage?.includes('GROUP01_3s') && !drafts[0].userMessage?.includes('EP02_SC01'),
    'one subtitle draft, for GROUP01 with its own episode\'s lines',
  );
  await waitUntil('the results folder in the opened log', () =>
    existsSync(openedLog) && readFileSync(openedLog, 'utf8').split('\n').includes(`path ${at(MERGED_DIR)}`), 15000);
  check(true, `the opened log lists ${MERGED_DIR}`);
  // A browser cannot show the folder: opened by itself after the merge, it shows nothing more, no
  // failure and no notice of its path (once the run is over, which is after the opening).
  await button('开始合成').waitFor({ timeout: 30000 });
  const aboutTheFolder = (await section.toasts.collect()).filter((text) => /合成结果目录|无法显示文件夹/.test(text));
  check(aboutTheFolder.length === 0, `nothing is said of the folder opened after the merge (${aboutTheFolder.join(' | ') || 'no toast'})`);
  await section.countLine('找到 3 个视频文件，共 2 集，已合成 1 集').waitFor({ timeout: 30000 });
  check(true, 'the reloaded list counts EP01 merged');
  await axe(workspace, 'composition section with a merged episode');

  // ---- EP02 with its recognition failing ----
  step('merging EP02 with its recognition failing');
  await choose(workspace, workspace, '选择分片', 'EP02');
  await cloud.control('rules', { taskCode: ASR_CODE, times: 1, reads: 0, status: 'FAILED', errorMessage: 'ASR service unavailable' });
  const second = await section.merge(['视频合成完成', '视频合成失败']);
  // Merged, but less than asked: the run says which clip went in without its subtitles.
  const SHORT_ONE = `${DONE_ONE}，但以下片段未按要求处理：EP02：GROUP01_3s.mp4（未加字幕）`;
  check(second === SHORT_ONE, `EP02's run ends "${SHORT_ONE}" (${second})`);
  const ep02 = at(`${MERGED_DIR}/EP02.mp4`);
  const mergedTwo = probeStreams(ep02);
  check(Math.abs((mergedTwo?.duration ?? 0) - 3) <= 0.15, `EP02.mp4 is written, 3 s (${mergedTwo?.duration})`);
  if (mergedTwo) {
    const bottom = lumaSpread(lumaFrame(ep02, 1, PIPELINE_SIZE), BOTTOM_BAND);
    check(bottom < FLAT_SPREAD, `EP02.mp4 has no subtitles: its bottom band stays flat (luma spread ${bottom})`);
  }
  const failed = (await tasksOf(ASR_CODE)).at(-1);
  check(
    (await tasksOf(ASR_CODE)).length === 2 && String(failed?.finalRecord?.status ?? '').toUpperCase() === 'FAILED',
    'EP02\'s recognition was asked and failed',
  );
  check(!existsSync(at('output/subtitles/meta/EP02')), 'no subtitle record for EP02');
  await section.countLine('找到 3 个视频文件，共 2 集，已合成 2 集').waitFor({ timeout: 30000 });
  check(true, 'the reloaded list counts both episodes merged');

  // ---- flat clips of a reference-image project ----
  step('making the reference-image project');
  const flat = await createProject(page, FLAT_PROJECT);
  seedFlatProject(flat.projectPath);
  const flatAt = (relative) => join(flat.projectPath, relative);
  await page.reload();
  const flatWorkspace = await openWorkspace(page, { name: FLAT_PROJECT.projectName, section: SECTION });
  const flatSection = sectionOf(flatWorkspace, ctx);

  step('the flat clip list');
  await flatSection.countLine('找到 5 个视频文件，共 2 集，已合成 0 集').waitFor({ timeout: 60000 });
  check(true, 'the list reads "找到 5 个视频文件，共 2 集，已合成 0 集" (the _s2v clip left out)');
  await axe(flatWorkspace, 'composition section of a reference-image project');

  step('merging everything with EP02 of two sizes');
  const [landscape, portrait] = FLAT_CLIPS.filter((clip) => clip.name.startsWith('EP02_'));
  const mixed = await flatSection.merge(['视频合成完成', '视频合成失败']);
  const sizes = [`${landscape.width}×${landscape.height}：${landscape.name}`, `${portrait.width}×${portrait.height}：${portrait.name}`];
  check(
    mixed.includes('EP02 所选视频片段分辨率不一致，请统一后再合成。') && sizes.every((size) => mixed.includes(size)) && mixed.includes('；'),
    `the run stops on EP02's two sizes, naming both with their files (${mixed})`,
  );
  check(filesUnder(flatAt(MERGED_DIR)).length === 0, `nothing written under ${MERGED_DIR} (${filesUnder(flatAt(MERGED_DIR)).join(', ')})`);

  step('merging EP01 alone');
  await choose(flatWorkspace, flatWorkspace, '选择分片', 'EP01');
  const alone = await flatSection.merge(['视频合成完成', '视频合成失败']);
  check(alone === DONE_ONE, `EP01's run ends "${DONE_ONE}" (${alone})`);
  const flatEp01 = flatAt(`${MERGED_DIR}/EP01.mp4`);
  // SC01, SC02 and SC02_3 are EP01's shot clips; EP01_SC03_s2v is a lip-sync source, not a shot clip.
  const joined = FLAT_CLIPS.filter((clip) => /^EP01_SC\d+(?:_\d+)?\.mp4$/.test(clip.name));
  const wanted = joined.reduce((sum, clip) => sum + clip.seconds, 0);
  const flatMerged = probeStreams(flatEp01);
  check(
    Math.abs((flatMerged?.duration ?? 0) - wanted) <= 0.15,
    `EP01.mp4 lasts ${joined.map((clip) => clip.seconds).join(' + ')} = ${wanted} ± 0.15 s (${flatMerged?.duration})`,
  );
  await flatSection.countLine('找到 5 个视频文件，共 2 集，已合成 1 集').waitFor({ timeout: 30000 });

  step('merging EP01 again with "跳过已合成"');
  const madeAt = statSync(flatEp01).mtimeMs;
  // The reload after a run selects everything again.
  await choose(flatWorkspace, flatWorkspace, '选择分片', 'EP01');
  check(await flatSection.option('跳过已合成').isChecked(), '"跳过已合成" is on');
  const skipped = await flatSection.merge(['所选分片均已合成', '视频合成完成', '视频合成失败'], 30000);
  check(skipped === '所选分片均已合成，已全部跳过', `a merged episode is skipped (${skipped})`);
  check(statSync(flatEp01).mtimeMs === madeAt, 'EP01.mp4 is left as it was');

  step('playing EP01');
  const playerOpened = nextWindow(flatWorkspace.context(), 30000);
  await flatWorkspace.getByRole('button', { name: /EP01\.mp4/ }).first().click();
  const player = await playerOpened;
  await waitUntil('the player window "播放视频 - EP01"', async () =>
    player.url().includes('view=video-player') &&
    ((await player.title().catch(() => '')) === '播放视频 - EP01' || new URL(player.url()).searchParams.get('title') === '播放视频 - EP01'), 20000);
  check(decodeURIComponent(player.url()).includes('EP01.mp4'), `the player plays EP01.mp4 (${decodeURIComponent(player.url()).slice(0, 160)})`);
  await player.close();
  await axe(flatWorkspace, 'composition section with a merged flat episode');
  check((await textOf(flatWorkspace.getByRole('main', { name: SECTION }))).includes('EP01.mp4'), 'the result card names EP01.mp4');
});
