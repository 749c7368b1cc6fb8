import { describe, expect, it } from 'vitest';
import {
  applyStoryboardEdit,
  characterImagePath,
  comparePartFiles,
  envImagePath,
  lipSyncCandidates,
  lipSyncMode,
  type LipSyncInput,
  partFilePath,
  partNumberOf,
  readScenePropsFile,
  readStoryboard,
  readVoiceSceneItems,
  renumberStoryboard,
  scenePropImagePath,
  scenePropsFileText,
  shotListOf,
  speechPlan,
  storyboardEditForm,
  storyboardFileText,
  storyboardShotId,
  type VoiceSceneItem,
} from './scriptRecords';

describe('script record paths and part files', () => {
  it('builds picture and part file paths from sanitised names', () => {
    expect(envImagePath('街/角')).toBe('assets/env/街_角.png');
    expect(characterImagePath(' ..老王.. ')).toBe('assets/characters/老王.png');
    expect(scenePropImagePath('prop', 'a/b')).toBe('assets/sceneandprops/prop_a_b.png');
    expect(partFilePath('voice_scenes_out_part', 3)).toBe('assets/script/voice_scenes_out_part03.json');
    expect(partFilePath('scene_props_step1_part', 12)).toBe('assets/script/scene_props_step1_part12.json');
  });

  it.each([
    ['assets/script/voice_scenes_out_part03.json', 3],
    ['assets\\script\\VOICE_SCENES_OUT_PART7.JSON', 7],
    ['voice_scenes_out_part120.json', 120],
    ['assets/script/old_voice_scenes_out_part03.json', null],
    ['assets/script/voice_scenes_out_part03.json.bak', null],
    ['assets/script/voice_scenes_out_part.json', null],
    ['assets/script/voice_scenes_out_partA.json', null],
  ])('part number of %s', (path, part) => {
    expect(partNumberOf(path, 'voice_scenes_out_part')).toBe(part);
  });

  it('orders part files by number, numbered first, then by name', () => {
    const files = [
      'assets/script/voice_scenes_out_part10.json',
      'assets/script/voice_scenes_out_part_b.json',
      'assets/script/voice_scenes_out_part02.json',
      'assets/script/voice_scenes_out_part_a.json',
      'assets/script/voice_scenes_out_part2.json',
    ];
    expect([...files].sort(comparePartFiles('voice_scenes_out_part'))).toEqual([
      'assets/script/voice_scenes_out_part02.json',
      'assets/script/voice_scenes_out_part2.json',
      'assets/script/voice_scenes_out_part10.json',
      'assets/script/voice_scenes_out_part_a.json',
      'assets/script/voice_scenes_out_part_b.json',
    ]);
  });
});

describe('shot list of a file', () => {
  it.each([
    ['a top-level list', [{ n: 1 }, 'x', null, { n: 2 }], [1, 2]],
    ['items before scenes', { items: [{ n: 1 }], scenes: [{ n: 9 }] }, [1]],
    ['scenes before chapters', { scenes: [{ n: 1 }], chapters: [{ scenes: [{ n: 9 }] }] }, [1]],
    ['both chapters in order', { chapters: [{ scenes: [{ n: 1 }, { n: 2 }] }, 'x', { scenes: [{ n: 3 }] }] }, [1, 2, 3]],
    ['a scene-map object', { EP01_SC01: { n: 1 } }, []],
    ['a text', 'scenes', []],
    ['null', null, []],
  ])('%s', (_label, json, numbers) => {
    expect(shotListOf(json).map((shot) => shot.n)).toEqual(numbers);
  });
});

