import { extractChatResponse } from '../../lib/taskResult';
import { thrownText } from '../../lib/thrownText';
import { TaskServiceBase } from './base';
import { bodyText, isFields, lastPathComponent, messageOf } from './http';
import {
  generate_assets_handdraw,
  image_auto_generate,
  optimizeRef2vPrompt,
  resolveReferenceUrls,
  runChatOperation,
  runTaskOperation,
  submitVideoTaskResult,
  TASK_OPERATIONS,
  tts_get_local_preview_voice,
  uploadLocalFiles,
  type ChatOperationName,
  type ChatOptions,
  type ComfyI2vOptions,
  type ComfyS2vOptions,
  type DetectFacesOptions,
  type HanddrawOptions,
  type ImageAutoOptions,
  type ImageGenerateOptions,
  type KlingS2vOptions,
  type MatchFaceOptions,
  type OptimizePromptOptions,
  type S2vOptions,
  type ScriptSplitOptions,
  type SeedAudioOptions,
  type SmartEraseOptions,
  type TaskCallOptions,
  type TtsPreviewOptions,
  type TtsSingleVoiceOptions,
  type TtsTaskVoiceOptions,
  type VideoTaskOptions,
  type VideoTaskResult,
  type VoiceEntry,
  type WanVideoOptions,
} from './operations';
import type { TaskRecord } from './status';

// The task client with one named operation per kind of AI work. Screens call these and never
// build task requests themselves.

const chat = (service: TaskService, name: ChatOperationName, options: ChatOptions) => runChatOperation(service, name, options);
const chatRecord = (service: TaskService, name: ChatOperationName, options: ChatOptions) =>
  chat(service, name, options) as Promise<TaskRecord>;
const chatText = (service: TaskService, name: ChatOperationName, options: ChatOptions) => chat(service, name, options) as Promise<string>;

export type ReferenceChatOptions = Omit<ChatOptions, 'fallbackTaskCode' | 'emptyMessage'>;

export class TaskService extends TaskServiceBase {
  // ---- references ----

  resolveReferenceUrls(references: readonly unknown[] | null | undefined): Promise<string[]> {
    return resolveReferenceUrls(this, references);
  }

  uploadLocalFiles(paths: readonly unknown[] | null | undefined): Promise<string[]> {
    return uploadLocalFiles(this, paths);
  }

  // ---- language-model tasks ----

  extract_chat_response(record: unknown): string {
    return extractChatResponse(record);
  }

  submit_chat_text_task(options: ChatOptions) {
    return chatRecord(this, 'submit_chat_text_task', options);
  }
  submit_chat_text_result(options: ChatOptions) {
    return chatText(this, 'submit_chat_text_result', options);
  }
  submit_reference_chat_task(options: ReferenceChatOptions) {
    return chatText(this, 'submit_reference_chat_task', options);
  }
  scene_split_task(options: ChatOptions) {
    return chatRecord(this, 'scene_split_task', options);
  }
  scene_breakdown_import_task(options: ChatOptions) {
    return chatRecord(this, 'scene_breakdown_import_task', options);
  }
  translate_to_eng_task(options: ChatOptions) {
    return chatRecord(this, 'translate_to_eng_task', options);
  }
  batch_translate_role_desc_to_eng_task(options: ChatOptions) {
    return chatRecord(this, 'batch_translate_role_desc_to_eng_task', options);
  }
  submit_character_appearance_desc(options: ChatOptions) {
    return chatText(this, 'submit_character_appearance_desc', options);
  }
  submit_assets_desc(options: ChatOptions) {
    return chatText(this, 'submit_assets_desc', options);
  }
  submit_identify_character(options: ChatOptions) {
    return chatText(this, 'submit_identify_character', options);
  }
  design_wardrobe(options: ChatOptions) {
    return chatText(this, 'design_wardrobe', options);
  }
  submit_environment_desc(options: ChatOptions) {
    return chatRecord(this, 'submit_environment_desc', options);
  }
  submit_set_and_props_desc(options: ChatOptions) {
    return chatRecord(this, 'submit_set_and_props_desc', options);
  }
  submit_voice_match(options: ChatOptions) {
    return chatRecord(this, 'submit_voice_match', options);
  }
  generate_assets_characters(options: ChatOptions) {
    return chatText(this, 'generate_assets_characters', options);
  }
  generate_assets_sets(options: ChatOptions) {
    return chatText(this, 'generate_assets_sets', options);
  }
  generate_assets_props(options: ChatOptions) {
    return chatText(this, 'generate_assets_props', options);
  }
  add_character(options: ReferenceChatOptions) {
    return chatText(this, 'add_character', options);
  }
  add_set(options: ReferenceChatOptions) {
    return chatText(this, 'add_set', options);
  }
  add_prop(options: ReferenceChatOptions) {
    return chatText(this, 'add_prop', options);
  }
  generate_video_scene_grouping(options: ReferenceChatOptions) {
    return chatText(this, 'generate_video_scene_grouping', options);
  }
  optimize_ref2v_prompt(options: OptimizePromptOptions): Promise<string> {
    return optimizeRef2vPrompt(this, options);
  }

  // ---- speech ----

