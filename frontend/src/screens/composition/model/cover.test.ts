import { describe, expect, it } from 'vitest';
import {
  autoCoverPrompt,
  coverCheck,
  coverFileName,
  coverFormReducer,
  coverImagePaths,
  coverOutputPath,
  coverService,
  coverSize,
  coverTaskPercent,
  initialCoverForm,
  isDownloadableUrl,
  listedCovers,
  REFERENCE_COVER_TEMPLATE,
  type CoverForm,
  type CoverFormAction,
  type CoverImage,
} from './cover';

const image = (path: string): CoverImage => ({ path, name: path.split('/').at(-1) ?? path });
const base = image('/pics/frame.png');
const reference = image('/pics/style.jpg');

describe('output size', () => {
  it.each([
    ['16:9', 2560, 1440],
    ['4:3', 1920, 1440],
    ['9:16', 1440, 2560],
    ['3:4', 1440, 1920],
    // 1440 × 11 / 7 = 2262.86 → 2263, raised to the even 2264.
    ['11:7', 2264, 1440],
    ['1:1', 1440, 1440],
    ['x', 2560, 1440],
    ['0:9', 2560, 1440],
    ['16:9:1', 2560, 1440],
    ['', 2560, 1440],
  ])('%s → %i×%i', (ratio, width, height) => {
    expect(coverSize(ratio)).toEqual({ width, height });
  });
});

describe('files', () => {
  it('names a cover by its local moment and lists pictures newest first', () => {
    const moment = new Date(2024, 0, 5, 7, 8, 9);
    expect(coverFileName(moment)).toBe('cover_20240105_070809.png');
    expect(coverOutputPath(moment)).toBe('output/images/cover_images/cover_20240105_070809.png');
    expect(
      listedCovers(['cover_20240101_000000.png', 'notes.txt', 'cover_20240301_120000.JPG', 'a.webp', 'cover.jpeg', 'b.bmp', 'c.gif']),
    ).toEqual(['cover_20240301_120000.JPG', 'cover_20240101_000000.png', 'cover.jpeg', 'a.webp']);
  });

  it.each([
    ['https://files.test/a.png', true],
    ['HTTP://127.0.0.1:9/files/a.png', true],
    ['file-123', false],
    ['/tmp/a.png', false],
    ['ftp://x/a.png', false],
    ['', false],
    [undefined, false],
  ])('%s is a downloadable address: %s', (value, expected) => {
    expect(isDownloadableUrl(value)).toBe(expected);
  });
});

describe('model service', () => {
  it.each([
    [{ name: 'Seedream', service: ' SEEDREAM ', task_code: 'rh_image_generate' }, 'seedream', 'Seedream'],
    [{ name: 'RH', service: 'runninghub_image', task_code: 'runninghub_edit' }, 'seedream', 'RH'],
    [{ name: '', service: 'nanobanana', task_code: 'nanobanana_image' }, 'nanobanana', 'nanobanana'],
    [{ name: 'Nano', service: 'nano_image', task_code: 'nanobanana_image' }, 'nano_image', 'Nano'],
  ])('%o runs on %s', (option, service_name, taskName) => {
    expect(coverService(option)).toEqual({ service_name, task_code: option.task_code, taskName });
  });

  it.each([
    [{ name: 'X', service: 'foo', task_code: 't' }, 'Unsupported cover image service: foo'],
    [{ name: 'X', service: 'seedream', task_code: ' ' }, 'Cover image model configuration is incomplete.'],
    [{ name: 'X', service: '', task_code: 't' }, 'Cover image model configuration is incomplete.'],
  ])('%o fails with "%s"', (option, message) => {
    expect(() => coverService(option)).toThrow(new Error(message));
  });
});

describe('checks before a cover is asked for', () => {
  const ready = { title: '星河', base, reference: null, prompt: 'p', hasModel: true };
  it.each([
    ['nothing given', { title: ' ', base: null, reference: null, prompt: '', hasModel: false }, 'title'],
    ['a title only', { title: '星河', base: null, reference: null, prompt: '', hasModel: false }, 'image'],
    ['a reference without base', { ...ready, base: null, reference, prompt: '' }, 'baseWithReference'],
    ['no prompt', { ...ready, prompt: '  ', hasModel: false }, 'prompt'],
    ['no model', { ...ready, hasModel: false }, 'model'],
    ['everything', ready, null],
    ['base and reference', { ...ready, reference }, null],
  ])('%s → %s', (_what, input, expected) => {
    expect(coverCheck(input)).toBe(expected);
  });

  it('sends the base first, then the reference', () => {
    expect(coverImagePaths(base, reference)).toEqual(['/pics/frame.png', '/pics/style.jpg']);
    expect(coverImagePaths(null, reference)).toEqual(['/pics/style.jpg']);
  });

  it.each([
    [30, 30],
    [99, 95],
    ['60', 60],
    [0, 45],
    [undefined, 45],
    ['x', 45],
  ])('task progress %s shows %i %%', (progress, percent) => {
    expect(coverTaskPercent(progress)).toBe(percent);
  });
});

