import { isJsonObject, type JsonObject } from '../../../lib/aiJson';

// The confirmation file's record of which episodes' groups stand and which must be made again.
// It holds the state of every episode twice over: at the top level (`parts`,
// `needs_regroup_parts`) and per video profile under `profiles`; readers take whichever applies,
// so an episode whose groups are gone has to leave every copy.

/** The episode numbers of a `needs_regroup_parts` value: positive whole numbers (texts too), distinct, sorted. */
export function regroupEpisodes(value: unknown): number[] {
  if (!Array.isArray(value)) return [];
  const numbers = value
    .map((item) => (typeof item === 'number' ? item : typeof item === 'string' && item.trim() !== '' ? Number(item) : NaN))
    .filter((n) => Number.isInteger(n) && n > 0);
  return [...new Set(numbers)].sort((a, b) => a - b);
}

/** Whether a `parts` value holds a state for the episode (keyed by its number as text, "01" too). */
function partKeys(parts: unknown, episode: number): string[] {
  if (!isJsonObject(parts)) return [];
  return Object.keys(parts).filter((key) => /^\s*\d+\s*$/.test(key) && Number(key) === episode);
}

/** One `{parts, needs_regroup_parts}` pair with the episode's state removed and the episode listed for regrouping. */
function invalidatePair(pair: JsonObject, episode: number, filesDeleted: boolean): JsonObject {
  const keys = partKeys(pair.parts, episode);
  const next: JsonObject = { ...pair };
  if (keys.length > 0) {
    const parts = { ...(pair.parts as JsonObject) };
    for (const key of keys) delete parts[key];
    next.parts = parts;
  }
  const listed = regroupEpisodes(pair.needs_regroup_parts);
  if (keys.length > 0 || filesDeleted || listed.includes(episode)) {
    next.needs_regroup_parts = regroupEpisodes([...listed, episode]);
  }
  return next;
}

/**
 * The confirmation file's value after an episode's groups were removed: at the top level and in
 * every profile entry the episode's state goes, and the episode joins `needs_regroup_parts` where
 * it had a state or when group files were deleted. Other keys stay as they were; a value that is
 * no object counts as `{}`.
 */
export function invalidateConfirmation(value: unknown, episode: number, filesDeleted: boolean): JsonObject {
  const next = invalidatePair(isJsonObject(value) ? value : {}, episode, filesDeleted);
  if (isJsonObject(next.profiles)) {
    next.profiles = Object.fromEntries(
      Object.entries(next.profiles).map(([profile, entry]) => [
        profile,
        isJsonObject(entry) ? invalidatePair(entry, episode, filesDeleted) : entry,
      ]),
    );
  }
  return next;
}
