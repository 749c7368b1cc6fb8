import { describe, expect, it } from 'vitest';
import {
  applyStoryboardEdit,
  readStoryboard,
  renumberStoryboard,
  storyboardEditForm,
  storyboardFileText,
  type StoryboardEditForm,
} from './scriptRecords';

// The storyboard scripts section's cases over the shared records: a fresh breakdown's numbering,
// the shot id of a shot stored as "12", and an edit that keeps locations where they were.

const renumbered = (json: Record<string, unknown>, episode: number) => storyboardFileText(renumberStoryboard(json, episode));
const applyShotEdit = (json: unknown, path: string, id: string, form: StoryboardEditForm) =>
  applyStoryboardEdit(json, path, id, form, 'zh').text;

const PART2 = 'assets/script/voice_scenes_out_part02.json';

const form = (fields: Partial<StoryboardEditForm> = {}): StoryboardEditForm => ({
  title: '夜归',
  duration: '6',
  sceneDescription: '雨夜街口',
  videoDescription: '推镜',
  narrator: '林夏',
  voiceContent: '我回来了',
  characters: '林夏',
  scenes: '街口',
  props: '雨伞',
  ...fields,
});

describe('reading a storyboard', () => {
  it('reads the key aliases, name objects and whole seconds', () => {
    const file = readStoryboard(
      {
        scenes: [
          {
            scene_id: 'ep02_sc03',
            title: '开场',
            duration: '7.9',
            scene_content: '旧宅',
            camera_language: '俯拍',
            narrator_instruction: '旁白',
            dialogue: '很久以前',
            characters: [{ 名称: '林夏' }, '顾言', ''],
            scenes: [{ name: '旧宅' }],
            props: [{ 名字: '灯笼' }],
          },
        ],
      },
      PART2,
    );
    expect(file.part).toBe(2);
    expect(file.scenes[0]).toMatchObject({
      sceneId: 'EP02_SC03',
      title: '开场',
      duration: 7,
      sceneDescription: '旧宅',
      videoDescription: '俯拍',
      narrator: '旁白',
      voiceContent: '很久以前',
      characters: ['林夏', '顾言'],
      scenes: ['旧宅'],
      props: ['灯笼'],
    });
  });

  it('reads the shots of every chapter, in order, and prefers sets to scenes for locations', () => {
    const file = readStoryboard(
      { chapters: [{ scenes: [{ scene_number: '1', sets: ['码头'], scenes: ['别处'] }] }, { scenes: [{ scene_number: 'EP03_SC01' }] }] },
      PART2,
    );
    expect(file.scenes.map((shot) => shot.sceneId)).toEqual(['EP02_SC01', 'EP03_SC01']);
    expect(file.scenes[0].scenes).toEqual(['码头']);
  });
});

describe('renumbering a fresh breakdown', () => {
  it('gives two chapters of part 5 the episodes 5 and 6, in numbers, titles and shot ids', () => {
    const text = renumbered(
      {
        title: '全剧',
        chapters: [
          { chapter_number: 1, chapter_title: '第1集 起（接第12集）', scenes: [{ scene_id: 'x' }, { scene_id: 'y' }] },
          { chapter_number: 2, chapter_title: '第2集', scenes: [{}] },
        ],
      },
      5,
    );
    expect(text.endsWith('}\n')).toBe(true);
    expect(text).toContain('\n  "title": "全剧"');
    const json = JSON.parse(text) as {
      title: string;
      chapters: { chapter_number: number; chapter_title: string; scenes: Record<string, string>[] }[];
    };
    expect(json.chapters.map((c) => [c.chapter_number, c.chapter_title])).toEqual([
      [5, '第5集 起（接第5集）'],
      [6, '第6集'],
    ]);
    expect(json.chapters.flatMap((c) => c.scenes.map((s) => [s.scene_number, s.scene_id]))).toEqual([
      ['EP05_SC01', 'EP05_SC01'],
      ['EP05_SC02', 'EP05_SC02'],
      ['EP06_SC01', 'EP06_SC01'],
    ]);
  });

  it('numbers top-level shots in the part: part 3 gives EP03_SC01, EP03_SC02', () => {
    const json = JSON.parse(renumbered({ scenes: [{ scene_id: '9' }, { scene_id: '4', keep: true }] }, 3)) as {
      scenes: Record<string, unknown>[];
    };
    expect(json.scenes).toEqual([
      { scene_id: 'EP03_SC01', scene_number: 'EP03_SC01' },
      { scene_id: 'EP03_SC02', scene_number: 'EP03_SC02', keep: true },
    ]);
  });
});

describe('saving an edited shot', () => {
  it('finds the shot stored as "12" in part 2 as EP02_SC12 and keeps its locations under sets', () => {
    const raw = { chapters: [{ scenes: [{ scene_number: '3' }, { scene_number: '12', sets: ['旧址'], extra: '留' }] }], note: '不动' };
    const shot = readStoryboard(raw, PART2).scenes[1];
    expect(shot.sceneId).toBe('EP02_SC12');
    expect(storyboardEditForm(shot)).toMatchObject({ scenes: '旧址', duration: '' });
    const saved = JSON.parse(applyShotEdit(raw, PART2, 'EP02_SC12', form({ scenes: '街口、码头' }))) as typeof raw & {
      chapters: { scenes: Record<string, unknown>[] }[];
    };
    const written = saved.chapters[0].scenes[1];
    expect(written).toMatchObject({ scene_number: '12', sets: ['街口', '码头'], extra: '留', scene_title: '夜归', duration: 6 });
    expect(written).not.toHaveProperty('scenes');
    expect(saved.chapters[0].scenes[0]).toEqual({ scene_number: '3' });
    expect(saved.note).toBe('不动');
    expect(raw.chapters[0].scenes[1].sets).toEqual(['旧址']);
  });

  it.each([
    ['scenes only', { scene_id: 'EP02_SC01', scenes: ['a'] }, 'scenes'],
    ['both', { scene_id: 'EP02_SC01', scenes: ['a'], sets: ['b'] }, 'sets'],
    ['neither', { scene_id: 'EP02_SC01' }, 'sets'],
  ])('writes locations of a shot with %s under %s', (_label, shot, key) => {
    const saved = JSON.parse(applyShotEdit({ scenes: [shot] }, PART2, 'EP02_SC01', form())) as { scenes: Record<string, unknown>[] };
    expect(saved.scenes[0][key]).toEqual(['街口']);
  });

  it('trims the texts, falls back to the id for a blank title and to 0 for an unusable duration', () => {
    for (const duration of ['', 'abc', '-3', '0']) {
      const saved = JSON.parse(
        applyShotEdit({ scenes: [{ scene_id: 'EP02_SC01' }] }, PART2, 'EP02_SC01', form({ title: '  ', duration, voiceContent: ' 嗯 ' })),
      ) as { scenes: Record<string, unknown>[] };
      expect(saved.scenes[0]).toMatchObject({ scene_title: 'EP02_SC01', duration: 0, voice_content: '嗯' });
    }
  });

  it('refuses an id no shot has', () => {
    expect(() => applyShotEdit({ scenes: [{ scene_id: 'EP02_SC01' }] }, PART2, 'EP02_SC09', form())).toThrow('未找到分镜 EP02_SC09');
  });
});
