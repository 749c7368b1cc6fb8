import { describe, expect, it } from 'vitest';
import {
  appearanceLine,
  cardDialogueLine,
  dialogueLineFromVoiceText,
  englishSummary,
  generationErrorText,
  instructionCounts,
  isCancellation,
  isEnglishChooser,
  missingImagesError,
  partDisplayText,
  partDisplayTextEnglish,
  voiceCandidates,
  VoiceJobQueue,
  voicePrompt,
  VOICE_OUTPUTS_MARKER,
  voiceRequiredText,
  withPartDisplay,
  withVoiceRequired,
} from './cardTexts';

const voices = new Map<string, Set<string>>([
  [VOICE_OUTPUTS_MARKER, new Set()],
  ['林月', new Set(['EP02', 'EP01'])],
  ['lin', new Set(['EP01'])],
]);

describe('dialogue texts', () => {
  it.each([
    ['林月', voices, '是：EP01、EP02', '台词位置：2 个分片', 'Dialogue location: 2 episodes'],
    [' LIN ', voices, '是：EP01', '台词位置：1 个分片', 'Dialogue location: 1 episode'],
    ['阿青', voices, '否', '台词位置：无', 'Dialogue location: None'],
    ['林月', new Map(), '待分镜', '台词位置：待分镜', 'Dialogue location: Pending storyboard'],
  ])('%s', (name, map, stored, zh, en) => {
    expect(voiceRequiredText(name, map)).toBe(stored);
    expect(cardDialogueLine(name, map, 'zh')).toBe(zh);
    expect(cardDialogueLine(name, map, 'en')).toBe(en);
  });

  it('the write-back changes only what differs', () => {
    const unchanged = [{ name: '林月', 是否需要配音: '是：EP01、EP02' }];
    expect(withVoiceRequired(unchanged, voices)).toEqual({ list: unchanged, changed: false });
    const result = withVoiceRequired([...unchanged, { name: '阿青' }], voices);
    expect(result.changed).toBe(true);
    expect(result.list[0]).toBe(unchanged[0]);
    expect(result.list[1]).toEqual({ name: '阿青', 是否需要配音: '否' });
  });

  it.each([
    ['是：EP01、EP02', '台词位置：EP01, EP02'],
    ['需要配音：是，EP03', '台词位置：EP03'],
    ['Dialogue location: none', '台词位置：无'],
    ['否', '台词位置：无'],
    ['', '台词位置：待分镜'],
  ])('voice text %j', (text, line) => {
    expect(dialogueLineFromVoiceText(text, 'zh')).toBe(line);
  });
});

describe('appearance and part display', () => {
  it.each([
    [{ hasStoryboards: false, partCount: 3 }, '出现位置：待分镜'],
    [{ hasStoryboards: true, partCount: 2 }, '出现位置：2 个分片'],
    [{ hasStoryboards: true, storedText: 'EP01，共 3 个分镜；EP03，共 1 个分镜；ep01' }, '出现位置：2 个分片'],
    [{ hasStoryboards: true, storedText: '无' }, '出现位置：无'],
    [{ hasStoryboards: true, storedText: '' }, ''],
  ])('%j', (input, line) => {
    expect(appearanceLine(input, 'zh')).toBe(line);
  });

  it('part display in episode order, in both forms, rewritten only where it differs', () => {
    const counts = new Map([
      ['EP10', 1],
      ['EP02', 3],
    ]);
    expect(partDisplayText(counts)).toBe('EP02，共 3 个分镜；EP10，共 1 个分镜');
    expect(partDisplayTextEnglish(counts)).toBe('EP02, 3 shots; EP10, 1 shot');
    const records = [
      { name: '宫殿', part_display: 'EP02，共 3 个分镜；EP10，共 1 个分镜' },
      { name: '街', part_display: 'EP01，共 1 个分镜' },
      { name: '桥' },
    ];
    const same = withPartDisplay(records, (r) => (r.name === '宫殿' ? counts : undefined));
    expect(same.changed).toBe(true);
    expect(same.list[0]).toBe(records[0]);
    expect(same.list[1]).toEqual({ name: '街', part_display: '' });
    // An asset never used gets no empty field added.
    expect(same.list[2]).toBe(records[2]);
    expect(withPartDisplay(same.list, (r) => (r.name === '宫殿' ? counts : undefined)).changed).toBe(false);
  });

  it('English rendering of stored summaries', () => {
    expect(englishSummary('EP01，共 1 个分镜；EP02，共 3 个分镜')).toBe('EP01, 1 shot；EP02, 3 shots');
    expect(englishSummary('EP01｜本套服装适用分镜：EP01_SC01-EP01_SC03')).toBe('EP01 | Wardrobe applies to shots：EP01_SC01-EP01_SC03');
    expect(englishSummary('待分镜')).toBe('Pending storyboard');
    expect(isEnglishChooser((_zh, en) => en)).toBe(true);
    expect(isEnglishChooser((zh) => zh)).toBe(false);
  });
});

