import { utf8ToBase64 } from '../../../lib/base64';
import { interfaceText } from '../../../lib/interfaceLanguage';
import { taskResultData, taskResultField, taskResultUrl } from '../../../lib/taskResult';
import type { TaskServiceBase } from '../base';
import { heldAsRun } from '../cancellation';
import type { TaskRecord } from '../status';
import { GENERIC_FAILURE, parsedJsonOrText, requireSuccess, runTask, type TaskCallOptions, type TaskDefaults } from './common';
import { resolveOptionalReference, resolveReferenceUrls, resolveRequiredReference, uploadLocalFiles } from './references';
import { submitVideoTaskResult, type VideoTaskResult } from './video';

// The cloud operations other than chat: speech, pictures, video, faces, audio and subtitle
// removal. Each row fixes the task code, the polling, how the inputs are prepared (local files
// uploaded first), how the result is read and the texts of its failures.

type Inputs = Record<string, unknown>;

interface Prepared {
  inputs: Inputs;
  files?: string[] | null;
}

export interface TaskOperationRow<O, R> extends TaskDefaults {
  /** Builds the task's input parameters, uploading local files where the task needs them. */
  prepare(service: TaskServiceBase, options: O): Prepared | Promise<Prepared>;
  /** Reads the final record; the record itself when absent. */
  read?(record: TaskRecord, service: TaskServiceBase, options: O): R | Promise<R>;
  /** An unsuccessful task fails with its own error text, else this one. */
  failure?: string;
  /** A video task: its result is read as one, with this failure base. */
  videoErrorBase?: string;
}

const row = <O, R = TaskRecord>(definition: TaskOperationRow<O, R>) => definition;

// The whole operation counts as a run in progress of its project: uploads, task and result.
export function runTaskOperation<O extends TaskCallOptions, R>(
  service: TaskServiceBase,
  operation: TaskOperationRow<O, R>,
  options: O,
): Promise<R> {
  return heldAsRun(options.project_code, () => operationRun(service, operation, options));
}

async function operationRun<O extends TaskCallOptions, R>(
  service: TaskServiceBase,
  operation: TaskOperationRow<O, R>,
  options: O,
): Promise<R> {
  const { inputs, files } = await operation.prepare(service, options);
  if (operation.videoErrorBase !== undefined) {
    return (await submitVideoTaskResult(service, {
      ...options,
      task_code: operation.fixedTaskCode ? operation.taskCode : (options.task_code ?? operation.taskCode),
      poll_interval: options.poll_interval ?? operation.poll,
      sleep_after_submit: options.sleep_after_submit ?? operation.sleep,
      input_params: inputs,
      files: files ?? null,
      error_base: operation.videoErrorBase,
    })) as R;
  }
  const record = await runTask(service, operation, options, inputs, files ?? null);
  if (operation.failure !== undefined) requireSuccess(record, operation.failure);
  return operation.read ? operation.read(record, service, options) : (record as R);
}

// ---- options ----

type Num = number | null;

export interface ScriptSplitOptions extends TaskCallOptions {
  file_paths: readonly string[];
}

export interface TtsSynthesisOptions {
  language?: string;
  speed?: Num;
  temperature?: Num;
  top_p?: Num;
  top_k?: Num;
  repetition_penalty?: Num;
  length_penalty?: Num;
  num_beams?: Num;
  max_mel_tokens?: Num;
}

export interface TtsPreviewOptions extends TaskCallOptions {
  voice_name: string;
  character_name?: string;
  text: string;
  /** With a save path a file id is answered with its download address. */
  save_path?: string | null;
}

export interface TtsSingleVoiceOptions extends TaskCallOptions, TtsSynthesisOptions {
  voice_name: string;
  text: string;
}

export interface TtsTaskVoiceOptions extends TaskCallOptions, TtsSynthesisOptions {
  project_name: string;
  character_mapping_content: string;
  voice_library_content: string;
  scene_config_content: string;
  max_scenes?: Num;
}

export interface ImageGenerateOptions extends TaskCallOptions {
  prompt: string;
  negative_prompt?: string | null;
  aspect_ratio?: string | null;
  width?: Num;
  height?: Num;
  mode?: string | null;
  /** Reference pictures: local paths or addresses. */
  image_paths?: readonly string[] | null;
}

export interface ComfyI2vOptions extends TaskCallOptions {
  prompt: string;
  negative_prompt?: string | null;
  image_path: string;
  duration_seconds?: Num;
  width?: Num;
  height?: Num;
}

export interface WanVideoOptions extends ComfyI2vOptions {
  resolution?: string | null;
  aspect_ratio?: string | null;
}

export interface ComfyS2vOptions extends ComfyI2vOptions {
  audio_path: string;
  fps?: Num;
}