  script_split_task(options: ScriptSplitOptions): Promise<TaskRecord> {
    return runTaskOperation(this, TASK_OPERATIONS.script_split_task, options);
  }
  tts_health_check(options: TaskCallOptions): Promise<true> {
    return runTaskOperation(this, TASK_OPERATIONS.tts_health_check, options);
  }
  tts_get_available_voices(options: TaskCallOptions): Promise<unknown> {
    return runTaskOperation(this, TASK_OPERATIONS.tts_get_available_voices, options);
  }
  tts_preview_voice(options: TtsPreviewOptions): Promise<string> {
    return runTaskOperation(this, TASK_OPERATIONS.tts_preview_voice, options);
  }
  tts_get_local_preview_voice(voiceName: string, voices: readonly VoiceEntry[] | null | undefined): string {
    return tts_get_local_preview_voice(voiceName, voices);
  }
  tts_generate_single_voice(options: TtsSingleVoiceOptions): Promise<unknown> {
    return runTaskOperation(this, TASK_OPERATIONS.tts_generate_single_voice, options);
  }
  tts_generate_task_voice(options: TtsTaskVoiceOptions): Promise<TaskRecord> {
    return runTaskOperation(this, TASK_OPERATIONS.tts_generate_task_voice, options);
  }

  // ---- pictures ----

  nanobanana_image_generate(options: ImageGenerateOptions): Promise<string> {
    return runTaskOperation(this, TASK_OPERATIONS.nanobanana_image_generate, options);
  }
  runninghub_image_generate(options: ImageGenerateOptions): Promise<string> {
    return runTaskOperation(this, TASK_OPERATIONS.runninghub_image_generate, options);
  }
  image_auto_generate(options: ImageAutoOptions): Promise<string> {
    return image_auto_generate(this, options);
  }
  generate_assets_handdraw(options: HanddrawOptions): Promise<string> {
    return generate_assets_handdraw(this, options);
  }

  // ---- video, faces, audio ----

  submit_video_task_result(options: VideoTaskOptions): Promise<VideoTaskResult> {
    return submitVideoTaskResult(this, options);
  }
  async submit_video_task(options: VideoTaskOptions): Promise<string> {
    return (await submitVideoTaskResult(this, options)).videoUrl;
  }
  comfy_i2v_generate_video(options: ComfyI2vOptions): Promise<VideoTaskResult> {
    return runTaskOperation(this, TASK_OPERATIONS.comfy_i2v_generate_video, options);
  }
  wan_video_generate_video(options: WanVideoOptions): Promise<VideoTaskResult> {
    return runTaskOperation(this, TASK_OPERATIONS.wan_video_generate_video, options);
  }
  comfy_s2v_health_check(options: TaskCallOptions): Promise<boolean> {
    return runTaskOperation(this, TASK_OPERATIONS.comfy_s2v_health_check, options);
  }
  comfy_s2v_generate_video(options: ComfyS2vOptions): Promise<VideoTaskResult> {
    return runTaskOperation(this, TASK_OPERATIONS.comfy_s2v_generate_video, options);
  }
  s2v_generate_video(options: S2vOptions): Promise<VideoTaskResult> {
    return runTaskOperation(this, TASK_OPERATIONS.s2v_generate_video, options);
  }
  kling_s2v_generate_video(options: KlingS2vOptions): Promise<VideoTaskResult> {
    return runTaskOperation(this, TASK_OPERATIONS.kling_s2v_generate_video, options);
  }
  s2v_detect_faces(options: DetectFacesOptions): Promise<Record<string, unknown>> {
    return runTaskOperation(this, TASK_OPERATIONS.s2v_detect_faces, options);
  }
  s2v_match_face(options: MatchFaceOptions): Promise<unknown> {
    return runTaskOperation(this, TASK_OPERATIONS.s2v_match_face, options);
  }
  submit_seed_audio_task(options: SeedAudioOptions): Promise<string> {
    return runTaskOperation(this, TASK_OPERATIONS.submit_seed_audio_task, options);
  }
  smart_erase_video(options: SmartEraseOptions): Promise<string> {
    return runTaskOperation(this, TASK_OPERATIONS.smart_erase_video, options);
  }

  // ---- error reports ----

  // Sends a problem description with the program's log archive to the maker.
  async upload_error_log(description: string, zipPath: string, timeout = 60): Promise<true> {
    const detail = typeof description === 'string' ? description : '';
    if (!detail.trim()) throw new Error('错误描述不能为空');
    const path = typeof zipPath === 'string' ? zipPath.trim() : '';
    if (!path) throw new Error('日志文件路径不能为空');
    if (!path.toLowerCase().endsWith('.zip')) throw new Error('日志文件必须是ZIP格式');
    let bytes: Uint8Array;
    try {
      bytes = (await this.readLocalFileBytes(path)).bytes;
    } catch (error) {
      this.logWarning('[TaskService] error log read failed', { filePath: path, error: thrownText(error) });
      throw new Error(`读取日志文件失败: ${path}`);
    }
    const form = new FormData();
    form.append('detail', detail);
    form.append(
      'file',
      new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/zip' }),
      lastPathComponent(path) || 'error-log.zip',
    );
    const { response, body } = await this.postForm('/member/task/errorLog', form, timeout);
    if (!response.ok) throw new Error(`上传错误日志失败: ${path} (${response.status}) ${bodyText(body)}`.trim());
    const code = isFields(body) ? body.code : undefined;
    if (code === 200 || code === '200') return true;
    throw new Error(messageOf(body) || '上传失败，未知错误');
  }
}
