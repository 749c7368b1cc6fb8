// The catalogue of named cloud operations, as data and as the functions that run its rows.
export { CHAT_OPERATIONS, runChatOperation, type ChatOperationName, type ChatOperationRow, type ChatOptions } from './chat';
export { cleanModelOutputText } from './cleanModelOutput';
export {
  imageUrlOf,
  runTaskOperation,
  TASK_OPERATIONS,
  type ComfyI2vOptions,
  type ComfyS2vOptions,
  type DetectFacesOptions,
  type ImageGenerateOptions,
  type KlingS2vOptions,
  type MatchFaceOptions,
  type S2vOptions,
  type ScriptSplitOptions,
  type SeedAudioOptions,
  type SmartEraseOptions,
  type TaskOperationName,
  type TaskOperationRow,
  type TtsPreviewOptions,
  type TtsSingleVoiceOptions,
  type TtsSynthesisOptions,
  type TtsTaskVoiceOptions,
  type WanVideoOptions,
} from './catalogue';
export { GENERIC_FAILURE, requireSuccess, type TaskCallOptions, type TaskDefaults } from './common';
export { generate_assets_handdraw, HANDDRAW_PROMPT, image_auto_generate, type HanddrawOptions, type ImageAutoOptions } from './images';
export { buildRef2vOptimizePrompt, optimizeRef2vPrompt, type OptimizePromptOptions } from './optimizer';
export { resolveOptionalReference, resolveReferenceUrls, resolveRequiredReference, uploadLocalFiles } from './references';
export { DEFAULT_VIDEO_ERROR, submitVideoTaskResult, VIDEO_TASK, type VideoTaskOptions, type VideoTaskResult } from './video';
export { tts_get_local_preview_voice, type VoiceEntry } from './voices';
