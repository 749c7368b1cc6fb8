// Typed wrappers over the native commands of settings, the desktop, the account, billing,
// configuration, styles and media, and the front-end log.
export { settingsApi, type AppSettings } from './settings';
export {
  authApi,
  memberApi,
  payApi,
  subscriptionApi,
  type AuthState,
  type CloudData,
  type EmailRegistration,
  type LoginResult,
  type PasswordLogin,
  type PhoneLogin,
  type PhoneRegistration,
  type SubscriptionOrderPayload,
  type TransactionFilter,
  type VoicePayload,
  type WechatOrder,
} from './account';
export {
  clientConfigApi,
  styleApi,
  type ConfigGetOptions,
  type DeleteCustomStyle,
  type SaveCustomStyle,
  type SelectStyleOptions,
} from './cloudConfig';
export {
  mediaApi,
  sumReferenceVideoDuration,
  type ConcatPreprocessOptions,
  type Duration,
  type PadAudioOptions,
  type SegmentOptions,
  type SrtEntries,
  type SubtitleOptions,
  type ToolPaths,
  type VideoDimensions,
  type VideoLabelOptions,
  type VideoMetadata,
} from './media';
export { frontendLog, logMessage, MAX_PAYLOAD_CHARS, type LogLevel } from './log';
export { announcementApi, type AnnouncementListArgs } from './notifications';
