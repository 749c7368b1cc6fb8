import { describe, expect, it } from 'vitest';
import { requestDuration, serialiseWithAliases, submittedDuration, supplementCheck, type SupplementCheckInput } from './checks';
import type { SupplementModelOption } from './modelOptions';
import type { SupplementMedia, SupplementReference } from './references';

const PROJECT = '/home/u/p1';

const testReference = (mediaType: SupplementMedia, path: string, extra: Partial<SupplementReference> = {}): SupplementReference => ({
  refId: `project|${path}`,
  label: path,
  path,
  source: 'project_reference',
  sceneId: '',
  linkedSceneIds: [],
  kind: 'other',
  kindCn: '',
  name: path,
  referenceSubtype: '',
  mediaType,
  thumbPath: '',
  requiresAsset: false,
  assetCached: false,
  selected: true,
  promptAlias: '',
  imageToken: '',
  voiceRoleName: '',
  voiceSource: '',
  wardrobeBaseRoleName: '',
  wardrobeFromSc: '',
  wardrobeToSc: '',
  ...extra,
});

const model = (profileId: SupplementModelOption['profileId']): SupplementModelOption => ({
  name: 'm',
  service: 's',
  task_code: 'c',
  profileId,
  request_type: 's',
  type: '',
});

const many = (media: SupplementMedia, n: number) => Array.from({ length: n }, (_, i) => testReference(media, `assets/${media}${i}`));

describe('checks before a generation', () => {
  const ok: SupplementCheckInput = {
    runningCount: 0,
    selectedSceneIds: ['EP01_SC01'],
    model: model('standard-15s'),
    references: many('image', 1),
    prompt: '镜头',
  };
  it.each<[string, Partial<SupplementCheckInput>, string | null]>([
    ['a request that holds everything', {}, null],
    [
      'ten running, even with nothing else given',
      { runningCount: 10, selectedSceneIds: [], model: null },
      '当前已有 10 个补镜头任务正在运行，请等待部分任务完成后再继续。',
    ],
    ['no shot before no model', { selectedSceneIds: [], model: null }, '请先选择至少一个需要补生的分镜。'],
    ['no model before no reference', { model: undefined, references: [] }, '补镜头视频模型未加载，无法生成视频。'],
    ['no reference before a blank prompt', { references: [], prompt: '  ' }, '请至少选择 1 个参考文件。'],
    ['a blank prompt before the limits', { prompt: ' \n', references: many('image', 20) }, '补镜头提示词为空，无法生成视频。'],
    ['images before videos over the standard limits', { references: [...many('image', 10), ...many('video', 4)] }, '图片最多支持 9 个。'],
    ['videos over the standard limit', { references: many('video', 4) }, '视频最多支持 3 个。'],
    ['audio over the standard limit', { references: many('audio', 4) }, '音频最多支持 3 个。'],
    ['the model profile decides: 10 images fit the wan profile', { model: model('wan3-30s-1055'), references: many('image', 10) }, null],
    ['a profile without videos refuses one', { model: model('minimax-h3-cheap-15s'), references: many('video', 1) }, '视频最多支持 0 个。'],
  ])('%s', (_name, change, expected) => {
    expect(supplementCheck({ ...ok, ...change })).toBe(expected);
  });

  it('speaks the interface language', () => {
    expect(supplementCheck({ ...ok, references: many('video', 4) }, 'en')).toBe('Video supports up to 3 items.');
    expect(supplementCheck({ ...ok, runningCount: 12 }, 'en')).toBe(
      'There are already 10 clip revision tasks running. Please wait for some to finish.',
    );
  });
});

describe('durations', () => {
  it.each([
    [[0, 3], 4, 4],
    [[2], 2, 4],
    [[5, 6], 11, 11],
    [[], 0, 4],
  ])('shots of %j ask for %i seconds and send %i', (durations, asked, sent) => {
    const seconds = requestDuration(durations.map((duration) => ({ duration })));
    expect(seconds).toBe(asked);
    expect(submittedDuration(seconds)).toBe(sent);
  });
});

describe('aliases', () => {
  it('counts each media type on its own, in list order, over the stored form', () => {
    const items = [
      testReference('image', `${PROJECT}/assets/characters/甲.png`),
      testReference('video', 'assets/characters/videos/甲.mp4'),
      testReference('image', 'https://cdn.example/b.png'),
      testReference('audio', 'assets/characters/voices/甲.mp3'),
      testReference('video', 'assets/v2.mp4', { promptAlias: '@旧', imageToken: 'old' }),
    ];
    const stored = serialiseWithAliases(items, PROJECT);
    expect(stored.map((item) => [item.path, item.prompt_alias, item.image_token])).toEqual([
      ['assets/characters/甲.png', '@图片1', 'image_1'],
      ['assets/characters/videos/甲.mp4', '@视频1', 'video_1'],
      ['https://cdn.example/b.png', '@图片2', 'image_2'],
      ['assets/characters/voices/甲.mp3', '@音频1', 'audio_1'],
      ['assets/v2.mp4', '@视频2', 'video_2'],
    ]);
    expect(items[0].promptAlias).toBe('');
  });
});
