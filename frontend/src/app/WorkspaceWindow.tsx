import type { SectionBusySource, SectionScreenComponents } from '../screens/workspace';
import { WorkspaceShell } from '../screens/workspace';
import { lazyScreen } from './chunks';

type AssetsFamily = typeof import('../screens/assets');

// The assets page's picture runs outlive the page: the workspace asks them before a refresh.
// Only the page starts such runs, so until its chunk has loaded no section is busy; once loaded,
// its activity is relayed to whoever listens here.
let assetsFamily: AssetsFamily | null = null;
const busyListeners = new Set<() => void>();
const notifyBusy = () => {
  for (const listener of [...busyListeners]) listener();
};

async function loadAssetsFamily(): Promise<AssetsFamily> {
  const family = await import('../screens/assets');
  if (!assetsFamily) {
    assetsFamily = family;
    family.subscribeAssetsActivity(notifyBusy);
    notifyBusy();
  }
  return family;
}

const SECTION_BUSY: SectionBusySource = {
  isBusy: (projectId, sectionId) => assetsFamily?.isAssetsSectionBusy(projectId, sectionId) ?? false,
  subscribe(listener) {
    busyListeners.add(listener);
    return () => busyListeners.delete(listener);
  },
};

// The section screens the workspace window hosts, each in a chunk of its own: the window loads a
// section's code when the user first chooses it.
const SECTION_SCREENS: SectionScreenComponents = {
  'script-import': lazyScreen(async () => (await import('../screens/script')).ScriptImportSection, 'section').Screen,
  assets: lazyScreen(async () => (await loadAssetsFamily()).AssetsSection, 'section').Screen,
  cover: lazyScreen(async () => (await import('../screens/composition')).CoverSection, 'section').Screen,
  'episode-composition': lazyScreen(async () => (await import('../screens/composition')).VideoMergeSection, 'section').Screen,
  'free-image': lazyScreen(async () => (await import('../screens/free-generation')).FreeImageSection, 'section').Screen,
  'free-video': lazyScreen(async () => (await import('../screens/free-generation')).FreeVideoSection, 'section').Screen,
  storyboard: lazyScreen(async () => (await import('../screens/storyboard')).StoryboardSection, 'section').Screen,
  'storyboard-group-videos': lazyScreen(async () => (await import('../screens/clips')).VideoClipsSection, 'section').Screen,
  'supplementary-shots': lazyScreen(async () => (await import('../screens/clips')).SupplementSection, 'section').Screen,
  'character-wardrobe': lazyScreen(async () => (await import('../screens/reference-flow')).CharacterWardrobeSection, 'section').Screen,
  'storyboard-scripts': lazyScreen(async () => (await import('../screens/reference-flow')).StoryboardScriptsSection, 'section').Screen,
  'scene-props': lazyScreen(async () => (await import('../screens/reference-flow')).ScenePropsSection, 'section').Screen,
  'reference-image-shots': lazyScreen(async () => (await import('../screens/reference-flow')).ReferenceImageShotsSection, 'section').Screen,
  'character-voices': lazyScreen(async () => (await import('../screens/reference-flow')).CharacterVoicesSection, 'section').Screen,
  'speech-generation': lazyScreen(async () => (await import('../screens/reference-flow')).SpeechGenerationSection, 'section').Screen,
  'section-overview': lazyScreen(async () => (await import('../screens/workspace/overview')).SectionOverview, 'section').Screen,
  'narration-video-clips': lazyScreen(async () => (await import('../screens/reference-flow')).NarrationClipsSection, 'section').Screen,
  'lip-sync': lazyScreen(async () => (await import('../screens/reference-flow')).LipSyncSection, 'section').Screen,
  'redraw-video-import': lazyScreen(async () => (await import('../screens/redraw')).VideoImportSection, 'section').Screen,
};

export function WorkspaceWindow({ projectId }: { projectId: string }) {
  return <WorkspaceShell projectId={projectId} screens={SECTION_SCREENS} sectionBusy={SECTION_BUSY} />;
}
