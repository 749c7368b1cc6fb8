import { describe, expect, it } from 'vitest';
import { readClipIndex } from '../../model/indexes';
import { buildSupplementGroups, readStoryboardScenes, sortSupplementGroups, supplementGroupTitle } from './groups';
import { parseTasksFile } from './taskRecords';

const storyboard = {
  chapters: [
    {
      scenes: [
        { scene_number: 'ep01_sc01', scene_title: '开场', duration: '3.7', voice_content: '你好', references: [{ path: 'a.png' }] },
        { scene_id: '镜头2', duration: null },
        { scene_number: 'SC3' },
      ],
    },
    { scenes: 'bad' },
    { scenes: [{ scene_number: 'no digits', scene_title: '后来' }] },
  ],
};

describe('clip revision shots', () => {
  it('reads shots under normalised ids with whole seconds and a deep copy of the shot', () => {
    const scenes = readStoryboardScenes({ chapters: [storyboard.chapters[0]] }, 1);
    expect([...scenes.keys()]).toEqual(['EP01_SC01', 'EP01_SC02', 'EP01_SC03']);
    expect(scenes.get('EP01_SC01')).toMatchObject({ title: '开场', duration: 3, voiceContent: '你好', references: [{ path: 'a.png' }] });
    expect(scenes.get('EP01_SC02')).toMatchObject({ title: 'EP01_SC02', duration: 0, references: [] });
    const first = storyboard.chapters[0].scenes[0] as { references: { path: string }[] };
    first.references[0].path = 'changed';
    expect(scenes.get('EP01_SC01')?.rawPayload.references).toEqual([{ path: 'a.png' }]);
    expect(scenes.get('EP01_SC01')?.references).toEqual([{ path: 'a.png' }]);
  });

  it('lets a later shot of the same id win; a shot without digits is shot 1', () => {
    const scenes = readStoryboardScenes(storyboard, 1);
    expect(scenes.get('EP01_SC01')?.title).toBe('后来');
  });
});

describe('clip revision groups', () => {
  const scenes = readStoryboardScenes(
    { chapters: [{ scenes: [1, 2, 3, 4].map((n) => ({ scene_number: `EP01_SC0${n}`, duration: n })) }] },
    1,
  );
  const tasks = parseTasksFile(
    JSON.stringify({
      'EP01::EP01_SC03|EP01_SC04': {
        tasks: {
          t: { status: 'success', output_path: 'o.mp4', selected_scene_ids: ['EP01_SC03'], task_no: 'N', status_text: '已完成：o.mp4' },
        },
      },
    }),
  );
  const context = {
    scenes,
    clipIndex: readClipIndex({ EP01_SC02: 'clips/2.mp4', EP01_SC01: '/etc/passwd', EP01_SC04: '/p/clips/4.mp4' }, '/p'),
    tasks,
    profileId: 'p',
    projectPath: '/p',
  };

  it('numbers a group file given as a list 1, 2, 3 in order', () => {
    const groups = buildSupplementGroups(
      [['EP01_SC01', 'EP01_SC02'], { scenes: 'EP01_SC03', summary: '对话' }, { items: ['EP01_SC04', 'EP01_SC09'] }],
      1,
      context,
    );
    expect(groups.map((g) => [g.id, g.order, g.title, g.summary])).toEqual([
      ['EP01-1', 1, '第一组', '可补镜头分组'],
      ['EP01-2', 2, '第二组', '对话'],
      ['EP01-3', 3, '第三组', '可补镜头分组'],
    ]);
    expect(groups[0].sourceVideoPath).toBe('clips/2.mp4');
    expect(groups[2].scenes.map((s) => s.sceneId)).toEqual(['EP01_SC04']);
  });

  it('reads an object by group number, summaries from reason or 分组原因, state from the current record', () => {
    const groups = buildSupplementGroups(
      {
        '2': { group: ['EP01_SC03', 'EP01_SC04'], 分组原因: '同一场景' },
        '1': { group: [], reason: 'x' },
        b: { group: 'EP01_SC01', reason: '开场' },
      },
      1,
      { ...context, language: 'en' },
    );
    expect(sortSupplementGroups(groups).map((g) => [g.id, g.title, g.summary])).toEqual([
      ['EP01-2', 'Group 2', '同一场景'],
      ['EP01-3', 'Group 3', '开场'],
    ]);
    expect(groups[0]).toMatchObject({
      status: 'success',
      outputPath: 'o.mp4',
      taskNo: 'N',
      supplementCount: 1,
      sourceVideoPath: 'clips/4.mp4',
      profileId: 'p',
    });
    expect(groups[1]).toMatchObject({ status: '', supplementCount: 0, sourceVideoPath: '' });
  });

  it.each([
    ['/p/output/videos/a.mp4', 'output/videos/a.mp4'],
    ['output/videos/a.mp4', 'output/videos/a.mp4'],
    ['/etc/a.mp4', ''],
    ['../a.mp4', ''],
    ['https://cdn.example/a.mp4', ''],
  ])('shows a recorded output %s as %j', (output, shown) => {
    const withOutput = parseTasksFile(JSON.stringify({ 'EP01::EP01_SC01': { status: 'success', output_path: output } }));
    const [card] = buildSupplementGroups({ '1': ['EP01_SC01'] }, 1, { ...context, tasks: withOutput });
    expect(card.outputPath).toBe(shown);
  });

  it.each([
    [10, '第十组'],
    [11, '第十一组'],
    [20, '第二十组'],
    [21, '第二十一组'],
    [105, '第一零五组'],
  ])('titles group %i %s', (order, title) => {
    expect(supplementGroupTitle(order)).toBe(title);
  });
});
