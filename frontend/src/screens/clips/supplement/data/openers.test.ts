import { describe, expect, it } from 'vitest';
import type { SupplementGroup } from '../model/groups';
import { mediaTitle, openRevisionFolder, openSupplementFolder, playSupplementFile, type SupplementOpenEnv } from './openers';

const PROJECT = '/home/u/projects/p1';
const FOLDER = 'output/videos/reference_video_clips/EP01/supplement';

function env(overrides: Partial<SupplementOpenEnv> = {}, fail = '') {
  const opened: string[][] = [];
  const notices: string[][] = [];
  const failing = (what: string) => (fail === what ? Promise.reject(new Error('window refused')) : Promise.resolve());
  const value: SupplementOpenEnv = {
    projectPath: PROJECT,
    language: 'zh',
    openVideoPlayer: async (input) => {
      opened.push(['player', String(input.source), String(input.title), String(input.isLocalFile)]);
      await failing('player');
    },
    openImagePreview: async (input) => {
      opened.push(['image', String(input.source), String(input.title)]);
      await failing('image');
    },
    openLocalPath: async (path) => {
      opened.push(['folder', path]);
      await failing('folder');
    },
    notices: {
      info: (text) => notices.push(['info', text]),
      warning: (text) => notices.push(['warning', text]),
      error: (text) => notices.push(['error', text]),
    },
    ...overrides,
  };
  return { env: value, opened, notices };
}

describe('playing a file', () => {
  it.each<[string, string, string[][]]>([
    [
      'a revision plays in the player',
      `${FOLDER}/EP01_SC07_m_20250101_100000_ab12cd34.mp4`,
      [['player', `${PROJECT}/${FOLDER}/EP01_SC07_m_20250101_100000_ab12cd34.mp4`, 'EP01_SC07_m_20250101_100000_ab12cd34', 'true']],
    ],
    [
      'audio plays in the player too',
      'assets/characters/voices/张三_voice.wav',
      [['player', `${PROJECT}/assets/characters/voices/张三_voice.wav`, '张三_voice', 'true']],
    ],
    [
      'an absolute path inside the project',
      `${PROJECT}/output/videos/a_mp4.mp4`,
      [['player', `${PROJECT}/output/videos/a_mp4.mp4`, 'a', 'true']],
    ],
    [
      'a web clip plays from its address',
      'https://cdn.example.test/v.mp4?sig=1',
      [['player', 'https://cdn.example.test/v.mp4?sig=1', 'v', 'false']],
    ],
    ['a picture opens in the preview', 'assets/scene/街道.png', [['image', `${PROJECT}/assets/scene/街道.png`, '街道']]],
    ['any other file opens its folder in the project', 'assets/script/notes.sh', [['folder', `${PROJECT}/assets/script`]]],
    ['a path outside the project opens nothing', '/etc/passwd', []],
    ['a path climbing out opens nothing', '../../x.mp4', []],
  ])('%s', async (_name, path, expected) => {
    const h = env();
    await playSupplementFile(h.env, path);
    expect(h.opened).toEqual(expected);
    expect(h.notices).toEqual(expected.length ? [] : [['info', '当前补镜头视频路径无效。']]);
  });

  it.each([
    ['player', 'output/videos/a.mp4', '打开播放器失败：window refused'],
    ['image', 'output/videos/a.png', '打开文件失败：window refused'],
    ['folder', 'output/videos/a.txt', '打开文件失败：window refused'],
  ])('tells a failure of the %s', async (fail, path, message) => {
    const h = env({}, fail);
    await playSupplementFile(h.env, path);
    expect(h.notices).toEqual([['error', message]]);
  });

  it('tells in English', async () => {
    const h = env({ language: 'en' }, 'player');
    await playSupplementFile(h.env, 'output/videos/a.mp4');
    expect(h.notices).toEqual([['error', 'Failed to open player: window refused']]);
  });

  it.each([
    ['clip.mp4', 'clip'],
    ['EP01_SC01_final.png.jpg', 'EP01_SC01_final'],
    ['take-2 mp4.mov', 'take-2'],
    ['mp4.mp4', 'mp4'],
  ])('titles %s as %s', (name, title) => {
    expect(mediaTitle(`output/${name}`)).toBe(title);
  });
});

