import type { SectionComponentKey, WorkspaceSection } from '../model/sections';

// Which screen renders a workspace section: one table over the section's screen kind
// (`componentKey`) and its id. The screens themselves are filled in by their own modules
// (see sectionScreens.tsx); the table only names them, with the variant or mode each one runs in
// and the update stamps it is given.

/** The two update stamps a screen may be given, bumped when another screen rewrites the files. */
export type ArtifactStampName = 'storyboard' | 'video-groups';

export type StoryboardFlowVariant = 'premium-pipeline' | 'reference-image-new';
export type LegacyFlowVariant = 'reference-image-new' | 'legacy';

export type SectionScreenDescriptor =
  | { kind: 'free-video'; projectAssetButtons: boolean }
  | { kind: 'free-image' }
  | { kind: 'cover' }
  | { kind: 'redraw-video-import' }
  | { kind: 'script-import' }
  | { kind: 'assets' }
  | { kind: 'storyboard'; flowVariant: StoryboardFlowVariant }
  | { kind: 'storyboard-group-videos' }
  | { kind: 'supplementary-shots' }
  | { kind: 'episode-composition'; sourceMode?: 'flat-scenes' }
  | { kind: 'section-overview' }
  | { kind: 'storyboard-scripts' }
  | { kind: 'character-wardrobe' }
  | { kind: 'scene-props' }
  | { kind: 'reference-image-shots'; assetMode: LegacyFlowVariant }
  | { kind: 'character-voices' }
  | { kind: 'speech-generation' }
  | { kind: 'narration-video-clips'; flowVariant: LegacyFlowVariant }
  | { kind: 'lip-sync' }
  | { kind: 'migration-placeholder' }
  | { kind: 'module-placeholder' };

export type SectionScreenKind = SectionScreenDescriptor['kind'];

/** The kinds that stand in for a screen not written yet: the shell draws them itself. */
export const PLACEHOLDER_KINDS: ReadonlySet<SectionScreenKind> = new Set(['migration-placeholder', 'module-placeholder']);

// The stamps each screen is given; every other screen is given none.
export const SCREEN_STAMPS: Partial<Record<SectionScreenKind, readonly ArtifactStampName[]>> = {
  assets: ['storyboard'],
  'storyboard-group-videos': ['storyboard', 'video-groups'],
};

const byIds = (ids: readonly string[], screen: (id: string) => SectionScreenDescriptor) => ids.map((id) => [id, screen] as const);

const legacyOr = (id: string, newId: string): LegacyFlowVariant => (id === newId ? 'reference-image-new' : 'legacy');

// premium-pipeline-tab: the premium pipeline family, told apart by section id.
const PIPELINE_SCREENS = new Map<string, (id: string) => SectionScreenDescriptor>([
  ...byIds(['premium-pipeline-assets', 'reference-image-new-assets'], () => ({ kind: 'assets' })),
  ...byIds(['premium-pipeline-storyboard', 'reference-image-new-storyboard'], (id) => ({
    kind: 'storyboard',
    flowVariant: id === 'reference-image-new-storyboard' ? 'reference-image-new' : 'premium-pipeline',
  })),
  ...byIds(['premium-pipeline-video-clips'], () => ({ kind: 'storyboard-group-videos' })),
  ...byIds(['premium-pipeline-supplement'], () => ({ kind: 'supplementary-shots' })),
  ...byIds(['premium-pipeline-free-video'], () => ({ kind: 'free-video', projectAssetButtons: true })),
  ...byIds(['premium-pipeline-free-image'], () => ({ kind: 'free-image' })),
  ...byIds(['premium-pipeline-video-merge'], () => ({ kind: 'episode-composition' })),
  ...byIds(['premium-pipeline-cover', 'reference-image-cover', 'reference-image-new-cover', 'text-image-cover'], () => ({ kind: 'cover' })),
]);

// reference-to-image-tab: the reference-image family, told apart by section id.
const REFERENCE_SCREENS = new Map<string, (id: string) => SectionScreenDescriptor>([
  ...byIds(['reference-image-scene-script', 'text-image-scene-script'], () => ({ kind: 'storyboard-scripts' })),
  ...byIds(['reference-image-character', 'text-image-character'], () => ({ kind: 'character-wardrobe' })),
  ...byIds(['reference-image-scene-props'], () => ({ kind: 'scene-props' })),
  ...byIds(['reference-image-storyboard-image', 'reference-image-new-storyboard-image', 'text-image'], (id) => ({
    kind: 'reference-image-shots',
    assetMode: legacyOr(id, 'reference-image-new-storyboard-image'),
  })),
  ...byIds(['reference-image-voice', 'reference-image-new-voice', 'text-image-voice'], () => ({ kind: 'character-voices' })),
  ...byIds(['reference-image-tts', 'reference-image-new-tts', 'text-image-tts'], () => ({ kind: 'speech-generation' })),
  ...byIds(['reference-image-video-clips', 'reference-image-new-video-clips', 'text-image-video-clips'], (id) => ({
    kind: 'narration-video-clips',
    flowVariant: legacyOr(id, 'reference-image-new-video-clips'),
  })),
  ...byIds(['reference-image-lip-sync', 'reference-image-new-lip-sync', 'text-image-lip-sync'], () => ({ kind: 'lip-sync' })),
  ...byIds(['reference-image-video-merge', 'reference-image-new-video-merge', 'text-image-video-merge'], () => ({
    kind: 'episode-composition',
    sourceMode: 'flat-scenes',
  })),
]);

const SCREENS_BY_KEY: Record<SectionComponentKey, (id: string) => SectionScreenDescriptor> = {
  'premium-handdraw-reference-video': () => ({ kind: 'free-video', projectAssetButtons: false }),
  'premium-handdraw-free-image': () => ({ kind: 'free-image' }),
  'premium-handdraw-cover': () => ({ kind: 'cover' }),
  'redraw-video-import-tab': () => ({ kind: 'redraw-video-import' }),
  'script-import-tab': () => ({ kind: 'script-import' }),
  'premium-pipeline-tab': (id) => PIPELINE_SCREENS.get(id)?.(id) ?? { kind: 'section-overview' },
  'reference-to-image-tab': (id) => REFERENCE_SCREENS.get(id)?.(id) ?? { kind: 'migration-placeholder' },
};

// The screen of a section; a section without a screen kind, or with one this build does not
// know, gets the module placeholder.
export function sectionScreenOf(section: Pick<WorkspaceSection, 'id'> & { componentKey?: string }): SectionScreenDescriptor {
  const key = section.componentKey;
  const screen = key && Object.prototype.hasOwnProperty.call(SCREENS_BY_KEY, key) ? SCREENS_BY_KEY[key as SectionComponentKey] : null;
  return screen ? screen(section.id) : { kind: 'module-placeholder' };
}

export function stampsOf(descriptor: SectionScreenDescriptor): readonly ArtifactStampName[] {
  return SCREEN_STAMPS[descriptor.kind] ?? [];
}