describe('shot id of a storyboard shot', () => {
  it.each([
    // [shot, part, id]
    [{ scene_number: '7' }, 3, 'EP03_SC07'],
    [{ scene_number: 7 }, 3, 'EP03_SC07'],
    [{ scene_number: ' ep2_sc5 ' }, 3, 'EP2_SC5'],
    [{ scene_number: '', scene_id: 'EP04_SC11' }, 3, 'EP04_SC11'],
    [{ sceneId: 'EP05_SC01' }, 3, 'EP05_SC01'],
    [{ scene_number: '12', scene_id: 'EP09_SC09' }, 2, 'EP02_SC12'],
    // Not wholly an id: rebuilt in the file's part from all its digits.
    [{ scene_number: 'EP01_SC01/../../x' }, 3, 'EP03_SC101'],
    [{ scene_number: 'EP01_SC02a' }, 3, 'EP03_SC102'],
    [{ scene_number: '第1场-2' }, 3, 'EP03_SC12'],
    [{ scene_number: '007' }, 3, 'EP03_SC07'],
    [{ scene_number: '123456789012345678901234' }, 1, 'EP01_SC123456789012345678901234'],
    [{ scene_number: 'opening' }, 3, 'EP03_SC01'],
    [{}, null, 'EP01_SC01'],
    [{ scene_number: '4' }, null, 'EP01_SC04'],
  ])('%j in part %s', (shot, part, id) => {
    expect(storyboardShotId(shot, part)).toBe(id);
  });
});

describe('voice scene items', () => {
  it('reads both chapters of a voice file with aliases and ids by the storyboard rule', () => {
    const json = {
      chapters: [
        {
          scenes: [
            {
              scene_id: 'ep3_sc1',
              scene_content: '街头',
              narrator_instructions: ' 老王 ',
              voice_content: '你好',
              characters: ['老王', '', 3],
            },
            { scene_number: '2', content: '屋内', narrator: '旁白', voice_role: '小李', voiceContent: '嗯' },
          ],
        },
        { scenes: [{ sceneId: 'EP01_SC01/../../x', sceneText: '门外', character: '小李' }] },
      ],
    };
    const items = readVoiceSceneItems(json, 'assets/script/voice_scenes_out_part03.json');
    expect(items.map(({ raw: _raw, ...item }) => item)).toEqual([
      {
        sceneId: 'EP3_SC1',
        part: 3,
        sourceFile: 'assets/script/voice_scenes_out_part03.json',
        sceneText: '街头',
        narratorText: '老王',
        voiceRole: '老王',
        voiceContent: '你好',
        characters: ['老王', '3'],
      },
      {
        sceneId: 'EP03_SC02',
        part: 3,
        sourceFile: 'assets/script/voice_scenes_out_part03.json',
        sceneText: '屋内',
        narratorText: '旁白',
        voiceRole: '小李',
        voiceContent: '嗯',
        characters: [],
      },
      {
        sceneId: 'EP03_SC101',
        part: 3,
        sourceFile: 'assets/script/voice_scenes_out_part03.json',
        sceneText: '门外',
        narratorText: '小李',
        voiceRole: '小李',
        voiceContent: '',
        characters: [],
      },
    ]);
    expect(items[0]?.raw).toBe(json.chapters[0]?.scenes[0]);
  });
});

const twoChapterStoryboard = () => ({
  title: '剧本',
  chapters: [
    {
      chapter_number: 1,
      chapter_title: '第1集 开端（第1集）',
      scenes: [{ scene_number: 'EP01_SC01', scene_id: 'x' }, { scene_number: '2' }],
    },
    { chapter_number: 2, chapter_title: '第2集', scenes: [{ scene_number: 'EP02_SC01', note: 'kept' }] },
  ],
});

