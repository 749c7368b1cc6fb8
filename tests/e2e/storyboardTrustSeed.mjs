// The project of tests/e2e/storyboard_trust.e2e.mjs: the storyboard section's test project
// (./storyboardSeed.mjs: two episodes whose shots name a few props and scenes that are no assets
// yet) with its prop list hand-edited and one comma lost, as a torn copy or a slip in an editor
// leaves it. The list's valid text is kept so the flow can put it back.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeStoryboardMedia, seedStoryboardProject } from './storyboardSeed.mjs';

export const PROP_LIST = 'assets/script/props.json';

/** The text with its first line-ending comma taken out: almost the file, no longer JSON. */
export const withoutOneComma = (text) => text.replace(/,\n/, '\n');

/** Writes the project and damages its prop list; answers the list's valid and damaged text. */
export function seedTrustProject(projectPath, scratch) {
  seedStoryboardProject(projectPath, makeStoryboardMedia(scratch));
  const path = join(projectPath, PROP_LIST);
  const valid = readFileSync(path, 'utf8');
  const damaged = withoutOneComma(valid);
  writeFileSync(path, damaged);
  return { valid, damaged };
}
