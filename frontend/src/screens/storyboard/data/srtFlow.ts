import { errorText } from '../../../lib/errorText';
import { naturalChineseCompare, trimName } from '../../../lib/names';
import { episodeTag } from '../../../lib/shotIds';
import { parseProjectJsonText, readProjectTextNamingIt, REDRAW_PROJECT_TYPE, type Project } from '../../../services/projects';
import { taskCodeFor } from '../../workspace';
import { normaliseEpisodePayload } from '../model/edits';
import { pickedFileName } from '../model/importRows';
import { storyboardText } from '../model/language';
import { parseStoryboardReply } from '../model/replies';
import { srtCorrectionPrompt, type ProjectFile } from '../model/prompts';
import { REDRAW_SOURCE_SHOT_DIR, STORYBOARD_DIR, storyboardFilePart } from '../model/shots';
import { runStoryboardChatTask, type ImportFlowEnv } from './importEnv';
import { listSourceShotsNow, listStoryboardsNow } from './flowReads';
import { readTaskBase, writeEpisodeStoryboard } from './importFlow';
import { startJob } from './pageSession';

// Redraw projects only: the dialogue of an episode's storyboard corrected against the finished
// video's subtitles (an SRT file the user picks) and the source video's shot analysis, by one
// language-model task at a time. The corrected storyboard replaces the episode's file.

const text = (env: ImportFlowEnv, key: string, vars?: Record<string, string | number>) =>
  storyboardText(env.language, `import.${key}`, vars);

export const isRedrawProject = (project: Pick<Project, 'projectType'> | null | undefined) =>
  trimName(project?.projectType) === REDRAW_PROJECT_TYPE;

const SOURCE_SHOT_FILE = /^source_shot_.*\.json$/i;

/** The source-shot files a correction reads: "source_shot_*.json", in natural order. */
export const sourceShotNames = (names: readonly string[]) =>
  names.filter((name) => SOURCE_SHOT_FILE.test(name)).sort(naturalChineseCompare);

/** Opens the SRT picker for an episode; the chosen path is kept on the row. Null when cancelled or failed. */
export async function chooseSrtFile(env: ImportFlowEnv, episode: number): Promise<string | null> {
  try {
    const path = await env.sourceFiles.select(
      text(env, 'picker.srtTitle', { episode: episodeTag(episode) }),
      text(env, 'picker.srtFilter'),
      ['srt'],
    );
    if (!path?.trim()) return null;
    if (!/\.srt$/i.test(path.trim())) throw new Error(text(env, 'picker.notSrt'));
    env.state.choose('srt', episode, path);
    return path;
  } catch (error) {
    env.notify.error(text(env, 'picker.srtFailed', { error: errorText(error) }));
    return null;
  }
}

async function readSourceShots(env: ImportFlowEnv): Promise<ProjectFile[]> {
  const names = sourceShotNames(await listSourceShotsNow(env));
  if (names.length === 0) throw new Error(text(env, 'messages.noSourceShots'));
  const files = await Promise.all(
    names.map(async (name) => {
      const relativePath = `${REDRAW_SOURCE_SHOT_DIR}/${name}`;
      const content = await readProjectTextNamingIt(env.store, env.projectId, relativePath);
      // A source shot file that does not parse is not sent: the correction would rest on it.
      if (content.trim()) parseProjectJsonText(relativePath, content, { empty: () => null, language: env.language });
      return { relativePath, content };
    }),
  );
  const filled = files.filter((file) => file.content.trim() !== '');
  if (filled.length === 0) throw new Error(text(env, 'messages.sourceShotsEmpty'));
  return filled;
}

/** Corrects one episode's dialogue against its SRT file (picking one when the row has none). */
export async function correctEpisodeDialogue(env: ImportFlowEnv, episode: number): Promise<void> {
  const job = startJob(env);
  try {
    return await correctEpisodeDialogueAsJob(job.env, episode);
  } finally {
    job.end();
  }
}