describe('storyboards', () => {
  it('reads shots with aliases, whole-second durations and name lists, sets before scenes', () => {
    const json = {
      scenes: [
        {
          scene_number: '12',
          title: '开场',
          duration: '6.8',
          scene_content: '街道',
          camera_language: '推镜',
          narrator_instruction: '老王',
          dialogue: '走吧',
          characters: [{ name: '老王' }, '小李'],
          sets: [{ 名称: '街道' }],
          scenes: ['ignored'],
          props: ['伞'],
        },
        { scene_number: 'EP02_SC13', scene_title: '结尾', duration: 'long', scenes: ['屋内'] },
      ],
    };
    const board = readStoryboard(json, 'assets/script/voice_scenes_out_part02.json');
    expect(board.part).toBe(2);
    expect(board.raw).toBe(json);
    expect(board.scenes.map(({ raw: _raw, ...shot }) => shot)).toEqual([
      {
        sceneId: 'EP02_SC12',
        title: '开场',
        duration: 6,
        sceneDescription: '街道',
        videoDescription: '推镜',
        narrator: '老王',
        voiceContent: '走吧',
        characters: ['老王', '小李'],
        scenes: ['街道'],
        props: ['伞'],
      },
      {
        sceneId: 'EP02_SC13',
        title: '结尾',
        duration: 0,
        sceneDescription: '',
        videoDescription: '',
        narrator: '',
        voiceContent: '',
        characters: [],
        scenes: ['屋内'],
        props: [],
      },
    ]);
    expect(readStoryboard({ chapters: [{ scenes: [{}] }, { scenes: [{}] }] }, 'x.json').scenes.map((shot) => shot.sceneId)).toEqual([
      'EP01_SC01',
      'EP01_SC01',
    ]);
  });

  it('renumbers a two-chapter storyboard for episode 4 and writes two-space JSON with a closing line break', () => {
    const original = twoChapterStoryboard();
    const renumbered = renumberStoryboard(original, 4) as ReturnType<typeof twoChapterStoryboard>;
    expect(original.chapters[0]?.chapter_number).toBe(1);
    expect(renumbered.chapters.map((chapter) => [chapter.chapter_number, chapter.chapter_title])).toEqual([
      [4, '第4集 开端（第4集）'],
      [5, '第5集'],
    ]);
    expect(renumbered.chapters.map((chapter) => chapter.scenes)).toEqual([
      [
        { scene_number: 'EP04_SC01', scene_id: 'EP04_SC01' },
        { scene_number: 'EP04_SC02', scene_id: 'EP04_SC02' },
      ],
      [{ scene_number: 'EP05_SC01', scene_id: 'EP05_SC01', note: 'kept' }],
    ]);
    const text = storyboardFileText(renumbered);
    expect(text.endsWith('}\n')).toBe(true);
    expect(text).toContain('\n  "title": "剧本",\n');
    expect(renumberStoryboard({ scenes: [{ scene_number: '9' }, 'x', {}] }, 7)).toEqual({
      scenes: [{ scene_number: 'EP07_SC01', scene_id: 'EP07_SC01' }, 'x', { scene_number: 'EP07_SC02', scene_id: 'EP07_SC02' }],
    });
  });

  it('edits one shot through its form and keeps the file shape', () => {
    const path = 'assets/script/voice_scenes_out_part04.json';
    const json = renumberStoryboard(twoChapterStoryboard(), 4);
    const shot = readStoryboard(json, path).scenes[1];
    const form = storyboardEditForm(shot);
    expect(form).toEqual({
      title: '',
      duration: '',
      sceneDescription: '',
      videoDescription: '',
      narrator: '',
      voiceContent: '',
      characters: '',
      scenes: '',
      props: '',
    });
    const edited = applyStoryboardEdit(
      json,
      path,
      'EP04_SC02',
      {
        ...form,
        title: '  ',
        duration: '5.5',
        sceneDescription: ' 街道 ',
        narrator: ' 老王 ',
        characters: '老王、 小李,小张，\n\n阿强',
        scenes: '街道',
        props: '伞、、',
      },
      'zh',
    );
    expect(edited.text).toBe(storyboardFileText(edited.json));
    const written = (edited.json as ReturnType<typeof twoChapterStoryboard>).chapters[0]?.scenes[1];
    expect(written).toEqual({
      scene_number: 'EP04_SC02',
      scene_id: 'EP04_SC02',
      scene_title: 'EP04_SC02',
      duration: 5,
      scene_description: '街道',
      video_description: '',
      narrator_instructions: '老王',
      voice_content: '',
      characters: ['老王', '小李', '小张', '阿强'],
      sets: ['街道'],
      props: ['伞'],
    });
    expect(storyboardEditForm(readStoryboard(edited.json, path).scenes[1])).toMatchObject({
      title: 'EP04_SC02',
      duration: '5',
      characters: '老王、小李、小张、阿强',
      scenes: '街道',
    });
  });

  it.each([
    ['a shot with scenes and no sets keeps scenes', { scene_number: '1', scenes: ['a'] }, 'scenes'],
    ['a shot with both keeps sets', { scene_number: '1', scenes: ['a'], sets: ['b'] }, 'sets'],
    ['a shot with neither gets sets', { scene_number: '1' }, 'sets'],
  ])('%s', (_label, shot, key) => {
    const form = { ...storyboardEditForm(readStoryboard({ scenes: [shot] }, 'p.json').scenes[0]), scenes: '甲，乙', duration: '0' };
    const { json } = applyStoryboardEdit({ scenes: [shot] }, 'p.json', 'EP01_SC01', form, 'en');
    const written = (json as { scenes: Record<string, unknown>[] }).scenes[0];
    expect(written[key]).toEqual(['甲', '乙']);
    expect(written.duration).toBe(0);
  });

  it.each([
    ['zh', '未找到分镜 EP09_SC09'],
    ['en', 'Shot EP09_SC09 not found'],
  ] as const)('an unknown shot is refused in %s', (language, message) => {
    const form = storyboardEditForm(readStoryboard({ scenes: [{}] }, 'p.json').scenes[0]);
    expect(() => applyStoryboardEdit({ scenes: [{}] }, 'p.json', 'EP09_SC09', form, language)).toThrow(message);
  });
});

