import { trimName } from '../../../lib/names';
import { assetText, type TextLanguage } from '../model/texts';
import { checkWardrobeRange, type EpisodeShotContext, type ExistingWardrobeOption, type WardrobeDraft } from '../model/wardrobe';

// The add-wardrobe dialog's own rules, apart from its state: how the two shot selects move each
// other, which check stops an AI design or a save first, and which status line the reuse method
// shows.

/** The select value of the placeholder entry: choosing it clears the range. */
export const NO_SHOT = '__no_shot__';

export interface ShotRange {
  fromSc: string;
  toSc: string;
}

const CLEARED: ShotRange = { fromSc: '', toSc: '' };

/** A new start; an end before it moves to the start. */
export function chooseStartShot(range: ShotRange, shotIds: readonly string[], id: string): ShotRange {
  if (!id || id === NO_SHOT) return CLEARED;
  const end = shotIds.indexOf(range.toSc);
  const toSc = range.toSc && end >= 0 && end < shotIds.indexOf(id) ? id : range.toSc;
  return { fromSc: id, toSc };
}

/** A new end; without a start the start becomes the end too. */
export function chooseEndShot(range: ShotRange, _shotIds: readonly string[], id: string): ShotRange {
  if (!id || id === NO_SHOT) return CLEARED;
  return { fromSc: range.fromSc || id, toSc: id };
}

export const hasFullRange = (draft: Pick<WardrobeDraft, 'fromSc' | 'toSc'>) => Boolean(trimName(draft.fromSc) && trimName(draft.toSc));

const text = (language: TextLanguage, key: string) => assetText(language, `wardrobe.error.${key}`);

function rangeProblem(episode: EpisodeShotContext, draft: WardrobeDraft, language: TextLanguage): string | null {
  try {
    checkWardrobeRange(episode, draft.fromSc, draft.toSc, language);
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

/** What stops an AI design before anything is read or sent, in the order the user is told. */
export function designProblem(draft: WardrobeDraft, episode: EpisodeShotContext | null | undefined, language: TextLanguage): string | null {
  if (!trimName(draft.name)) return text(language, 'nameFirst');
  if (!episode) return text(language, 'episode');
  if (!hasFullRange(draft)) return text(language, 'range');
  return rangeProblem(episode, draft, language);
}

/** What stops a save before the wardrobe file is touched. */
export function saveProblem(
  draft: WardrobeDraft,
  episode: EpisodeShotContext | null | undefined,
  method: 'ai' | 'existing',
  chosen: ExistingWardrobeOption | null | undefined,
  language: TextLanguage,
): string | null {
  if (!trimName(draft.name)) return text(language, 'name');
  if (!episode) return text(language, 'episode');
  if (!hasFullRange(draft)) return text(language, 'range');
  if (method === 'existing' && !chosen?.thumbnailPath) return text(language, 'chooseExisting');
  return rangeProblem(episode, draft, language);
}

/**
 * The reuse method's status line: a chosen wardrobe, a hint over the options, no options, or a
 * name still missing; none while a named character waits for its range (the range notice
 * stands there instead).
 */
export type ExistingStatus = 'chosen' | 'hint' | 'none' | 'noName';

export function existingStatus(name: string, hasRange: boolean, optionCount: number, chosen: boolean): ExistingStatus | null {
  if (!trimName(name)) return 'noName';
  if (!hasRange) return null;
  if (chosen) return 'chosen';
  return optionCount > 0 ? 'hint' : 'none';
}