async function correctEpisodeDialogueAsJob(env: ImportFlowEnv, episode: number): Promise<void> {
  const state = env.state.get();
  if (env.isGenerating() || state.importing || state.correcting) {
    env.notify.info(text(env, 'messages.busy'));
    return;
  }
  const label = episodeTag(episode);
  const fail = (error: unknown) => {
    const message = errorText(error);
    env.state.setRow('srt', episode, { status: 'error', statusText: message });
    env.notify.error(text(env, 'messages.srtFailed', { error: message }));
    env.status.error(text(env, 'progress.srtFailedTitle'), message);
  };
  // The project and the episode's storyboard as they are now decide the correction.
  let storyboardFile: string | undefined;
  try {
    if (!isRedrawProject(await env.getProject(env.projectId))) return;
    storyboardFile = (await listStoryboardsNow(env)).find((name) => storyboardFilePart(name) === episode);
  } catch (error) {
    fail(error);
    return;
  }
  if (!storyboardFile) {
    fail(new Error(text(env, 'messages.needStoryboard')));
    return;
  }
  let srtPath = env.state.row('srt', episode).selectedFilePath.trim();
  if (!srtPath) {
    srtPath = (await chooseSrtFile(env, episode))?.trim() ?? '';
    if (!srtPath) return;
  }
  const srtName = pickedFileName(srtPath);
  const storyboardPath = `${STORYBOARD_DIR}/${storyboardFile}`;
  // Marked before the files are read, so a second correction can never start meanwhile.
  env.state.setCorrecting(true);
  try {
    const srtText = await env.sourceFiles.read(srtPath);
    if (!srtText.trim()) throw new Error(text(env, 'messages.srtEmpty', { name: srtName }));
    const target = await env.store.readProjectTextFile(env.projectId, storyboardPath);
    if (!target.trim()) throw new Error(text(env, 'messages.targetEmpty', { name: storyboardFile }));
    // What the correction starts from; a storyboard that does not parse stops it before the task.
    const base = await readTaskBase(env, storyboardPath);

    env.state.setRow('srt', episode, { status: 'running', statusText: text(env, 'status.running') });
    const sourceShotFiles = await readSourceShots(env);
    env.status.running(text(env, 'progress.srtStart', { episode: label }), srtName, { completed: 1, total: 100 });

    const reply = await runStoryboardChatTask(env, {
      prompt: srtCorrectionPrompt({
        episode,
        srtFileName: srtName,
        srtText,
        sourceShotFiles,
        targetFileName: storyboardFile,
        targetStoryboard: target,
      }),
      taskCode: taskCodeFor('storyboardFromSubtitles'),
      failedText: text(env, 'messages.srtTaskFailed'),
      emptyText: text(env, 'messages.srtNoContent'),
      unreadText: (error) => text(env, 'messages.srtReplyUnread', { error }),
      onProgress: (percent, taskNo) =>
        env.status.running(text(env, 'progress.srtRunning', { episode: label }), taskNo ? `TaskNo: ${taskNo}` : srtName, {
          completed: percent,
          total: 100,
        }),
    });
    const payload = normaliseEpisodePayload(parseStoryboardReply(reply, env.language), episode);
    const written = await writeEpisodeStoryboard(env, storyboardPath, payload, base);

    env.replaceEpisodeShots?.(storyboardFile, JSON.stringify(written));
    await env.syncDialogueLocations();
    await env.reload();
    env.announce('storyboard');
    env.state.setRow('srt', episode, { status: 'success', statusText: text(env, 'status.corrected') });
    env.notify.success(text(env, 'messages.srtCompleted', { episode: label }));
    env.status.success(text(env, 'progress.srtDone'), label, { completed: 100, total: 100 });
  } catch (error) {
    fail(error);
  } finally {
    env.state.setCorrecting(false);
  }
}