describe('scene-props files', () => {
  const path = 'assets/script/scene_props_step1_part02.json';
  const shot = (id: string) => ({
    scene_id: id,
    roles: ['老王'],
    scenes: [{ name: '街道', image_name: 'scene_街道.png', extra: 1 }],
    props: [{ name: '伞', imagePath: 'assets/sceneandprops/prop_伞.png' }, 'not an asset'],
    note: 'kept',
  });

  it.each([
    ['array', () => [shot('EP02_SC01'), shot('EP02_SC02')]],
    ['scenes', () => ({ title: 't', scenes: [shot('EP02_SC01'), shot('EP02_SC02')] })],
    ['items', () => ({ title: 't', items: [shot('EP02_SC01'), shot('EP02_SC02')], scenes: [] })],
    ['items', () => ({ title: 't', chapters: [{ scenes: [shot('EP02_SC01')] }, { scenes: [shot('EP02_SC02')] }] })],
  ] as const)('%s files round-trip with an edit', (format, make) => {
    const file = readScenePropsFile(make(), path);
    expect(file.format).toBe(format);
    expect(
      file.items.map((item) => [item.sceneId, item.part, item.roles, item.scenes[0]?.imageName, item.props.map((p) => p.name)]),
    ).toEqual([
      ['EP02_SC01', 2, ['老王'], 'scene_街道.png', ['伞']],
      ['EP02_SC02', 2, ['老王'], 'scene_街道.png', ['伞']],
    ]);
    const [first, second] = file.items;
    const edited = {
      ...file,
      items: [{ ...first, props: [{ ...first.props[0], imagePath: 'assets/sceneandprops/prop_新伞.png' }] }, second],
    };
    const text = scenePropsFileText(edited);
    expect(text.endsWith('\n')).toBe(false);
    expect(text).toBe(JSON.stringify(JSON.parse(text), null, 2));
    const reread = readScenePropsFile(JSON.parse(text), path);
    expect(reread.format).toBe(format);
    expect(reread.items.map((item) => item.props[0]?.imagePath)).toEqual([
      'assets/sceneandprops/prop_新伞.png',
      'assets/sceneandprops/prop_伞.png',
    ]);
    expect(reread.items.map((item) => [item.sceneId, item.raw.note, item.scenes[0]?.raw.extra])).toEqual([
      ['EP02_SC01', 'kept', 1],
      ['EP02_SC02', 'kept', 1],
    ]);
    if (format !== 'array') expect((JSON.parse(text) as { title: string }).title).toBe('t');
  });

  it('a scene-map keeps its keys and the fields that were not edited', () => {
    const json = {
      EP02_SC01: { 场景: { 名称: '街道', image_name: 'scene_街道.png', mood: '雨' }, 角色: ['老王'], 道具: [{ name: '伞' }], note: 'kept' },
      ' EP02_SC02 ': { scene: { name: '屋内' }, props: [], characters: ['小李'] },
      EP02_SC03: { scene: { 名字: '' }, props: [{ name: 'a/b' }] },
      summary: 'not a shot',
    };
    const file = readScenePropsFile(json, path);
    expect(file.format).toBe('scene-map');
    expect(file.items.map((item) => [item.sceneId, item.roles, item.scenes.map((s) => s.name), item.props.map((p) => p.name)])).toEqual([
      ['EP02_SC01', ['老王'], ['街道'], ['伞']],
      ['EP02_SC02', ['小李'], ['屋内'], []],
      ['EP02_SC03', [], [], ['a/b']],
    ]);
    const [first, ...rest] = file.items;
    const edited = {
      ...file,
      items: [{ ...first, scenes: [{ ...first.scenes[0], imagePath: 'assets/sceneandprops/scene_街道.png' }] }, ...rest],
    };
    const written = JSON.parse(scenePropsFileText(edited)) as Record<string, Record<string, unknown>>;
    expect(Object.keys(written)).toEqual(['EP02_SC01', 'EP02_SC02', 'EP02_SC03']);
    expect(written.EP02_SC01).toEqual({
      场景: { 名称: '街道', image_name: 'scene_街道.png', mood: '雨' },
      角色: ['老王'],
      道具: [{ name: '伞' }],
      note: 'kept',
      scene: { 名称: '街道', name: '街道', image_name: 'scene_街道.png', image_path: 'assets/sceneandprops/scene_街道.png', mood: '雨' },
      characters: ['老王'],
      props: [{ name: '伞', image_name: '', image_path: '' }],
    });
    expect(written.EP02_SC03).toEqual({ props: [{ name: 'a/b', image_name: '', image_path: '' }], characters: [] });
    expect(readScenePropsFile(written, path).items[0]?.scenes[0]?.imagePath).toBe('assets/sceneandprops/scene_街道.png');
  });

  it.each([
    ['an object without shots', { title: 'x' }, 'items', 0],
    ['a text', 'x', 'items', 0],
    ['a map of texts', { EP01_SC01: 'x' }, 'items', 0],
  ])('%s reads as %s with no shots', (_label, json, format, count) => {
    const file = readScenePropsFile(json, path);
    expect([file.format, file.items.length]).toEqual([format, count]);
  });

  it.each([
    ['roles', { items: [{ scene_id: 'EP01_SC01', roles: [{ name: '阿青' }, { 名字: '老周' }, '小满'] }] }],
    ['characters of a scene map', { EP01_SC01: { scene: { name: '码头' }, characters: [{ name: '阿青' }, { 名称: '老周' }, '小满'] } }],
  ])('%s given as objects keep their names', (_label, json) => {
    expect(readScenePropsFile(json, path).items[0]?.roles).toEqual(['阿青', '老周', '小满']);
  });
});

