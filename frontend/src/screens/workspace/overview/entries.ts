// What the overview page of a pipeline section says about it: the stage it holds in the pipeline
// and, for each of its three steps, a title and the things that step takes, does or leaves. The
// texts live under `projects.workspace.overview.entries.<entry>.<step>`; this table names the
// entry of each section and the order of the items.

export const OVERVIEW_STEPS = ['input', 'process', 'result'] as const;
export type OverviewStep = (typeof OVERVIEW_STEPS)[number];

export interface OverviewEntry {
  /** Key of the entry's texts. */
  key: string;
  /** Two digits, or "--" for a section outside the pipeline's order. */
  stage: string;
  /** The keys of each step's items, in the order they are shown. */
  items: Readonly<Record<OverviewStep, readonly string[]>>;
}

const entry = (key: string, stage: string, input: string[], process: string[], result: string[]): OverviewEntry => ({
  key,
  stage,
  items: { input, process, result },
});

const BY_SECTION = new Map<string, OverviewEntry>([
  [
    'premium-pipeline-script',
    entry(
      'script',
      '01',
      ['storyText', 'chapterStructure', 'characterNames', 'languageType'],
      ['importLocal', 'splitChapters', 'checkNames', 'saveSource'],
      ['originalScript', 'structuredChapters', 'characterList'],
    ),
  ],
  [
    'premium-pipeline-assets',
    entry(
      'assets',
      '02',
      ['characters', 'scenes', 'props', 'outfits', 'voiceNeeds'],
      ['batchDescriptions', 'referenceImages', 'regenerateOne', 'mergeCharacters'],
      ['characterAssets', 'sceneAssets', 'propAssets', 'outfitMaterial'],
    ),
  ],
  [
    'premium-pipeline-storyboard',
    entry(
      'storyboard',
      '03',
      ['scriptParts', 'characterAssets', 'sceneAssets', 'shotRules'],
      ['shotRecords', 'shotImages', 'filterByPart', 'reviewMissing'],
      ['storyboardJson', 'shotReferences', 'partStatistics'],
    ),
  ],
  [
    'premium-pipeline-video-clips',
    entry(
      'videoClips',
      '04',
      ['shotRecords', 'shotReferences', 'directorNotes', 'characterVoices'],
      ['groupPrompts', 'submitTasks', 'pollProgress', 'playGroups'],
      ['shotVideos', 'groupVideos', 'clipIndex'],
    ),
  ],
  [
    'premium-pipeline-supplement',
    entry(
      'supplement',
      '05',
      ['missingGroups', 'shotDescriptions', 'referenceAssets', 'targetDuration'],
      ['createGroups', 'generateShots', 'replaceFailed', 'writeBack'],
      ['extraClips', 'groupMapping', 'replacementLog'],
    ),
  ],
  [
    'premium-pipeline-free-video',
    entry(
      'freeVideo',
      '06',
      ['videoPrompt', 'referenceImages', 'firstLastFrames', 'aspectRatio'],
      ['chooseModel', 'uploadReferences', 'submitTasks', 'saveMaterial'],
      ['freeVideos', 'referenceMaterial', 'taskRecords'],
    ),
  ],
  [
    'premium-pipeline-video-merge',
    entry(
      'videoMerge',
      '07',
      ['groupVideos', 'supplementClips', 'freeMaterial', 'orderRules'],
      ['scanClips', 'reorderClips', 'compose', 'exportDraft'],
      ['fullVideo', 'compositionList', 'exportRecords'],
    ),
  ],
  [
    'premium-pipeline-cover',
    entry(
      'cover',
      '08',
      ['projectStyle', 'leadAssets', 'keyFrames', 'titleDirection'],
      ['coverPrompts', 'submitImageTasks', 'pickCovers', 'saveKeyVisual'],
      ['coverImage', 'promptVersions', 'releaseMaterial'],
    ),
  ],
]);

export const OTHER_SECTION_ENTRY: OverviewEntry = entry(
  'other',
  '--',
  ['projectContext', 'moduleParameters', 'localMaterial'],
  ['readProject', 'runTasks', 'syncResults'],
  ['generatedResults', 'taskRecords', 'localFiles'],
);

/** Every entry of the table, the one for any other section last. */
export const OVERVIEW_ENTRIES: readonly OverviewEntry[] = [...BY_SECTION.values(), OTHER_SECTION_ENTRY];

export function overviewEntryOf(sectionId: string): OverviewEntry {
  return BY_SECTION.get(sectionId) ?? OTHER_SECTION_ENTRY;
}

const ROOT = 'projects.workspace.overview.entries';

export const overviewTitleKey = (entry: OverviewEntry, step: OverviewStep) => `${ROOT}.${entry.key}.${step}.title`;

export const overviewItemKey = (entry: OverviewEntry, step: OverviewStep, item: string) => `${ROOT}.${entry.key}.${step}.items.${item}`;
