// The preview address of a voice from a voice list the caller already holds (the studio's voice
// library); no task runs.

export type VoiceEntry = Record<string, unknown>;

const NAME_KEYS = ['name', 'voiceName', 'voice_name'] as const;

export function tts_get_local_preview_voice(voiceName: string, voices: readonly VoiceEntry[] | null | undefined): string {
  const name = typeof voiceName === 'string' ? voiceName.trim() : '';
  if (!name) throw new Error('音色名称不能为空');
  const voice = (voices ?? []).find((entry) => NAME_KEYS.some((key) => typeof entry?.[key] === 'string' && entry[key].trim() === name));
  const preview = typeof voice?.preview_url === 'string' ? voice.preview_url.trim() : '';
  if (!preview) throw new Error(`音色 ${name} 没有配置 preview_url`);
  return preview;
}