describe('lip-sync candidates', () => {
  const voiceFile = {
    path: 'assets/script/voice_scenes_out_part01.json',
    json: {
      chapters: [
        {
          scenes: [
            { scene_id: 'EP01_SC01', narrator_instructions: '老王', scene_title: '开场', voice_content: '走吧' },
            { scene_id: 'EP01_SC02', narrator_instructions: '旁白', voice_content: '很久以前' },
            { scene_id: 'EP01_SC03', narrator_instructions: '小李', voice_type: '内心OS' },
            { scene_id: 'ep01_sc04', narrator_instruction: ' 小李 ', title: '对话' },
            { scene_number: '10', narrator_instructions: '老王' },
          ],
        },
        {
          scenes: [
            { narrator_instructions: '老王' },
            { scene_id: 'EP01_SC01/../../x', narrator_instructions: '老王' },
            { id: 'EP01_SC08', narrator_instructions: '系统音' },
            { id: 'EP01_SC09', narrator_instructions: '老王', voice_type: '无' },
            { id: 'EP01_SC11', narrator_instructions: '' },
            { id: 'EP01_SC12', narrator_instructions: '空' },
            { id: 'EP01_SC13', narrator_instructions: '老王' },
          ],
        },
      ],
    },
  };
  const clips = [1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13].map((n) => `EP01_SC${String(n).padStart(2, '0')}.mp4`);
  const input: LipSyncInput = {
    clipNames: [...clips, 'ep01_sc04_s2v.mp4', 'notes.txt'],
    voiceFiles: [voiceFile],
    audioNames: ['EP01_SC01_3.20s.wav', 'EP01_SC01.mp3', 'EP01_SC04_1.50s.wav', 'ep01_sc04.WAV', 'EP01_SC10_2.00s.mp3', 'EP01_SC13.mp3'],
    faceImages: {
      EP01_SC01: ['face_10.jpg', 'face_2.jpg', 'face_0.JPG', 'notes.json', 'EP01_SC01_first_frame.txt'],
      ep01_sc04: ['face_0.webp'],
    },
    faceSelection: { ep01_sc01: 1, EP01_SC04: 5 },
    faceRecords: {
      EP01_SC01: [{ sessionId: 's0', faceId: 'f0' }, { session_id: 's1', face_id: 'f1' }, {}],
      EP01_SC04: [{ sessionId: 's4' }],
    },
    audioDurations: { 'EP01_SC01.mp3': 3.2, 'ep01_sc04.WAV': 1.5 },
    removedIds: ['ep01_sc13'],
  };

  it('keeps spoken shots with a clip, finds their audio and faces, and orders them by id', () => {
    const candidates = lipSyncCandidates(input, 'zh');
    // Narration, silence, the system voice and inner voices are left out; so are the removed shot and
    // the path-like id, which is rebuilt from its digits and has no clip of that name.
    expect(candidates.map((c) => c.sceneId)).toEqual(['EP01_SC01', 'EP01_SC04', 'EP01_SC06', 'EP01_SC10']);
    const [first, fourth, sixth, tenth] = candidates;
    expect(first).toEqual({
      sceneId: 'EP01_SC01',
      part: 1,
      title: '开场',
      voiceRole: '老王',
      voiceContent: '走吧',
      sourceVideoPath: 'output/videos/EP01_SC01.mp4',
      audioPath: 'assets/audios/EP01_SC01.mp3',
      outputVideoPath: 'output/videos/EP01_SC01_s2v.mp4',
      selectedFacePath: 'assets/s2v_faces/EP01_SC01/face_2.jpg',
      facePaths: [
        'assets/s2v_faces/EP01_SC01/face_0.JPG',
        'assets/s2v_faces/EP01_SC01/face_2.jpg',
        'assets/s2v_faces/EP01_SC01/face_10.jpg',
      ],
      faceSession: { sessionId: 's1', faceId: 'f1' },
      durationSeconds: 3.2,
      hasAudio: true,
      hasFaces: true,
      hasOutput: false,
      missingReasons: [],
    });
    expect(fourth).toMatchObject({
      title: '对话',
      voiceRole: '小李',
      audioPath: 'assets/audios/ep01_sc04.WAV',
      selectedFacePath: 'assets/s2v_faces/EP01_SC04/face_0.webp',
      faceSession: { sessionId: 's4', faceId: '' },
      durationSeconds: 1.5,
      hasOutput: true,
    });
    // The position gives the number of a shot without one.
    expect(sixth).toMatchObject({
      audioPath: '',
      hasAudio: false,
      hasFaces: false,
      selectedFacePath: '',
      faceSession: null,
      durationSeconds: null,
    });
    expect(sixth?.missingReasons).toEqual(['缺少音频', '未识别人脸']);
    expect(tenth).toMatchObject({ audioPath: 'assets/audios/EP01_SC10_2.00s.mp3', missingReasons: ['未识别人脸'] });
    expect(lipSyncCandidates(input, 'en')[2]?.missingReasons).toEqual(['No audio', 'No face detected']);
    expect(candidates.map(lipSyncMode)).toEqual(['kling', 'standard', 'standard', 'standard']);
    // The path-like id only ever names files inside the clip folder.
    expect(
      lipSyncCandidates({ ...input, clipNames: ['EP01_SC101.MP4'], removedIds: [] }, 'zh').map((c) => [
        c.sceneId,
        c.sourceVideoPath,
        c.outputVideoPath,
      ]),
    ).toEqual([['EP01_SC101', 'output/videos/EP01_SC101.mp4', 'output/videos/EP01_SC101_s2v.mp4']]);
  });

  it.each([
    [['EP01_SC01_2.00s.wav', 'EP01_SC01.mp3', 'EP01_SC01.wav'], 'EP01_SC01.wav'],
    [['EP01_SC01_2.00s.wav', 'EP01_SC01.mp3'], 'EP01_SC01.mp3'],
    [['EP01_SC010.wav', 'EP01_SC01x.wav', 'Ep01_Sc01_a.wav', 'EP01_SC01_b.wav'], 'Ep01_Sc01_a.wav'],
    [['EP01_SC010_1.00s.wav'], ''],
  ])('audio among %j is %j', (audioNames, audio) => {
    const [candidate] = lipSyncCandidates(
      {
        clipNames: ['EP01_SC01.mp4'],
        voiceFiles: [{ path: 'p.json', json: [{ scene_id: 'EP01_SC01', narrator_instructions: '老王' }] }],
        audioNames,
        faceImages: {},
        faceSelection: {},
        removedIds: [],
      },
      'zh',
    );
    expect(candidate?.audioPath).toBe(audio && `assets/audios/${audio}`);
  });

  it('a narrator shot never becomes a candidate, even with a clip, audio and faces', () => {
    const candidates = lipSyncCandidates(
      {
        ...input,
        clipNames: ['EP01_SC02.mp4'],
        audioNames: ['EP01_SC02.wav'],
        faceImages: { EP01_SC02: ['face_0.jpg'] },
        removedIds: [],
      },
      'zh',
    );
    expect(candidates).toEqual([]);
  });

  it('a later shot with the same id replaces the earlier one; ids sort by number', () => {
    const later = {
      path: 'assets/script/voice_scenes_out_part02.json',
      json: [
        { scene_id: 'EP01_SC01', narrator_instructions: '小张', title: '重写' },
        { scene_id: 'EP02_SC02', narrator_instructions: '小张' },
      ],
    };
    const candidates = lipSyncCandidates(
      { ...input, voiceFiles: [voiceFile, later], clipNames: [...input.clipNames, 'EP02_SC02.mp4', 'EP1_SC100.mp4'] },
      'zh',
    );
    expect(candidates.map((c) => [c.sceneId, c.voiceRole])).toEqual([
      ['EP01_SC01', '小张'],
      ['EP01_SC04', '小李'],
      ['EP01_SC06', '老王'],
      ['EP01_SC10', '老王'],
      ['EP02_SC02', '小张'],
    ]);
  });
});

