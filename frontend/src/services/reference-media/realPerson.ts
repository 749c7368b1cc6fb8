import { thrownText } from '../../lib/thrownText';

// The provider refuses plainly uploaded references that show a real person; registered assets
// pass. These patterns recognise that refusal in the error texts it comes back as, English or
// Chinese. A Chinese match must stay within one sentence.

const CLAUSE = '[^。；;\\r\\n]*?';

const REAL_PERSON_PATTERNS: readonly RegExp[] = [
  /input\s*(?:image|video)[\s\S]*?(?:contains?|includes?|detected)[\s\S]*?real\s*person/i,
  /real\s*person[\s\S]*?(?:input|reference)[\s\S]*?(?:image|video)/i,
  new RegExp(`(?:输入|参考)${CLAUSE}(?:图片|图像|视频)${CLAUSE}(?:包含|检测到|存在)${CLAUSE}(?:真人|真实人物|人脸)`),
  new RegExp(`(?:真人|真实人物|人脸)${CLAUSE}(?:输入|参考)${CLAUSE}(?:图片|图像|视频)`),
];

export function isRealPersonRejection(error: unknown): boolean {
  const text = typeof error === 'string' ? error : thrownText(error);
  return REAL_PERSON_PATTERNS.some((pattern) => pattern.test(text));
}