export interface S2vOptions extends TaskCallOptions {
  video_path?: string | null;
  audio_path?: string | null;
  image_path?: string | null;
  duration_seconds?: Num;
  width?: Num;
  height?: Num;
  fps?: Num;
}

export interface KlingS2vOptions extends S2vOptions {
  session_id?: string | null;
  face_id?: string | null;
}

export interface DetectFacesOptions extends TaskCallOptions {
  /** "kling_identify_face" detects in a video; anything else in the picture. */
  mode?: string | null;
  image_path?: string | null;
  video_path?: string | null;
  description?: string | null;
  min_confidence?: Num;
}

export interface MatchFaceOptions extends TaskCallOptions {
  description: string;
  image_paths: readonly string[];
}

export interface SeedAudioOptions extends TaskCallOptions {
  prompt: string;
  duration_seconds?: Num;
  image_paths?: readonly string[] | null;
  video_paths?: readonly string[] | null;
  audio_paths?: readonly string[] | null;
}

export interface SmartEraseOptions extends TaskCallOptions {
  video_path: string;
  duration_seconds?: Num;
}

// ---- readers ----

// The picture of an image task: the result data's own address names, else the record's.
export function imageUrlOf(record: TaskRecord): string {
  const data = taskResultData(record);
  for (const value of [data.imageUrl, data.resultUrl, data.url, record.resultUrl]) {
    if (typeof value === 'string' && value.trim()) return value.trim();
  }
  return '';
}

function required(text: string, missing: string): string {
  if (!text) throw new Error(missing);
  return text;
}

const ttsSynthesis = (options: TtsSynthesisOptions) => ({
  language: options.language ?? 'auto',
  speed: options.speed ?? 2.5,
  temperature: options.temperature ?? 1,
  topP: options.top_p ?? 0.8,
  topK: options.top_k ?? 30,
  repetitionPenalty: options.repetition_penalty ?? 10,
  lengthPenalty: options.length_penalty ?? 0,
  numBeams: options.num_beams ?? 3,
  maxMelTokens: options.max_mel_tokens ?? 600,
});

const nonEmpty = (list: string[]) => (list.length ? list : null);

// ---- the table ----