describe('voices', () => {
  it.each([
    [{ name: 'Luna' }, '请为角色生成一个 3 秒的音色。角色名：Luna，用很快的语速说出:I am Luna，I am Luna'],
    [{ name: 'Luna月' }, '请为角色生成一个 3 秒的音色。角色名：Luna月，用很快的语速说出:我是Luna月，我是Luna月。'],
    [{ name: '' }, '请为角色生成一个 3 秒的音色。角色名：这个角色，用很快的语速说出:我是这个角色，我是这个角色。'],
    [
      { name: '旁白', is_system_narrator: true },
      '自然清晰的普通话中性旁白，沉稳专业、亲切有感染力，语速适中，吐字清楚，适合剧情解说与情绪递进。',
    ],
  ])('prompt of %j', (character, prompt) => {
    expect(voicePrompt(character)).toBe(prompt);
  });

  it('candidates skip voiced and silent characters on request; missing-image refusal lists names', () => {
    const all = [
      { name: 'a', hasVoice: true, dialogueCount: 2 },
      { name: 'b', hasVoice: false, dialogueCount: 0 },
      { name: 'c', hasVoice: false, dialogueCount: 1 },
    ];
    expect(voiceCandidates(all, true, true).map((c) => c.name)).toEqual(['c']);
    expect(voiceCandidates(all, false, true).map((c) => c.name)).toEqual(['a', 'c']);
    expect(missingImagesError(['a', 'b'], 'zh')).toBe('以下选中角色缺少主图/三视图：a、b。请至少为角色生成或添加一张图。');
    expect(missingImagesError(['a', 'b'], 'en')).toContain('turnaround: a, b. Generate');
  });
});

describe('VoiceJobQueue', () => {
  const deferred = () => {
    let resolve!: () => void;
    const promise = new Promise<void>((r) => (resolve = r));
    return { promise, resolve };
  };
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('six jobs under the default limit start five at once and the sixth when one ends', async () => {
    const queue = new VoiceJobQueue();
    const gates = Array.from({ length: 6 }, deferred);
    const started: number[] = [];
    const done = gates.map((gate, i) =>
      queue.add(async () => {
        started.push(i);
        await gate.promise;
        return i;
      }),
    );
    await flush();
    expect(started).toEqual([0, 1, 2, 3, 4]);
    expect([queue.running, queue.waiting]).toEqual([5, 1]);
    gates[2].resolve();
    await flush();
    expect(started).toEqual([0, 1, 2, 3, 4, 5]);
    gates.forEach((g) => g.resolve());
    expect(await Promise.all(done)).toEqual([0, 1, 2, 3, 4, 5]);
    expect([queue.running, queue.waiting]).toEqual([0, 0]);
  });

  it('a failing start callback rejects its job without using a slot; a job throwing at once is rejected', async () => {
    const queue = new VoiceJobQueue(1);
    const ran: string[] = [];
    const refused = queue.add(
      async () => ran.push('refused'),
      () => {
        throw new Error('余额不足');
      },
    );
    const throwing = queue.add(() => {
      throw new Error('立即失败');
    });
    const next = queue.add(async () => ran.push('next'));
    await expect(refused).rejects.toThrow('余额不足');
    await expect(throwing).rejects.toThrow('立即失败');
    await next;
    expect(ran).toEqual(['next']);
    expect(new VoiceJobQueue(0).limit).toBe(1);
  });
});

describe('narrator instructions and errors', () => {
  it('counts the voiced shots per offered instruction by its key', () => {
    const shots = [
      { voice_content: '你好', narrator_instructions: ' 温柔\u3000 低沉 ' },
      { voice_content: '无', narrator_instructions: '温柔 低沉' },
      { voiceContent: 'x', narrator_instruction: ['温柔 低沉', '激动'] },
      { voice_content: 'y' },
    ];
    expect(instructionCounts(['温柔 低沉', '激动', '平静'], shots)).toEqual(
      new Map([
        ['温柔 低沉', 2],
        ['激动', 1],
        ['平静', 0],
      ]),
    );
  });

  it.each([
    ['Request timed out after 300s', '任务超时'],
    ['任务超时（300 秒）', '任务超时'],
    ['', '生成失败'],
    ['余额不足', '余额不足'],
  ])('error text of %j', (message, text) => {
    expect(generationErrorText(message, 'zh')).toBe(text);
  });

  it('cancellations are recognised by their words', () => {
    expect(isCancellation('任务已被用户取消')).toBe(true);
    expect(isCancellation('Cancelled by user')).toBe(true);
    expect(isCancellation('网络错误')).toBe(false);
  });
});
