import { isJsonObject } from '../../../lib/aiJson';
import { regroupEpisodes, selectedVideoServiceValue } from '../../groups';
import {
  DEFAULT_VIDEO_PROFILE,
  findVideoClipModelOption,
  videoClipModelKey,
  type VideoClipModelOption,
  type VideoProfileId,
} from '../../workspace';

// Which video model option the section works with: the one the confirmation file remembers while
// it is still offered (a key stored under names of another interface language still finds its
// option by service, task code and mode), else the first. The remembered value is only set on its
// own while the file remembers none and no grouping is recorded, since stored groups were cut to
// the limits of the model they were made for; a remembered value is never replaced by a fallback,
// so a choice the options offer again later is found again.

export interface VideoModelChoice {
  option: VideoClipModelOption | null;
  /** The option's key ("service::task_code::mode::name"); "" without options. */
  key: string;
  profileId: VideoProfileId;
  /** The key to store in the confirmation file, when the file should learn it; else null. */
  keyToStore: string | null;
}

const hasEntries = (value: unknown) =>
  Array.isArray(value) ? regroupEpisodes(value).length > 0 : isJsonObject(value) && Object.keys(value).length > 0;

const pairRecordsGroups = (pair: unknown) => isJsonObject(pair) && (hasEntries(pair.parts) || hasEntries(pair.needs_regroup_parts));

/** Whether the confirmation file records any episode or any episode needing regrouping (at the top level or for a profile). */
export function confirmationRecordsGroups(file: unknown): boolean {
  if (!isJsonObject(file)) return false;
  if (pairRecordsGroups(file)) return true;
  return isJsonObject(file.profiles) && Object.values(file.profiles).some(pairRecordsGroups);
}

/** The profile of an option; the standard one without an option. */
export const profileOfOption = (option: VideoClipModelOption | null): VideoProfileId => option?.profile_id ?? DEFAULT_VIDEO_PROFILE;

/** The option to select for the confirmation file's remembered value, and whether to store it. */
export function chooseVideoModel(options: readonly VideoClipModelOption[], confirmation: unknown): VideoModelChoice {
  const stored = selectedVideoServiceValue(confirmation).trim();
  const option = findVideoClipModelOption(options, stored) ?? options[0] ?? null;
  const key = option ? videoClipModelKey(option) : '';
  const keyToStore = key && !stored && !confirmationRecordsGroups(confirmation) ? key : null;
  return { option, key, profileId: profileOfOption(option), keyToStore };
}
