import { errorText } from '../../../lib/errorText';
import { createTaskService, type TtsSingleVoiceOptions } from '../../../services/cloud-tasks';
import { parseProjectJsonText, projectStore, readProjectJsonFile, readProjectTextIfThere, type Project } from '../../../services/projects';
import { projectCodeOf } from '../../../services/workspace-tasks';
import { readVoiceSceneItems, speakingRole, type VoiceSceneItem } from '../model/scriptRecords';
import { AUDIO_DIR, SCRIPT_DIR, VOICE_MAPPING_PATH } from '../model/voices';
import {
  findSpeechVoice,
  generatedSceneIds,
  speechAudioPath,
  speechReplyAudio,
  speechVoiceMapping,
  staleSpeechFiles,
  type SpeechVoice,
} from '../model/voicesSpeech';
import { listsMappingFile, storyboardFiles } from './voices';

// The files and cloud calls of the speech section: what a load reads (the storyboards' spoken
// scenes, the audio folder, the voice mapping) and a run that voices scenes one after another,
// saving each line as `<scene id>_<seconds>s.wav` in place of that scene's older takes.

/** A failure the screen words itself: `key` names the text, `vars` fill it. */
export class SpeechError extends Error {
  constructor(
    readonly key: 'mappingUnreadable' | 'missingVoice' | 'noAudioUrl',
    readonly vars: Record<string, string>,
  ) {
    super(Object.values(vars).join(' '));
  }
}

export interface SpeechPart {
  part: number;
  /** "EP01". */
  label: string;
}

export interface SpeechSectionData {
  project: Project;
  parts: SpeechPart[];
  items: VoiceSceneItem[];
  audioFiles: string[];
  mapping: Record<string, SpeechVoice>;
}

async function readMapping(projectId: string, listing: readonly string[]): Promise<Record<string, SpeechVoice>> {
  // A mapping file that is not listed has not been written yet.
  if (!listsMappingFile(listing)) return {};
  const text = await readProjectTextIfThere(projectStore, projectId, VOICE_MAPPING_PATH);
  if (text === null) return {};
  try {
    return speechVoiceMapping(parseProjectJsonText<unknown>(VOICE_MAPPING_PATH, text, { empty: () => ({}) }));
  } catch (error) {
    throw new SpeechError('mappingUnreadable', { error: errorText(error) });
  }
}

/** Everything the speech section shows. */
export async function loadSpeechSection(projectId: string, language?: string): Promise<SpeechSectionData> {
  const project = await projectStore.get(projectId);
  if (!project) throw new Error(`project not found: ${projectId}`);
  const listing = await projectStore.listProjectFiles(projectId, SCRIPT_DIR);
  const boards = storyboardFiles(listing);
  const [audioFiles, storyboards, mapping] = await Promise.all([
    // The takes decide which lines "skip generated" leaves out of a paid run: a folder that is not
    // there lists as empty, any other failure fails the load.
    projectStore.listProjectFiles(projectId, AUDIO_DIR),
    // The lines offered, and the lines a run over all of them voices: a storyboard that went
    // missing meanwhile offers none; one that cannot be read or is not JSON fails the load naming it.
    Promise.all(boards.map((path) => readProjectJsonFile<unknown>(projectStore, projectId, path, { empty: () => null, language }))),
    readMapping(projectId, listing),
  ]);
  const items: VoiceSceneItem[] = [];
  const parts = new Map<number, SpeechPart>();
  boards.forEach((path, index) => {
    for (const item of readVoiceSceneItems(storyboards[index], path)) {
      items.push(item);
      if (item.part !== null && !parts.has(item.part))
        parts.set(item.part, { part: item.part, label: `EP${String(item.part).padStart(2, '0')}` });
    }
  });
  return { project, parts: [...parts.values()].sort((a, b) => a.part - b.part), items, audioFiles, mapping };
}

/** What a run needs of the speech synthesis task. */
export interface SpeechClient {
  tts_generate_single_voice(options: TtsSingleVoiceOptions): Promise<unknown>;
}

export interface SpeechRun {
  project: Pick<Project, 'id' | 'scriptLanguage'>;
  /** The scenes chosen on the page; their lines, voices and takes are read again when the run starts. */
  scenes: readonly VoiceSceneItem[];
  /** Scenes whose take is there when the run starts are left out. */
  skipGenerated?: boolean;
  language?: string;
  /** Checked before each scene: a stop lets the scene under way finish. */
  stopped: () => boolean;
  onScene?: (scene: VoiceSceneItem, index: number) => void;
  onSaved?: (scene: VoiceSceneItem, path: string) => void;
  client?: () => Promise<SpeechClient>;
}

/** Voices the chosen scenes in order until stopped or a scene fails; answers how many lines were saved. */
export async function generateSpeech(run: SpeechRun): Promise<{ generated: number; stopped: boolean }> {
  const projectId = run.project.id;
  // The storyboards, takes and voice mapping as they are now: one that cannot be read or does not
  // parse, or a folder that does not list, stops the run naming it before any task.
  const now = await loadSpeechSection(projectId, run.language);
  const taken = new Set(generatedSceneIds(now.audioFiles));
  const scenes = run.scenes.flatMap((chosen) => {
    const scene = now.items.find((item) => item.sceneId === chosen.sceneId && item.sourceFile === chosen.sourceFile);
    if (!scene || !scene.voiceContent.trim() || (run.skipGenerated && taken.has(scene.sceneId))) return [];
    return [scene];
  });
  const mapping = now.mapping;
  const client = await (run.client ?? createTaskService)();
  let generated = 0;
  for (const [index, scene] of scenes.entries()) {
    if (run.stopped()) return { generated, stopped: true };
    const role = speakingRole(scene);
    const voice = findSpeechVoice(mapping, role);
    if (!voice) throw new SpeechError('missingVoice', { role });
    run.onScene?.(scene, index);
    const reply = await client.tts_generate_single_voice({
      project_code: projectCodeOf(projectId),
      voice_name: voice.voice,
      text: scene.voiceContent,
      language: run.project.scriptLanguage?.trim() || 'auto',
      speed: voice.speed,
    });
    const audio = speechReplyAudio(reply);
    if (!audio.url) throw new SpeechError('noAudioUrl', { sceneId: scene.sceneId });
    const path = speechAudioPath(scene.sceneId, audio.duration);
    await projectStore.downloadFile(projectId, path, audio.url);
    // Older takes of the scene go, so the clip sections never pick one of them. A folder that
    // cannot be listed stops the run naming it: the new take is kept and nothing is deleted.
    const listing = await projectStore.listProjectFiles(projectId, AUDIO_DIR);
    const stale = staleSpeechFiles(listing, scene.sceneId, path);
    if (stale.length) await projectStore.deleteProjectFiles(projectId, stale);
    generated += 1;
    run.onSaved?.(scene, path);
  }
  return { generated, stopped: false };
}
