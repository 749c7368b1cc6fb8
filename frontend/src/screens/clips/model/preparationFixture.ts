import type { LocalReferenceTask } from '../../groups';

// Test support: a planned local synthesis task of a base character named by its id.

export const planned = (id: string, extra: Partial<LocalReferenceTask> = {}): LocalReferenceTask => ({
  id,
  kind: 'character',
  roleName: id,
  displayName: id,
  imagePath: `assets/characters/${id}.png`,
  audioPath: `assets/characters/voices/${id}.mp3`,
  outputRelativePath: `assets/characters/videos/${id}.mp4`,
  thumbnailRelativePath: `assets/characters/videos/thumbnails/${id}.jpg`,
  affectedGroupIds: ['EP01-1'],
  affectedGroupLabels: ['第一组'],
  speakingSceneCount: 3,
  status: 'pending',
  errorMessage: '',
  ...extra,
});
