import { errorText } from '../../../../lib/errorText';
import { failureNamingPath, type projectStore } from '../../../../services/projects';
import { absoluteInProject, isWebUrl, recordPath } from '../../../../lib/recordPaths';
import { isWorkspaceTaskActive, projectCodeOf, workspaceTaskRegistry } from '../../../../services/workspace-tasks';
import { clipsText } from '../../model/language';
import type { SupplementGroup } from '../model/groups';
import type { SupplementRevision } from '../model/revisions';
import { clampedProgress, jobCancellation, recordGroupOf, type SupplementEnv } from './generate';
import { supplementEraseAction } from './runtime';
import { loadTasksFile, markTaskRecord, recordOfOutput } from './taskFiles';

// Removing burnt-in subtitles from a finished clip revision: the cloud erases them and the result
// is downloaded over the revision's own file (the native download replaces it only once complete,
// so a failed download leaves the revision playable). Each removal is a job of the workspace task
// registry keyed by the revision, so a second one of the same revision is refused wherever it is
// asked for, and a project cancellation stops it. Only the group's current output changes the
// task records: the record that was current when the removal started. Whether it still is, is
// decided when the record is written; when a newer generation of the group became current while
// the cloud worked (finished or still running), the removal's record is only noted and the newer
// one stays current.

export interface SubtitleEnv extends Omit<SupplementEnv, 'runningEntries' | 'addRunningEntry' | 'removeRunningEntry' | 'timing' | 'store'> {
  /** The revision's folder is listed before anything is sent: the file removed must be there now. */
  store: SupplementEnv['store'] & Pick<typeof projectStore, 'listProjectFiles'>;
  /** Asks the user; true goes ahead. */
  confirm(message: string): Promise<boolean> | boolean;
  /** The removal of the revision at `path` (project-relative) started (true) or ended (false): its button is off meanwhile. */
  onErasing?(path: string, erasing: boolean): void;
}

const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** The seconds sent: the revision's shots of the group (all shots when it names none), each at least one second. */
export function revisionDuration(group: Pick<SupplementGroup, 'scenes'>, revision: Pick<SupplementRevision, 'sceneIds'>): number {
  const named = new Set(revision.sceneIds);
  const scenes = named.size > 0 ? group.scenes.filter((scene) => named.has(scene.sceneId)) : group.scenes;
  return Math.max(
    1,
    scenes.reduce((sum, scene) => sum + Math.max(1, Number.isFinite(scene.duration) ? scene.duration : 0), 0),
  );
}

/** "SC03、SC04 · 当前结果": the revision's title (else "补镜头视频"), marked when it is the group's current output. */
export function revisionTitle(revision: Pick<SupplementRevision, 'title' | 'isCurrentOutput'>, language: SubtitleEnv['language']) {
  const title = revision.title.trim() || clipsText(language, 'supplement.generate.erase.titleFallback');
  return revision.isCurrentOutput ? `${title}${clipsText(language, 'supplement.generate.erase.currentSuffix')}` : title;
}

/**
 * Removes the subtitles of `revision` in place. Answers true when the file was replaced, false
 * when the path is unusable, a removal of it runs already, the user declined or the removal
 * failed (each said to the user).
 */
export async function removeSupplementSubtitles(env: SubtitleEnv, group: SupplementGroup, revision: SupplementRevision): Promise<boolean> {
  const { language, status, notices } = env;
  const say = (key: string, vars?: Record<string, string | number>) => clipsText(language, `supplement.generate.erase.${key}`, vars);
  const place = recordPath(env.projectPath, revision.path);
  if (!place || place.kind !== 'local' || !env.projectPath.trim()) {
    notices.info(say('invalidPath'));
    return false;
  }
  const relative = place.relative;
  const title = revisionTitle(revision, language);
  const registry = env.registry ?? workspaceTaskRegistry;
  const actionId = supplementEraseAction(relative);
  const running = () => isWorkspaceTaskActive(registry.getByAction(env.projectId, env.sectionId, actionId));
  const refuseSecond = () => {
    notices.info(say('alreadyRunning', { title }));
    return false;
  };
  if (running()) return refuseSecond();
  if (!(await env.confirm(say('confirm', { title })))) return false;
  if (running()) return refuseSecond();

  const handle = registry.start({
    projectId: env.projectId,
    sectionId: env.sectionId,
    actionId,
    // The registry keeps its labels in Chinese and translates them where it shows them.
    label: clipsText('zh', 'supplement.jobs.eraseLabel'),
    startMessage: clipsText(language, 'supplement.generate.erase.running'),
  });
  const cancelled = jobCancellation(handle, env.projectId);
  env.onErasing?.(relative, true);
  try {
    // The revision is the one the dialog listed: it must still be there before the cloud is paid
    // to erase it. A folder that cannot be listed stops here, naming it.
    const folder = relative.slice(0, Math.max(0, relative.lastIndexOf('/')));
    const names = await env.store.listProjectFiles(env.projectId, folder, 'mp4').catch((error: unknown) => {
      throw new Error(failureNamingPath(folder, error));
    });
    if (!names.includes(fileNameOf(relative))) throw new Error(say('gone', { path: relative }));
    const recordGroup = recordGroupOf(group);
    // The record to mark is the one this removal starts for, taken now rather than at the end.
    const target = revision.isCurrentOutput
      ? recordOfOutput(await loadTasksFile(env.store, env.projectId, language), recordGroup.groupKey, relative)
      : null;
    const client = await env.client();
    const url = await client.smart_erase_video({
      project_code: projectCodeOf(env.projectId),
      video_path: absoluteInProject(env.projectPath, relative),
      duration_seconds: revisionDuration(group, revision),
      task_code: 'ai_smart_erase',
      check_cancelled_callback: cancelled,
      on_progress: (answer) => {
        const percent = clampedProgress(answer, 8, 95, 35);
        handle.setBackendTaskNo(answer.taskNo);
        handle.progress(percent, clipsText(language, 'supplement.generate.erase.running'), title);
        status.running(say('running'), title, percent);
      },
    });
    if (!isWebUrl(url)) throw new Error(say('noVideoUrl'));
    await env.store.downloadFile(env.projectId, relative, url);
    if (target) {
      await markTaskRecord(env.store, {
        projectId: env.projectId,
        projectPath: env.projectPath,
        group: recordGroup,
        recordId: target.task_record_id,
        outputPath: relative,
        fields: { status: 'success', status_text: say('erased', { name: fileNameOf(relative) }) },
        language,
      });
    }
    status.success(say('done'), title, 100);
    notices.success(say('doneToast', { title }));
    handle.success(clipsText(language, 'supplement.generate.erase.done'), title);
    // Display only: the section's load reports its own failure.
    await Promise.resolve(env.reloadGroups()).catch(() => undefined);
    return true;
  } catch (error) {
    status.error(say('failed'), errorText(error));
    notices.error(say('failedToast', { error: errorText(error) }));
    if (cancelled()) handle.cancelled(clipsText(language, 'supplement.generate.erase.failed'), errorText(error));
    else handle.error(clipsText(language, 'supplement.generate.erase.failed'), error);
    return false;
  } finally {
    env.onErasing?.(relative, false);
  }
}
