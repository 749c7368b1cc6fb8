import type { JsonObject } from '../../../lib/aiJson';
import { readForDisplay, type DisplayFallbackSink, type ProjectTextReader } from '../../../services/projects';
import type { AssetFileStore } from '../model/files';
import { assetListPath, type AssetKind, type AssetRecord } from '../model/records';
import type { TextLanguage } from '../model/texts';
import { parseVoiceMapping, VOICE_MAPPING_PATH, type VoiceMapping } from '../model/voiceMapping';
import { SCRIPT_PARTS_DIR } from '../model/wardrobe';
import { scopeOptionsOf, type ScopeOption } from './edits';
import { readKindList, type ListStore } from './identify';
import { readVoiceMappingDocument } from './voices';

// The family's reads for showing only: what a page or a dialog puts on screen. Each one that
// fails answers its empty value and tells `tell`, naming the file or folder, so the screen says
// what it shows as empty. Nothing written, deleted, sent to the cloud or taken for the whole set
// rests on them: runs read through the failing readers of their own modules.

/** A kind's list for showing only: a file that cannot be read or parsed shows as no entries. */
export const readKindListForDisplay = (
  store: ListStore,
  projectId: string,
  kind: AssetKind,
  tell: DisplayFallbackSink,
  source = false,
): Promise<AssetRecord[]> =>
  readForDisplay(() => readKindList(store, projectId, kind, source), [], { path: assetListPath(kind, source), tell });

/** The mapping file's document for showing only: a file that cannot be read shows as no mapping. */
export const readVoiceMappingDocumentForDisplay = (
  store: ProjectTextReader,
  projectId: string,
  tell: DisplayFallbackSink,
): Promise<JsonObject> => readForDisplay(() => readVoiceMappingDocument(store, projectId), {}, { path: VOICE_MAPPING_PATH, tell });

/** The mapping for showing only (the voice marks of the cards and dialogs). */
export async function readVoiceMappingForDisplay(
  store: ProjectTextReader,
  projectId: string,
  tell: DisplayFallbackSink,
): Promise<VoiceMapping> {
  return parseVoiceMapping(JSON.stringify(await readVoiceMappingDocumentForDisplay(store, projectId, tell)));
}

/**
 * The script scopes the add dialog offers: the whole script when the parts folder cannot be
 * listed (told); a part's text is read, failing, when a draft uses it.
 */
export async function loadScopeOptions(
  store: Pick<AssetFileStore, 'listProjectFiles'>,
  projectId: string,
  language: TextLanguage,
  tell: DisplayFallbackSink,
): Promise<ScopeOption[]> {
  const listed: unknown = await readForDisplay(() => store.listProjectFiles(projectId, SCRIPT_PARTS_DIR, 'txt'), [], {
    path: SCRIPT_PARTS_DIR,
    tell,
  });
  return scopeOptionsOf(Array.isArray(listed) ? listed : [], language);
}
