import type { TextLanguage } from '../../assets';

// The fixed phrases of a group video prompt. They live here as constants rather than in the text
// tables because the prompt code must recognise every one of them in both languages at once (a
// stored prompt written under the other interface language, or with an older wording, is brought
// to the current one). Texts that are only written, never read back, stay in `groups.prompt`.

/** One phrase in its two forms. */
export interface PromptPhrase {
  zh: string;
  en: string;
}

/** The form of a phrase in `language` (Chinese for anything but English). */
export const phraseIn = (phrase: PromptPhrase, language: TextLanguage) => (language === 'en' ? phrase.en : phrase.zh);

export const NO_SUBTITLES: PromptPhrase = {
  zh: '不要字幕，不要背景音乐',
  en: 'No subtitles and no background music',
};

export const STYLE_PREFIX: PromptPhrase = { zh: '画面风格：', en: 'Visual style: ' };

export const VOICE_RULE: PromptPhrase = {
  zh: '人物说话音色与参考音频视频完全一致，但台词严格以分镜中的为准，不要重复参考音频视频中的台词。',
  en:
    'Character speaking voices must exactly match the reference audio/video, but the dialogue must strictly follow ' +
    'the storyboard and must not repeat dialogue from the reference audio/video.',
};

/** The voice rule of older prompts; it gives way to the current one. */
export const OLDER_VOICE_RULE = '人物说话音色与参考音频视频完全一致。';

/** Name and subtype of the previous clip's last frame when it goes along as a reference. */
export const TAIL_FRAME_NAME = '上一个视频的尾帧';

/** The markers a reference information line carries; the first two are Chinese, the older one first. */
export const REFERENCE_LINE_MARKERS = ['参考图说明：', '参考信息说明：', 'Reference info:'] as const;

/** The marker a reference line is written with. */
export const REFERENCE_LINE_PREFIX: PromptPhrase = { zh: '参考信息说明：', en: 'Reference info: ' };

/** The separator between the items of a reference line. */
export const REFERENCE_ITEM_SEPARATOR: PromptPhrase = { zh: '；', en: '; ' };

/** The separator between the no-subtitles phrase and the voice rule. */
export const VOICE_SEPARATOR: PromptPhrase = { zh: '，', en: ', ' };

// ---- the requirements paragraph ---------------------------------------------------------------
// It reads as an opening part (ending "请你灵活理解。" in Chinese), the last-second sentences, the
// twin-character sentence and the closing sentences. Older prompts held "要求：" + the opening part,
// alone or followed by the last-second sentences; those forms are recognised and replaced.

/** The opening part of the requirements paragraph. */
export const REQUIREMENTS_OPENING: PromptPhrase = {
  zh:
    '画面透视与人物比例要正确，根据剧情补充音效和台词，场景与道具的大小、朝向按需调整，人物形象前后完全一致；' +
    '内心独白只出现声音，嘴巴不动。场景参考图是同一场景的多个角度，请你灵活理解。',
  en:
    'Keep perspective and proportions correct, add sound effects and dialogue as the story needs, adjust the scale and ' +
    'direction of scenes and props as needed, and keep every character fully consistent; inner monologue is heard but ' +
    'not spoken, with the mouth still. Scene references show one scene from several angles; interpret them flexibly.',
};

/** The sentences that keep dialogue out of the last second. */
export const REQUIREMENTS_LAST_SECOND: PromptPhrase = {
  zh: '台词不要在最后一秒内结束，最后一句台词后至少留0.5秒。',
  en: 'Dialogue must not end in the last second; leave at least 0.5 seconds after the last line.',
};

/** The twin-character sentence; never written twice in a row. */
export const TWIN_SENTENCE: PromptPhrase = {
  zh: '视频全程禁止出现外形、着装、配饰完全一致的人物，禁止生成同款分身、双胞胎效果，同一画面中仅保留单个对应人物，不出现人物重复复刻。',
  en:
    'Throughout the video, never show characters with identical looks, clothing and accessories, never generate clones ' +
    'or twin effects, keep one instance of each character per frame, and never duplicate a character.',
};

const REQUIREMENTS_CLOSING: PromptPhrase = {
  zh: '群演不要共用同一张脸。背对镜头的手机、电脑等设备屏幕背面不显示任何内容。',
  en: 'Crowd extras must not share one face. Devices whose screens face away from the camera show nothing on their backs.',
};

const SENTENCE_JOIN: PromptPhrase = { zh: '', en: ' ' };

const joinParts = (parts: readonly PromptPhrase[]): PromptPhrase => ({
  zh: parts.map((part) => part.zh).join(SENTENCE_JOIN.zh),
  en: parts.map((part) => part.en).join(SENTENCE_JOIN.en),
});

/** The requirements paragraph of the current prompts. */
export const REQUIREMENTS: PromptPhrase = joinParts([REQUIREMENTS_OPENING, REQUIREMENTS_LAST_SECOND, TWIN_SENTENCE, REQUIREMENTS_CLOSING]);

/** The lead-in of the older requirements forms. */
export const OLDER_REQUIREMENTS_LEAD: PromptPhrase = { zh: '要求：', en: 'Requirements: ' };

/** The older requirements forms without their lead-in, the longer first. */
export const OLDER_REQUIREMENTS_BODIES: readonly PromptPhrase[] = [
  joinParts([REQUIREMENTS_OPENING, REQUIREMENTS_LAST_SECOND]),
  REQUIREMENTS_OPENING,
];
