import type { AssetItem } from '../screens/assets/model/items';
import type { AssetRecord, CardKind } from '../screens/assets/model/records';
import type { AssetFileStore } from '../screens/assets/model/files';
import { projectFileNotThere } from '../services/projects/notThere';

// Test support: one project's files in memory behind the project store functions the assets
// model takes, recording every call so tests can count listings and writes.

export interface FakeAssetStore extends AssetFileStore {
  files: Record<string, string>;
  calls: { name: string; args: unknown[] }[];
  /** Folders whose listing fails. */
  failing: Set<string>;
}

function namesIn(files: Record<string, string>, dir: string): string[] {
  const prefix = `${dir.replace(/\/+$/, '')}/`;
  return Object.keys(files)
    .filter((path) => path.startsWith(prefix) && !path.slice(prefix.length).includes('/'))
    .map((path) => path.slice(prefix.length))
    .sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase()));
}

export function fakeAssetStore(initial: Record<string, string> = {}): FakeAssetStore {
  const files: Record<string, string> = { ...initial };
  const calls: { name: string; args: unknown[] }[] = [];
  const failing = new Set<string>();
  const record = (name: string, args: unknown[]) => calls.push({ name, args });
  return {
    files,
    calls,
    failing,
    async listProjectFiles(projectId, relativeDir, extension) {
      record('listProjectFiles', [projectId, relativeDir, extension]);
      if (failing.has(relativeDir)) throw new Error('列目录失败');
      const names = namesIn(files, relativeDir);
      return extension ? names.filter((n) => n.toLowerCase().endsWith(`.${extension.toLowerCase()}`)) : names;
    },
    async listProjectTextFiles(projectId, relativeDir) {
      record('listProjectTextFiles', [projectId, relativeDir]);
      return namesIn(files, relativeDir).filter((n) => n.toLowerCase().endsWith('.txt'));
    },
    async readProjectTextFile(projectId, relativePath) {
      record('readProjectTextFile', [projectId, relativePath]);
      const text = files[relativePath];
      if (text === undefined) throw projectFileNotThere(relativePath);
      return text;
    },
    async writeProjectTextFile(projectId, relativePath, content) {
      record('writeProjectTextFile', [projectId, relativePath, content]);
      files[relativePath] = content;
      return true;
    },
    async copyLocalFileToProject(projectId, sourceFilePath, relativePath) {
      record('copyLocalFileToProject', [projectId, sourceFilePath, relativePath]);
      files[relativePath] = `copy of ${sourceFilePath}`;
      return relativePath;
    },
    async moveProjectFile(projectId, sourceRelativePath, targetRelativePath) {
      record('moveProjectFile', [projectId, sourceRelativePath, targetRelativePath]);
      files[targetRelativePath] = files[sourceRelativePath];
      delete files[sourceRelativePath];
      return true;
    },
  };
}

export const writesOf = (store: FakeAssetStore) => store.calls.filter((c) => c.name === 'writeProjectTextFile');

/** A card record for tests: the record's name, no media unless given. */
export const testItem = (kind: CardKind, raw: AssetRecord, media: Partial<AssetItem> = {}, index = 0): AssetItem => ({
  id: `${kind}-${String(raw.name)}-${index}`,
  kind,
  name: String(raw.name ?? ''),
  subtitle: '',
  description: '',
  raw,
  payloadIndex: index,
  imagePath: '',
  threeViewImagePath: '',
  referenceVideoPath: '',
  referenceVideoThumbnailPath: '',
  referenceVideoIsLocal: false,
  voicePath: '',
  cardLocationText: '',
  ...media,
});