describe('prompt templates', () => {
  it('opens the brief and fills the title, or the placeholder when there is none', () => {
    const zh = autoCoverPrompt({ title: ' 星河旅人 ', hasReference: false, language: 'zh' });
    expect(zh.startsWith('为图片制作封面，封面标题：“星河旅人”，必须符合以下设计标准：\n1. ')).toBe(true);
    expect(zh.split('\n').filter((line) => /^\d\. /.test(line))).toHaveLength(4);
    const en = autoCoverPrompt({ title: '', hasReference: false, language: 'en' });
    expect(
      en.startsWith('Create a cover image from the uploaded image. Cover title: "Enter the title here". Follow these design standards:\n'),
    ).toBe(true);
    expect(autoCoverPrompt({ title: '', hasReference: false, language: 'zh' })).toContain('“这里填入标题”');
  });

  it('words the reference template exactly', () => {
    expect(autoCoverPrompt({ title: '星河', hasReference: true, language: 'zh' })).toBe(
      '参考图片2的文字风格和位置为图片1生成精美封面，封面标题为：“星河”。',
    );
    expect(autoCoverPrompt({ title: 'Star', hasReference: true, language: 'en' })).toBe(
      'Use image 2 as the reference for typography style and title placement, then create a polished cover from image 1. Cover title: "Star".',
    );
    expect(REFERENCE_COVER_TEMPLATE.zh).toContain('{title}');
  });
});

describe('prompt modes', () => {
  const run = (actions: CoverFormAction[], start: CoverForm = initialCoverForm()) => actions.reduce(coverFormReducer, start);
  const zh = 'zh' as const;
  const brief = (title: string) => autoCoverPrompt({ title, hasReference: false, language: zh });
  const withReference = (title: string) => autoCoverPrompt({ title, hasReference: true, language: zh });

  it('puts nothing in before the first picture; the project name only fills an empty title', () => {
    const form = run([
      { type: 'defaultTitle', title: '项目名', language: zh },
      { type: 'defaultTitle', title: '另一个', language: zh },
    ]);
    expect(form).toMatchObject({ title: '项目名', prompt: '', promptMode: 'auto', aspectRatio: '16:9' });
  });

  it('in auto mode follows the title and the reference', () => {
    let form = run([
      { type: 'title', title: '星河', language: zh },
      { type: 'image', slot: 'base', image: base, language: zh },
    ]);
    expect(form.prompt).toBe(brief('星河'));
    form = run([{ type: 'title', title: '银河', language: zh }], form);
    expect(form.prompt).toBe(brief('银河'));
    form = run([{ type: 'image', slot: 'reference', image: reference, language: zh }], form);
    expect(form.prompt).toBe(withReference('银河'));
    form = run([{ type: 'image', slot: 'reference', image: null, language: zh }], form);
    expect(form).toMatchObject({ prompt: brief('银河'), promptMode: 'auto', reference: null });
  });

  it('after an edit the title no longer changes the prompt, nor does removing the reference', () => {
    let form = run([
      { type: 'title', title: '星河', language: zh },
      { type: 'image', slot: 'base', image: base, language: zh },
      { type: 'image', slot: 'reference', image: reference, language: zh },
      { type: 'prompt', prompt: '我的提示词' },
      { type: 'title', title: '银河', language: zh },
      { type: 'image', slot: 'reference', image: null, language: zh },
    ]);
    expect(form).toMatchObject({ title: '银河', prompt: '我的提示词', promptMode: 'custom' });
    // Choosing a picture refills only an empty custom prompt.
    form = run([{ type: 'image', slot: 'reference', image: reference, language: zh }], form);
    expect(form.prompt).toBe('我的提示词');
    form = run(
      [
        { type: 'prompt', prompt: ' ' },
        { type: 'image', slot: 'base', image: null, language: zh },
      ],
      form,
    );
    expect(form).toMatchObject({ prompt: withReference('银河'), promptMode: 'custom' });
    // An emptied custom prompt is not refilled by removing the reference.
    form = run(
      [
        { type: 'prompt', prompt: '' },
        { type: 'image', slot: 'reference', image: null, language: zh },
      ],
      form,
    );
    expect(form.prompt).toBe('');
  });
});