describe("a revision's folder", () => {
  it('opens the folder of the revision', async () => {
    const h = env();
    await openRevisionFolder(h.env, `${FOLDER}/a.mp4`);
    expect(h.opened).toEqual([['folder', `${PROJECT}/${FOLDER}`]]);
  });

  it.each([['/tmp/a.mp4'], ['https://cdn.example.test/a.mp4'], ['']])('refuses %j as invalid', async (path) => {
    const h = env();
    await openRevisionFolder(h.env, path);
    expect(h.opened).toEqual([]);
    expect(h.notices).toEqual([['info', '当前补镜头视频路径无效。']]);
  });

  it('tells a failure to open it', async () => {
    const h = env({}, 'folder');
    await openRevisionFolder(h.env, `${FOLDER}/a.mp4`);
    expect(h.notices).toEqual([['error', '打开补镜头所在文件夹失败：window refused']]);
  });
});

describe('the section folder', () => {
  const group = (partNum: number, ids: string[], outputPath = ''): SupplementGroup =>
    ({ partNum, sceneIds: ids, outputPath, status: outputPath ? 'success' : '' }) as SupplementGroup;
  const ep1 = group(1, ['EP01_SC01', 'EP01_SC02']);
  const ep2 = group(2, ['EP02_SC01', 'EP02_SC02']);
  const ep2Done = group(2, ['EP02_SC03'], 'output/videos/reference_video_clips/EP02/supplement/EP02_SC03_m_x.mp4');
  const files: Record<string, string[]> = {
    'output/videos/reference_video_clips/EP01/supplement': ['EP01_SC02_m_20250101_100000_ab12cd34.mp4'],
  };
  const mp4Names = async (folder: string) => files[folder] ?? [];

  it.each<[string, SupplementGroup[], number | null, string]>([
    ['the selected episode with a revision file', [ep1, ep2], 1, `${PROJECT}/output/videos/reference_video_clips/EP01/supplement`],
    ['the selected episode with an output', [ep1, ep2, ep2Done], 2, `${PROJECT}/output/videos/reference_video_clips/EP02/supplement`],
    ['the selected episode with nothing yet', [ep1, ep2], 2, `${PROJECT}/output/videos/reference_video_clips`],
    ['no episode selected: the first group', [ep1, ep2Done], null, `${PROJECT}/output/videos/reference_video_clips/EP01/supplement`],
    ['an episode without groups: the first group', [ep2, ep1], 7, `${PROJECT}/output/videos/reference_video_clips`],
  ])('%s', async (_name, groups, episode, folder) => {
    const h = env();
    await openSupplementFolder(h.env, groups, episode, mp4Names);
    expect(h.opened).toEqual([['folder', folder]]);
    expect(h.notices).toEqual([]);
  });

  it.each<[string, SupplementGroup[], string, string]>([
    ['no groups', [], PROJECT, '当前没有可打开的补镜头分组'],
    ['no project', [ep1], '', '当前项目未加载'],
  ])('warns with %s', async (_name, groups, projectPath, message) => {
    const h = env({ projectPath });
    await openSupplementFolder(h.env, groups, 1, mp4Names);
    expect(h.opened).toEqual([]);
    expect(h.notices).toEqual([['warning', message]]);
  });

  it('tells a failure to open it', async () => {
    const h = env({}, 'folder');
    await openSupplementFolder(h.env, [ep1], 1, mp4Names);
    expect(h.notices).toEqual([['error', '打开补镜头文件夹失败：window refused']]);
  });
});
