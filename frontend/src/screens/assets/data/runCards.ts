import { readProjectJsonFile } from '../../../services/projects';
import { createProjectFileFinder } from '../model/files';
import type { AssetPayloads } from '../model/items';
import { assetListPath, type AssetKind } from '../model/records';
import type { TextLanguage } from '../model/texts';
import { loadWardrobeFileEntries } from '../model/wardrobe';
import { kindListFileOptions } from './identify';
import { buildAssetCards, type AssetCards, type AssetsPageStore } from './loadAssets';
import { storyboardUsage } from './storyboardUsage';

// The cards a run decides from, read when it runs: the same cards the page shows, built by the
// same code, but every list, wardrobe file and media folder is read with the readers that fail
// on anything but "not there". What the user picked on the page (a card, a target) stays the
// user's choice; which entries, pictures and voices there are comes from here.

export interface RunCardsOptions {
  store: AssetsPageStore;
  projectId: string;
  language: TextLanguage;
}

const KINDS: readonly AssetKind[] = ['character', 'scene', 'prop'];

async function listPayloads(store: AssetsPageStore, projectId: string, language: TextLanguage, source: boolean): Promise<AssetPayloads> {
  const [characters, sets, props] = await Promise.all(
    KINDS.map((kind) => readProjectJsonFile(store, projectId, assetListPath(kind, source), kindListFileOptions(kind, language))),
  );
  return { characters, sets, props };
}

/**
 * The project's cards as they are on disk now. A list or wardrobe file that is there and does not
 * read or parse, or a folder that cannot be listed, rejects with the store's error naming it, so
 * a run stops before its first write or payment. A missing file is an empty list.
 *
 * The texts the page derives from the storyboards (who speaks, where a scene is used) are left
 * out, as is the modification time that picks which reference video a card plays: no run decides
 * from them.
 */
export async function loadRunCards({ store, projectId, language }: RunCardsOptions): Promise<AssetCards> {
  const finder = createProjectFileFinder(store, projectId);
  const [project, payloads, sourcePayloads, wardrobeFiles] = await Promise.all([
    store.get(projectId),
    listPayloads(store, projectId, language, false),
    listPayloads(store, projectId, language, true),
    loadWardrobeFileEntries(store, projectId, finder, language),
  ]);
  return buildAssetCards({ project, payloads, sourcePayloads, wardrobeFiles, usage: storyboardUsage([]) }, { finder, language });
}
