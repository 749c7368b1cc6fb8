import { describe, expect, it } from 'vitest';
import {
  buildClipScenes,
  clipAudioFile,
  clipDurationSeconds,
  clipPrompt,
  clipRunTargets,
  detectionTargets,
  detectedSelection,
  heldTaskPercent,
  isClipEligible,
  lipSyncRunTargets,
  readDeletedIds,
  readFaceData,
  readFaceSelection,
  readLipSyncOptions,
  readVideoServiceOptions,
  staleFaceFiles,
  videoClipServiceGroup,
} from './clips';
import { lipSyncCandidates, type LipSyncInput } from './scriptRecords';

describe('clip length and eligibility', () => {
  it.each([
    [3.2, 'narration', 4],
    [1.5, 'narration', 2],
    [4, 'narration', 4],
    [4.01, 'story', 5],
    [null, 'story', 2],
    [null, 'narration', null],
    [0, 'narration', null],
  ] as const)('audio %s s in %s mode gives %s', (seconds, mode, expected) => {
    expect(clipDurationSeconds(seconds, mode)).toBe(expected);
  });

  it.each([
    [{ hasImage: true, hasAudio: false }, 'narration', false],
    [{ hasImage: true, hasAudio: false }, 'story', true],
    [{ hasImage: false, hasAudio: true }, 'story', false],
    [{ hasImage: true, hasAudio: true }, 'narration', true],
  ] as const)('%o in %s mode eligible: %s', (scene, mode, expected) => {
    expect(isClipEligible(scene, mode)).toBe(expected);
  });
});

describe('audio of a shot', () => {
  // Lip sync reads its audio through the script records' candidates.
  const lipSyncAudio = (id: string, audioNames: string[]) =>
    lipSyncCandidates(
      {
        clipNames: [`${id}.mp4`],
        voiceFiles: [{ path: 'assets/script/voice_scenes_out_part01.json', json: [{ scene_id: id, narrator_instructions: '林夏' }] }],
        audioNames,
        faceImages: {},
        faceSelection: {},
        removedIds: [],
      },
      'zh',
    )[0]?.audioPath ?? null;

  it('with an exact mp3 and a wav with a length suffix, lip sync takes the exact name, the clip section the first listed', () => {
    const files = ['EP01_SC01_3.20s.wav', 'EP01_SC01.mp3', 'EP01_SC010.wav'];
    expect(lipSyncAudio('EP01_SC01', files)).toBe('assets/audios/EP01_SC01.mp3');
    expect(clipAudioFile('EP01_SC01', files)).toBe('EP01_SC01_3.20s.wav');
  });

  it.each([
    ['EP01_SC01', ['EP01_SC01.mp3', 'EP01_SC01.wav'], 'EP01_SC01.wav', 'EP01_SC01.mp3'],
    ['EP01_SC01', ['EP01_SC010.wav'], '', null],
    ['EP01_SC02', ['EP01_SC02_1.50s.wav'], 'EP01_SC02_1.50s.wav', 'EP01_SC02_1.50s.wav'],
    ['EP01_SC03', ['EP01_SC03'], '', 'EP01_SC03'],
  ])('%s among %j: lip sync %j, clip %j', (id, list, lip, clip) => {
    expect(lipSyncAudio(id, list)).toBe(lip ? `assets/audios/${lip}` : '');
    expect(clipAudioFile(id, list)).toBe(clip);
  });
});

