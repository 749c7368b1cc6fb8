// Shot ids of storyboards ("EP03_SC07": episode 3, shot 7) as the studio writes them, and the
// reading of the looser forms models and users produce. Ids end up in file names of clips and
// pictures, so only a whole "EP<digits>_SC<digits>" text counts as an id of that form: "EP01_SC01a"
// or "EP01_SC01/x" are read by their first digit run like any other free text.

const FULL_ID = /^EP(\d+)_SC(\d+)$/i;

const pad2 = (n: number) => String(n).padStart(2, '0');

const text = (value: unknown) => (typeof value === 'string' || typeof value === 'number' ? String(value).trim() : '');

/** "EP" and the episode in two digits. */
export const episodeTag = (episode: number) => `EP${pad2(episode)}`;

/** The id of shot `shot` of `episode`, both in two digits at least. */
export const makeShotId = (episode: number, shot: number) => `EP${pad2(episode)}_SC${pad2(shot)}`;

/** Episode and shot of a text that is wholly an id ("ep1_sc2" included), else null. */
export function parseShotId(value: unknown): { episode: number; shot: number } | null {
  const match = FULL_ID.exec(text(value));
  return match ? { episode: Number(match[1]), shot: Number(match[2]) } : null;
}

const firstNumber = (value: string) => {
  const digits = /\d+/.exec(value);
  return digits ? Number(digits[0]) : 1;
};

/**
 * The id of a shot read from a storyboard of `episode`: an id of the full form is kept (upper-cased);
 * anything else becomes shot <first digit run> of the episode, shot 1 when it has no digits.
 */
export function normaliseShotId(value: unknown, episode: number): string {
  const raw = text(value);
  if (FULL_ID.test(raw)) return raw.toUpperCase();
  return makeShotId(episode, firstNumber(raw));
}

/**
 * A wardrobe range end of `episode`: an id of the full form is re-padded; else an "SC<digits>"
 * anywhere in the text gives the shot, else the first digit run, else shot 1.
 */
export function normaliseWardrobeEnd(value: unknown, episode: number): string {
  const raw = text(value);
  const full = parseShotId(raw);
  if (full) return makeShotId(full.episode, full.shot);
  const sc = /SC(\d+)/i.exec(raw);
  return makeShotId(episode, sc ? Number(sc[1]) : firstNumber(raw));
}

/** Orders ids by episode, then shot; ids not of the full form come last, by text. */
export function compareShotIdsByNumber(a: string, b: string): number {
  const pa = parseShotId(a);
  const pb = parseShotId(b);
  if (pa && pb) return pa.episode - pb.episode || pa.shot - pb.shot || (a < b ? -1 : a > b ? 1 : 0);
  if (pa) return -1;
  if (pb) return 1;
  return a < b ? -1 : a > b ? 1 : 0;
}