export const TASK_OPERATIONS = {
  script_split_task: row<ScriptSplitOptions>({
    taskCode: 'script_split',
    fixedTaskCode: true,
    poll: 2,
    sleep: 2,
    prepare: async (service, options) => ({
      inputs: { type: 'script_split' },
      files: await uploadLocalFiles(service, options.file_paths),
    }),
  }),

  tts_health_check: row<TaskCallOptions, true>({
    taskCode: 'tts_health_check',
    fixedTaskCode: true,
    poll: 2,
    sleep: 2,
    prepare: () => ({ inputs: { type: 'tts_health_check' } }),
    failure: 'TTS健康检查失败，未知错误',
    read: () => true,
  }),

  tts_get_available_voices: row<TaskCallOptions, unknown>({
    taskCode: 'tts_list_voice',
    fixedTaskCode: true,
    poll: 2,
    sleep: 2,
    prepare: () => ({ inputs: { type: 'tts_list_voice' } }),
    failure: GENERIC_FAILURE,
    read: (record) => parsedJsonOrText(required(taskResultField(record, ['result']), 'TTS获取音色列表任务成功但未返回音色数据')),
  }),

  tts_preview_voice: row<TtsPreviewOptions, string>({
    taskCode: 'tts_preview_voice',
    fixedTaskCode: true,
    poll: 2,
    sleep: 2,
    prepare: (_service, options) => ({
      inputs: {
        type: 'tts_preview_voice',
        voiceName: options.voice_name,
        characterName: options.character_name,
        text: options.text,
      },
    }),
    failure: 'TTS预览音色失败，未知错误',
    read: async (record, service, options) => {
      const result = required(taskResultField(record, ['result']), 'TTS预览音色任务成功但未返回文件ID');
      if (/^https?:\/\//i.test(result) || !options.save_path) return result;
      const url = await service.download_file_by_id(result, options.save_path);
      // Every attempt of the download failed (each logged): say so rather than an unknown error.
      if (typeof url !== 'string') throw new Error(interfaceText('音频下载失败', 'The audio download failed'));
      return url;
    },
  }),

  tts_generate_single_voice: row<TtsSingleVoiceOptions, unknown>({
    taskCode: 'tts_single_voice',
    fixedTaskCode: true,
    poll: 1,
    sleep: 0.5,
    prepare: (_service, options) => ({
      inputs: { type: 'tts_single_voice', voiceName: options.voice_name, text: options.text, ...ttsSynthesis(options) },
    }),
    failure: 'TTS生成失败，未知错误',
    read: (record) => record.resultData,
  }),

  tts_generate_task_voice: row<TtsTaskVoiceOptions>({
    taskCode: 'tts_task_voice',
    fixedTaskCode: true,
    poll: 1,
    sleep: 2,
    prepare: (_service, options) => ({
      inputs: {
        type: 'tts_task_voice',
        projectName: options.project_name,
        characterMappingContent: options.character_mapping_content,
        voiceLibraryContent: options.voice_library_content,
        sceneConfigContent: options.scene_config_content,
        maxScenes: options.max_scenes ?? 100,
        ...ttsSynthesis(options),
      },
    }),
  }),

  nanobanana_image_generate: row<ImageGenerateOptions, string>({
    taskCode: 'nanobanana_image',
    poll: 2,
    sleep: 2,
    prepare: async (service, options) => {
      const refs = await resolveReferenceUrls(service, options.image_paths);
      return {
        inputs: {
          type: 'nano_image',
          mode: options.mode?.trim() || (refs.length ? 'compose' : 'generate'),
          prompt: typeof options.prompt === 'string' ? options.prompt.trim() : options.prompt,
          negativePrompt: options.negative_prompt,
          aspectRatio: options.aspect_ratio || '16:9',
          width: options.width,
          height: options.height,
          imageUrls: refs.length ? refs : undefined,
        },
        files: nonEmpty(refs),
      };
    },
    failure: 'NanoBanana 远程生图失败',
    read: (record) => required(imageUrlOf(record), 'NanoBanana 远程生图成功但未返回图片URL'),
  }),

  runninghub_image_generate: row<ImageGenerateOptions, string>({
    taskCode: 'rh_image_generate',
    poll: 2,
    sleep: 2,
    prepare: async (service, options) => {
      const refs = await resolveReferenceUrls(service, options.image_paths);
      const defaultMode = refs.length === 0 ? 'generate' : refs.length === 1 ? 'edit' : 'compose';
      return {
        inputs: {
          type: 'runninghub_image',
          prompt: options.prompt,
          negativePrompt: options.negative_prompt,
          aspectRatio: options.aspect_ratio,
          width: options.width,
          height: options.height,
          imageUrls: refs.length ? refs : undefined,
          mode: options.mode?.trim() || defaultMode,
        },
        files: nonEmpty(refs),
      };
    },
    failure: 'RunningHub 图片生成失败',
    read: (record) => required(imageUrlOf(record), 'RunningHub 图片生成成功但未返回图片URL'),
  }),

  comfy_i2v_generate_video: row<ComfyI2vOptions, VideoTaskResult>({
    taskCode: 'comfyui_image_to_video',
    poll: 3,
    sleep: 30,
    videoErrorBase: 'ComfyUI I2V视频生成失败',
    prepare: async (service, options) => ({
      inputs: {
        type: 'comfyui_image_to_video',
        prompt: options.prompt,
        negativePrompt: options.negative_prompt,
        imageFile: await resolveRequiredReference(service, options.image_path),
        durationSeconds: options.duration_seconds,
        width: options.width,
        height: options.height,
      },
    }),
  }),

  wan_video_generate_video: row<WanVideoOptions, VideoTaskResult>({
    taskCode: null,
    poll: 3,
    sleep: 30,
    videoErrorBase: '万相视频生成失败',
    prepare: async (service, options) => ({
      inputs: {
        type: 'bailian_video',
        prompt: options.prompt,
        resolution: options.resolution,
        aspectRatio: options.aspect_ratio,
        negativePrompt: options.negative_prompt,
        imageFile: await resolveRequiredReference(service, options.image_path),
        durationSeconds: options.duration_seconds,
        width: options.width,
        height: options.height,
      },
    }),
  }),

  comfy_s2v_health_check: row<TaskCallOptions, boolean>({
    taskCode: 'comfyui_speech_to_video_health_check',
    fixedTaskCode: true,
    poll: 2,
    sleep: 2,
    prepare: () => ({ inputs: { type: 'comfyui_speech_to_video_health_check' } }),
    failure: 'ComfyUI S2V健康检查失败，未知错误',
    read: (record) => Boolean(taskResultData(record).result),
  }),

  comfy_s2v_generate_video: row<ComfyS2vOptions, VideoTaskResult>({
    taskCode: 'comfyui_speech_to_video',
    fixedTaskCode: true,
    poll: 3,
    sleep: 30,
    videoErrorBase: 'ComfyUI S2V视频生成失败',
    prepare: async (service, options) => ({
      inputs: {
        type: 'comfyui_speech_to_video',
        prompt: options.prompt,
        negativePrompt: options.negative_prompt,
        imageFile: await resolveRequiredReference(service, options.image_path),
        audioFile: await resolveRequiredReference(service, options.audio_path),
        durationSeconds: options.duration_seconds,
        width: options.width,
        height: options.height,
        fps: options.fps,
      },
    }),
  }),

  s2v_generate_video: row<S2vOptions, VideoTaskResult>({
    taskCode: 's2v_generate',
    fixedTaskCode: true,
    poll: 3,
    sleep: 30,
    videoErrorBase: 'S2V视频生成失败',
    prepare: async (service, options) => ({
      inputs: {
        type: 'common_speech_to_video',
        videoFile: await resolveOptionalReference(service, options.video_path),
        audioFile: await resolveOptionalReference(service, options.audio_path),
        imageFile: await resolveOptionalReference(service, options.image_path),
        durationSeconds: options.duration_seconds,
        width: options.width,
        height: options.height,
        fps: options.fps,
      },
    }),
  }),

  kling_s2v_generate_video: row<KlingS2vOptions, VideoTaskResult>({
    taskCode: 's2v_kling_identify_face_video',
    fixedTaskCode: true,
    poll: 3,
    sleep: 30,
    videoErrorBase: '可灵视频生成失败',
    prepare: async (service, options) => ({
      inputs: {
        type: 'kling_identify_face_video',
        videoFile: await resolveOptionalReference(service, options.video_path),
        audioFile: await resolveOptionalReference(service, options.audio_path),
        imageFile: await resolveOptionalReference(service, options.image_path),
        durationSeconds: options.duration_seconds,
        width: options.width,
        height: options.height,
        fps: options.fps,
        sessionId: options.session_id,
        faceId: options.face_id,
      },
    }),
  }),

  s2v_detect_faces: row<DetectFacesOptions, Record<string, unknown>>({
    taskCode: 's2v_face_rec_and_match',
    poll: 2,
    sleep: 2,
    prepare: async (service, options) => {
      if (options.mode?.trim() === 'kling_identify_face') {
        // The picture is uploaded as well, so the cloud keeps it beside the video's faces.
        await resolveOptionalReference(service, options.image_path);
        return {
          inputs: {
            type: 'kling_identify_face',
            videoUrl: await resolveOptionalReference(service, options.video_path),
            description: options.description,
          },
        };
      }
      return {
        inputs: {
          type: 'face_detect',
          imageFile: await resolveRequiredReference(service, options.image_path),
          description: options.description,
          minConfidence: options.min_confidence ?? 0.5,
        },
      };
    },
    failure: 'S2V人脸检测失败，未知错误',
    read: (record) => taskResultData(record),
  }),

  s2v_match_face: row<MatchFaceOptions, unknown>({
    taskCode: 's2v_match_face',
    poll: 2,
    sleep: 2,
    prepare: async (service, options) => ({
      inputs: {
        type: 'chat',
        userMessage: utf8ToBase64(`人物描述信息为：${options.description ?? ''}`),
        imageUrls: await resolveReferenceUrls(service, options.image_paths),
      },
    }),
    failure: 'S2V人脸匹配失败，未知错误',
    read: (record) => parsedJsonOrText(required(taskResultField(record, ['content']), 'S2V人脸匹配任务成功但未返回匹配结果')),
  }),

  submit_seed_audio_task: row<SeedAudioOptions, string>({
    taskCode: null,
    poll: 3,
    sleep: 2,
    prepare: async (service, options) => {
      const prompt = typeof options.prompt === 'string' ? options.prompt.trim() : '';
      if (!prompt) throw new Error('音频生成提示词不能为空');
      const [imageUrls, videoUrls, audioUrls] = await Promise.all([
        resolveReferenceUrls(service, options.image_paths),
        resolveReferenceUrls(service, options.video_paths),
        resolveReferenceUrls(service, options.audio_paths),
      ]);
      return { inputs: { prompt, durationSeconds: options.duration_seconds, imageUrls, videoUrls, audioUrls } };
    },
    failure: 'Seed Audio 音频生成失败',
    read: (record) => required(taskResultUrl(record, 'audioUrl'), 'Seed Audio 音频生成成功但未返回音频URL'),
  }),

  smart_erase_video: row<SmartEraseOptions, string>({
    taskCode: 'ai_smart_erase',
    poll: 3,
    sleep: 2,
    prepare: async (service, options) => {
      const path = typeof options.video_path === 'string' ? options.video_path.trim() : '';
      if (!path) throw new Error('视频文件路径不能为空');
      const seconds = Number(options.duration_seconds);
      return {
        inputs: {
          type: 'tencentcloud_mps_smart_erase',
          url: await resolveRequiredReference(service, path),
          durationSeconds: Math.max(1, Number.isFinite(seconds) ? seconds : 0),
        },
      };
    },
    failure: '智能擦除失败，未知错误',
    read: (record) => required(taskResultUrl(record, 'videoUrl'), '智能擦除任务成功但未返回视频URL'),
  }),
};

export type TaskOperationName = keyof typeof TASK_OPERATIONS;