describe('clip scenes', () => {
  it('joins shots, pictures, audio, clips and lengths in natural order', () => {
    const scenes = buildClipScenes(
      [
        { sceneId: 'EP01_SC10', part: 1, record: { scene_description: '雨夜', video_description: '推镜' } },
        { sceneId: 'EP01_SC02', part: 1, record: {} },
      ],
      {
        envFiles: ['EP01_SC02.jpg', 'EP01_SC03_extra.png', 'cover.png'],
        audioFiles: ['EP01_SC02_3.20s.wav'],
        videoFiles: ['EP01_SC02.mp4', 'EP01_SC02_s2v.mp4'],
        durations: new Map([['EP01_SC02_3.20s.wav', 3.2]]),
      },
    );
    expect(scenes.map((scene) => [scene.sceneId, scene.part, scene.imagePath, scene.hasImage, scene.videoPath])).toEqual([
      ['EP01_SC02', 1, 'EP01_SC02.jpg', true, 'EP01_SC02.mp4'],
      ['EP01_SC03', null, 'EP01_SC03_extra.png', true, null],
      ['EP01_SC10', 1, 'EP01_SC10.png', false, null],
    ]);
    expect(scenes[0]).toMatchObject({
      audioPath: 'EP01_SC02_3.20s.wav',
      durationSeconds: 3.2,
      hasAudio: true,
      prompt: '动态场景，细节丰富',
    });
    expect(scenes[2].prompt).toBe('雨夜 镜头运动描述：推镜');
  });

  it.each([
    [{ description: 'a' }, 'a'],
    [{ 描述: 'b', video_description: 'pan' }, 'b 镜头运动描述：pan'],
    [{ scene: 'c' }, 'c'],
    [{ scene_content: '雨中街角', video_description: '跟拍' }, '雨中街角 镜头运动描述：跟拍'],
    [{ sceneText: 'd' }, 'd'],
    [{ content: 'e', scene_content: 'f' }, 'f'],
    [{ scene_description: 'g', scene_content: 'h' }, 'g'],
    [{ scene_description: '  ' }, '动态场景，细节丰富'],
  ])('prompt of %o', (record, expected) => expect(clipPrompt(record)).toBe(expected));

  it('targets: the card, the chosen shot, or the eligible ones without clips', () => {
    const scenes = buildClipScenes([], {
      envFiles: ['EP01_SC01.png', 'EP01_SC02.png', 'EP01_SC03.png'],
      audioFiles: ['EP01_SC01.wav', 'EP01_SC02.wav'],
      videoFiles: ['EP01_SC01.mp4'],
      durations: new Map(),
    });
    const ids = (list: { sceneId: string }[]) => list.map((scene) => scene.sceneId);
    expect(ids(clipRunTargets(scenes, { mode: 'narration', target: 'batch', skipExisting: true }))).toEqual(['EP01_SC02']);
    expect(ids(clipRunTargets(scenes, { mode: 'story', target: 'batch', skipExisting: false }))).toEqual([
      'EP01_SC01',
      'EP01_SC02',
      'EP01_SC03',
    ]);
    expect(ids(clipRunTargets(scenes, { mode: 'narration', target: 'single', chosen: 'EP01_SC03', skipExisting: true }))).toEqual([
      'EP01_SC03',
    ]);
    expect(ids(clipRunTargets(scenes, { mode: 'narration', target: 'batch', card: 'EP01_SC01', skipExisting: true }))).toEqual([
      'EP01_SC01',
    ]);
  });

  it.each([
    [undefined, 35],
    ['60', 60],
    ['', 35],
    [5, 10],
    [50.4, 50],
    [100, 95],
  ])('task percentage %s is shown as %s', (percent, shown) => expect(heldTaskPercent(percent)).toBe(shown));
});

describe('service options', () => {
  it('video services: size filter, names, defaults and the default mark', () => {
    const items = [
      {
        code: 'clips',
        value: {
          default_service: 'wanvideo_i2v',
          video_gen_services: [
            { title: '万相', value: { service: 'wanvideo_i2v', task_code: 'wan_code', supportedSizes: ['720P'] } },
            { name: 'Generic', service: 'comfy', supported_sizes: [] },
            { value: { title: 'Inner', service: 'hd', supported_sizes: ['1080P'] } },
            {},
          ],
        },
      },
    ];
    expect(readVideoServiceOptions(items, '720P')).toEqual([
      { name: '万相 (默认)', service: 'wanvideo_i2v', task_code: 'wan_code', subtitle: '', supported_sizes: ['720P'] },
      { name: 'Generic', service: 'comfy', task_code: 'comfyui_image_to_video', subtitle: '', supported_sizes: [] },
      { name: '视频生成服务', service: 'default_i2v', task_code: 'comfyui_image_to_video', subtitle: '', supported_sizes: [] },
    ]);
    expect(readVideoServiceOptions(items, '1080P').map((option) => option.name)).toEqual(['Generic', 'Inner', '视频生成服务']);
    expect(readVideoServiceOptions([{ value: [{ service: 'x' }] }], '720P').map((option) => option.name)).toEqual(['x']);
  });

  it.each([
    ['text-image-video-clips', 't2i_video_clip_model_dropdown'],
    ['reference-image-new-video-clips', 'ref_new_video_clip_model_dropdown'],
    ['reference-image-video-clips', 'ref_video_clip_model_dropdown'],
  ])('%s reads %s', (section, group) => expect(videoClipServiceGroup(section)).toBe(group));

  it('lip-sync services drop incomplete entries', () => {
    expect(
      readLipSyncOptions([
        { code: 'k', value: { title: '可灵', service: 'kling', taskCode: 'kling_code' } },
        { code: 'plain', value: { service: 's2v', task_code: 'code2' } },
        { code: 'broken', value: { title: 'no code', service: 's' } },
        { code: 'none' },
      ]),
    ).toEqual([
      { name: '可灵', service: 'kling', task_code: 'kling_code' },
      { name: 'plain', service: 's2v', task_code: 'code2' },
    ]);
  });
});