describe('speech plan', () => {
  const item = (sceneId: string, voiceRole: string, narratorText: string, voiceContent: string): VoiceSceneItem => ({
    sceneId,
    part: 1,
    sourceFile: 'assets/script/voice_scenes_out_part01.json',
    sceneText: '',
    narratorText,
    voiceRole,
    voiceContent,
    characters: [],
    raw: {},
  });
  const items = [
    item('EP01_SC03', '旁白', '', '很久以前'),
    item('EP01_SC01', '', ' 小李 ', '你好'),
    item('EP01_SC02', '老王', '小李', '嗯'),
    item('EP01_SC04', '阿强', '', '  '),
    item('EP01_SC05', '', '', '无名'),
    item('EP01_SC06', '小张', '', '走'),
  ];
  const voiceMapping = { 旁白: { voice_name: 'v1' }, 老王: { voice_name: 'v2' } };

  it.each([
    [true, ['EP01_SC01', 'EP01_SC05', 'EP01_SC06']],
    [false, ['EP01_SC03', 'EP01_SC01', 'EP01_SC02', 'EP01_SC05', 'EP01_SC06']],
  ])('skipping existing audio: %s', (skipExisting, pending) => {
    const plan = speechPlan({ items, existingAudioIds: ['ep01_sc03', 'EP01_SC02', 'EP01_SC04', 'EP09_SC09'], voiceMapping, skipExisting });
    expect(plan.pendingScenes.map((scene) => scene.sceneId)).toEqual(pending);
    expect(plan).toMatchObject({
      totalVoiceScenes: 5,
      generatedSceneIds: ['EP01_SC02', 'EP01_SC03'],
      missingVoiceRoles: ['小张', '小李'].sort(),
      voiceMappedCount: 2,
    });
  });
});
