// A part's file is found by its number, and a project may hold one part under two names: an
// older file numbered without the leading zero ("…_part2.json") beside the two-digit one the
// studio writes ("…_part02.json"). Every run that asks which file holds part N answers it from
// its listing by this one rule, so no two runs of a project read or write different files of one
// part; the names passed over are kept so the run can say which file it used.

/** The file a listing holds for one part, and the other names of that part it passed over. */
export interface ListedPartFile {
  part: number;
  /** As listed (a name or a path). */
  name: string;
  /** The part's other listed names, in name order; empty when the part has one file. */
  passedOver: string[];
}

const lastSegment = (name: string) => name.replace(/\\/g, '/').split('/').pop() ?? name;

/**
 * The file of each part in a listing, in part order. `partOf` numbers a listed name (null for a
 * name that is no part's file); `ownName` is the name the studio gives part N's file. A part
 * listed under several names takes its own name when that is listed, else the first in name order.
 */
export function partFilesOfListing(
  names: readonly string[],
  partOf: (name: string) => number | null,
  ownName: (part: number) => string,
): ListedPartFile[] {
  const byPart = new Map<number, string[]>();
  for (const name of new Set(names)) {
    const part = partOf(name);
    if (part === null) continue;
    byPart.set(part, [...(byPart.get(part) ?? []), name]);
  }
  return [...byPart.entries()]
    .sort(([a], [b]) => a - b)
    .map(([part, listed]) => {
      const sorted = [...listed].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
      const own = lastSegment(ownName(part));
      const name = sorted.find((candidate) => lastSegment(candidate) === own) ?? sorted[0];
      return { part, name, passedOver: sorted.filter((candidate) => candidate !== name) };
    });
}