describe('face files', () => {
  it('selection: upper-case ids, whole numbers from 0 only; unreadable counts as empty', () => {
    expect(readFaceSelection('{"ep01_sc01":1,"EP01_SC02":-1,"EP01_SC03":1.5,"EP01_SC04":"2"}')).toEqual({ EP01_SC01: 1, EP01_SC04: 2 });
    expect(readFaceSelection('{not json')).toEqual({});
  });

  it.each([
    ['{"deleted":["ep01_sc01"]}', ['EP01_SC01']],
    ['{"scenes":["EP01_SC02"]}', ['EP01_SC02']],
    ['["EP01_SC03"]', ['EP01_SC03']],
    ['{"EP01_SC04":true,"EP01_SC05":false}', ['EP01_SC04']],
    ['', []],
  ])('deleted ids of %s', (content, ids) => expect([...readDeletedIds(content)]).toEqual(ids));

  it('face data: upper-case ids, the count defaulting to the faces, entries that are not objects dropped', () => {
    const data = readFaceData('{"ep01_sc01":{"faces":[{"session_id":"s","face_id":"f"},{"sessionId":"s"}]},"EP01_SC02":3}');
    expect(data).toEqual({ EP01_SC01: { faces: [{ session_id: 's', face_id: 'f' }, { sessionId: 's' }], totalCount: 2 } });
  });

  it('a selectedIndex out of range keeps the previous choice', () => {
    expect(detectedSelection({ selectedIndex: 3, detail: [{}, {}] }, 2)).toBeNull();
    expect(detectedSelection({ selectedIndex: 1 }, 2)).toBe(1);
  });

  it.each([
    ['fewer faces than before', ['face_0.jpg', 'face_1.jpg', 'face_2.jpg'], ['face_0.jpg'], ['face_1.jpg', 'face_2.jpg']],
    [
      'other numbering and kinds',
      ['face_0.jpg', 'face_01.jpg', 'face_0.png', 'old.webp', 'FACE_1.JPEG'],
      ['face_0.jpg', 'face_1.jpg'],
      ['face_01.jpg', 'face_0.png', 'old.webp', 'FACE_1.JPEG'],
    ],
    ['no face found', ['face_0.jpg', 'face_7.jpg'], [], ['face_0.jpg', 'face_7.jpg']],
    ['notes beside the crops stay', ['notes.json', 'face_0.jpg'], ['assets/s2v_faces/EP01_SC01/face_0.jpg'], []],
  ])('re-detecting removes every picture it did not write (%s)', (_case, files, written, stale) => {
    expect(staleFaceFiles(files, written)).toEqual(stale);
  });
});

describe('lip-sync runs', () => {
  const input = (extra: Partial<LipSyncInput> = {}): LipSyncInput => ({
    clipNames: ['EP01_SC01.mp4', 'EP01_SC02.mp4', 'EP01_SC03.mp4', 'EP01_SC03_s2v.mp4', 'EP02_SC01.mp4', 'EP01_SC101.mp4'],
    voiceFiles: [
      {
        path: 'assets/script/voice_scenes_out_part01.json',
        json: [
          { scene_id: 'EP01_SC01', narrator_instructions: '甲' },
          { scene_id: 'EP01_SC02', narrator_instructions: '乙' },
          { scene_id: 'EP01_SC03', narrator_instructions: '丙' },
          // A stored id that is not wholly an id is rebuilt from its digits: it never names a path.
          { scene_id: 'EP01_SC01/../../x', narrator_instructions: '丁' },
        ],
      },
      { path: 'assets/script/voice_scenes_out_part02.json', json: [{ scene_id: 'EP02_SC01', narrator_instructions: '戊' }] },
    ],
    audioNames: ['EP01_SC01.wav', 'EP01_SC03.wav', 'EP02_SC01.wav'],
    faceImages: { EP01_SC01: ['face_0.jpg'], EP01_SC03: ['face_0.jpg'], EP02_SC01: ['face_0.jpg'] },
    faceSelection: {},
    removedIds: [],
    ...extra,
  });
  const scenes = lipSyncCandidates(input(), 'zh');
  const ids = (list: { sceneId: string }[]) => list.map((scene) => scene.sceneId);

  it('a path-like stored id becomes a plain shot id inside the video folder', () => {
    const rebuilt = scenes.find((scene) => scene.voiceRole === '丁');
    expect(rebuilt).toMatchObject({ sceneId: 'EP01_SC101', sourceVideoPath: 'output/videos/EP01_SC101.mp4' });
  });

  it("run targets: the card, the ticked ready ones, else the part's ready ones without results", () => {
    expect(ids(lipSyncRunTargets(scenes, { ticked: new Set(), part: 'all', skipExisting: true }))).toEqual(['EP01_SC01', 'EP02_SC01']);
    expect(ids(lipSyncRunTargets(scenes, { ticked: new Set(), part: 'EP01', skipExisting: false }))).toEqual(['EP01_SC01', 'EP01_SC03']);
    expect(ids(lipSyncRunTargets(scenes, { ticked: new Set(['EP01_SC03', 'EP01_SC02']), part: 'EP02', skipExisting: false }))).toEqual([
      'EP01_SC03',
    ]);
    expect(ids(lipSyncRunTargets(scenes, { card: 'EP01_SC02', ticked: new Set(), part: 'all', skipExisting: true }))).toEqual([
      'EP01_SC02',
    ]);
  });

  it("detection targets: the part's shots, without those with faces while skipping", () => {
    expect(ids(detectionTargets(scenes, 'EP01', true))).toEqual(['EP01_SC02', 'EP01_SC101']);
    expect(ids(detectionTargets(scenes, 'EP02', false))).toEqual(['EP02_SC01']);
  });
});
