import { BACKGROUND_MARKER } from './constants';

// Reading and removing the markers a script's text carries. A marker is written on a line of its
// own, so removing one also removes the line feed right after it.

/** CR LF and a lone CR become LF. */
export const normalizeLineEnds = (text: string) => text.replace(/\r\n?/g, '\n');

const SPLIT_MARKER = /---分割标记(\d+)---/g;
// "---900字分割---", "---900 words split---" (also "word", and any blanks around it).
const LENGTH_MARKER = /---\d+(?:字分割|\s+words?\s+split)---/gi;
const SPLIT_MARKER_LINE = /---分割标记\d+---\n?/g;
const LENGTH_MARKER_LINE = /---\d+(?:字分割|\s+words?\s+split)---\n?/gi;

export const hasLengthMarker = (text: string) => new RegExp(LENGTH_MARKER.source, 'i').test(text);
export const hasSplitMarker = (text: string) => new RegExp(SPLIT_MARKER.source).test(text);
export const hasBackgroundMarker = (text: string) => text.includes(BACKGROUND_MARKER);

export const removeLengthMarkers = (text: string) => text.replace(LENGTH_MARKER_LINE, '');
export const removeSplitMarkers = (text: string) => text.replace(SPLIT_MARKER_LINE, '');
/** Split and length markers; the background marker stays. */
export const removeAllMarkers = (text: string) => removeSplitMarkers(removeLengthMarkers(text));

/** The highest N of the split markers in the text, 0 when there is none. */
export function highestSplitMarker(text: string): number {
  let highest = 0;
  for (const match of text.matchAll(SPLIT_MARKER)) highest = Math.max(highest, Number(match[1]));
  return highest;
}

/** Just after the last split marker, 0 when there is none. */
export function endOfLastSplitMarker(text: string): number {
  let end = 0;
  for (const match of text.matchAll(SPLIT_MARKER)) end = (match.index ?? 0) + match[0].length;
  return end;
}

// Each length marker, in text order, becomes a split marker numbered 1, 2, 3 …; split markers
// already in the text stay as they are.
export function numberLengthMarkers(text: string): string {
  let k = 0;
  return text.replace(LENGTH_MARKER, () => `---分割标记${(k += 1)}---`);
}

export type MarkerKind = 'split' | 'length' | 'background';

export interface TextPiece {
  text: string;
  marker?: MarkerKind;
}

const ANY_MARKER = /(---分割标记\d+---)|(---\d+(?:字分割|\s+words?\s+split)---)|(---背景信息---)/gi;

// The text cut into plain runs and markers, for the editor's highlighting.
export function markerPieces(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let at = 0;
  for (const match of text.matchAll(ANY_MARKER)) {
    const index = match.index ?? 0;
    if (index > at) pieces.push({ text: text.slice(at, index) });
    pieces.push({ text: match[0], marker: match[1] ? 'split' : match[2] ? 'length' : 'background' });
    at = index + match[0].length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at) });
  return pieces;
}
