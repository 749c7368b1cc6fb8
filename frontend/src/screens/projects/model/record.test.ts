import { describe, expect, it } from 'vitest';
import type { Project } from '../../../services/projects';
import {
  defaultProjectForm,
  fitFormToOptions,
  fitFormToStyles,
  isRedrawProject,
  labelTextColor,
  listStyleOptions,
  modeForType,
  overlongProjectName,
  pressedRedrawPreset,
  projectFormFromProject,
  projectInputForSubmit,
  refusedProjectName,
  readDropdownOption,
  readResolutionOption,
  styleAfterRemoval,
  stylePicture,
  withLegacyOptions,
  type ProjectFormOptions,
  type RedrawPreset,
} from './record';

const option = (value: string, title = value, code = value) => ({ code, title, value });
const resolution = (width: number, height: number, aspectRatio: string, description: string) => ({
  code: description,
  title: description,
  value: aspectRatio,
  resolution: { name: `${width}_${height}`, width, height, aspectRatio, description },
});

const options: ProjectFormOptions = {
  types: [option('参考生图'), option('精品流程--流水线模式'), option('精品流程-手搓模式'), option('重绘', '重绘', 'Redraw Mode')],
  modes: [option('解说模式', '解说模式', 'narration'), option('剧情模式', '剧情模式', 'story')],
  languages: [option('英文剧本')],
  resolutions: [resolution(720, 1280, '9:16', '竖屏9:16'), resolution(1280, 720, '16:9', '横屏16:9')],
};

describe('configuration items as options', () => {
  it.each([
    ['value not an object', { code: 'a', title: 'A', value: 'x' }],
    ['value array', { code: 'a', title: 'A', value: ['x'] }],
    ['empty inner value', { code: 'a', title: 'A', value: { value: '  ' } }],
    ['inner value not text', { code: 'a', title: 'A', value: { value: 3 } }],
    ['empty title', { code: 'a', title: ' ', value: { value: 'x' } }],
    ['no title', { code: 'a', value: { value: 'x' } }],
    ['not an item', 'x'],
  ])('%s gives no option', (_, item) => {
    expect(readDropdownOption(item)).toBeNull();
  });

  it('trims title, value and subtitle; a JSON text value counts as its object', () => {
    expect(readDropdownOption({ code: 'c', title: ' 剧情 ', subtitle: ' 讲故事 ', value: { value: ' 剧情模式 ' } })).toEqual({
      code: 'c',
      title: '剧情',
      value: '剧情模式',
      description: '讲故事',
    });
    expect(readDropdownOption({ code: 'c', title: 'T', subtitle: '  ', value: '{"value":"v"}' })).toEqual({
      code: 'c',
      title: 'T',
      value: 'v',
    });
  });

  it.each([
    ['no numbers', { width: 'wide', height: 720 }],
    ['missing height', { width: 1280 }],
  ])('a resolution with %s gives no option', (_, size) => {
    expect(readResolutionOption({ code: 'r', title: '横屏16:9', value: { value: '16:9', ...size } })).toBeNull();
  });

  it('a resolution carries its size, ratio and description', () => {
    expect(
      readResolutionOption({ code: 'r', title: '竖屏9:16', value: { value: '9:16', width: 720, height: '1280' } })?.resolution,
    ).toEqual({
      name: '720_1280',
      width: 720,
      height: 1280,
      aspectRatio: '9:16',
      description: '竖屏9:16',
    });
  });
});

describe('style list', () => {
  const data = {
    styles: [
      { id: 7, name: ' Ink ', img_url: 'https://x/ink.png', source_type: 'system' },
      {
        id: ' c1 ',
        name: 'Mine',
        sourceType: 'custom',
        img_path: '/home/u/mine.png',
        bg_color: '#000000',
        is_local_override: true,
        original_name: 'Ink',
      },
      { name: '' },
      { name: 'Neon', bgColor: ' ', description: '  ' },
      { name: 'Second', sourceType: 'CUSTOM' },
      { name: 'Seventh' },
      { name: 'Eighth' },
    ],
  };

  it('reads aliases, trims texts and colours by received index', () => {
    const styles = listStyleOptions(data);
    const byName = Object.fromEntries(styles.map((style) => [style.name, style]));
    expect(byName.Ink).toEqual({
      id: '7',
      name: 'Ink',
      imgUrl: 'https://x/ink.png',
      sourceType: 'system',
      bgColor: '#E3F2FD',
      isCustom: false,
      isLocalOverride: false,
    });
    expect(byName.Mine).toMatchObject({
      id: 'c1',
      imgPath: '/home/u/mine.png',
      bgColor: '#000000',
      isCustom: true,
      isLocalOverride: true,
      originalName: 'Ink',
    });
    expect(byName.Neon.bgColor).toBe('#E0F2F1'); // index 3, the dropped entry still counts
    expect(byName.Neon).not.toHaveProperty('description');
    expect(byName.Eighth.bgColor).toBe('#E3F2FD'); // index 6 wraps round the palette
  });

  it('lists custom styles first as received, then the others newest first', () => {
    expect(listStyleOptions(data).map((style) => style.name)).toEqual(['Mine', 'Second', 'Eighth', 'Seventh', 'Neon', 'Ink']);
    expect(listStyleOptions({ styles: 'none' })).toEqual([]);
    expect(listStyleOptions(null)).toEqual([]);
  });

  it('picks the first picture the page can show', () => {
    expect(stylePicture({ imgPath: 'relative/a.png', imgUrl: 'https://x/a.png' })).toEqual({ src: 'https://x/a.png', local: false });
    expect(stylePicture({ imgPath: 'C:\\styles\\a.png', imgUrl: 'https://x/a.png' })).toEqual({ src: 'C:\\styles\\a.png', local: true });
    expect(stylePicture({ imgPath: 'ftp://x', imgUrl: 'data:x' })).toBeNull();
  });

  it.each([
    ['#ffffff', '#0f172a'],
    ['#000000', '#f8fafc'],
    ['bad', '#0f172a'],
    ['#E3F2FD', '#0f172a'],
    ['#336', '#f8fafc'],
    ['rgb(200, 200, 200)', '#0f172a'],
    ['#777777', '#f8fafc'], // luminance about 0.18
  ])('label on %s reads in %s', (background, text) => {
    expect(labelTextColor(background)).toBe(text);
  });

  it('after a deletion the form moves to the first other style', () => {
    const styles = listStyleOptions(data);
    const mine = styles[0];
    expect(styleAfterRemoval(styles, mine).name).toBe('Second');
    expect(styleAfterRemoval([mine], mine)).toEqual({ name: '' });
  });
});

describe('form rules', () => {
  it('a pipeline type takes the story mode, by code first, then by value; others keep theirs', () => {
    expect(modeForType('精品流程-流水线模式V2', '解说模式', options.modes)).toBe('剧情模式');
    expect(
      modeForType('精品流程--流水线模式', '解说模式', [
        option('解说模式'),
        { code: 'story', title: 'S', value: '故事' },
        option('剧情模式'),
      ]),
    ).toBe('故事');
    expect(modeForType('精品流程-流水线模式', '解说模式', [option('解说模式', '解说模式', 'n'), option('剧情模式', '剧情模式', 'x')])).toBe(
      '剧情模式',
    );
    expect(modeForType('精品流程-流水线模式', '解说模式', [option('解说模式', '解说模式', 'n')])).toBe('解说模式');
    expect(modeForType('参考生图', '解说模式', options.modes)).toBe('解说模式');
  });

  it('a new project without 文生图 on offer falls back to the first listed values', () => {
    const fitted = fitFormToOptions(defaultProjectForm(), options);
    expect(fitted).toMatchObject({
      projectType: '参考生图',
      projectMode: '解说模式',
      scriptLanguage: '英文剧本',
      videoResolution: { width: 1280, height: 720 }, // listed, so kept
    });
  });

  it('a pipeline type first on offer forces the story mode; an unlisted mode falls to the first', () => {
    const pipelineFirst = { ...options, types: [option('精品流程--流水线模式'), ...options.types] };
    expect(fitFormToOptions(defaultProjectForm(), pipelineFirst).projectMode).toBe('剧情模式');
    const form = { ...defaultProjectForm(), projectType: '参考生图', projectMode: '旧模式', scriptLanguage: '英文剧本' };
    expect(fitFormToOptions(form, options)).toMatchObject({ projectType: '参考生图', projectMode: '解说模式' });
    const noLanding = { ...options, resolutions: [options.resolutions[0]] };
    expect(fitFormToOptions({ ...form, projectMode: '解说模式' }, noLanding).videoResolution).toEqual(options.resolutions[0].resolution);
  });

  it('a new project takes the first style unless its style is listed', () => {
    const styles = listStyleOptions({ styles: [{ name: 'A' }, { name: 'B' }] });
    expect(fitFormToStyles(defaultProjectForm(), styles).style.name).toBe('B');
    const onA = { ...defaultProjectForm(), style: { name: 'A' } };
    expect(fitFormToStyles(onA, styles)).toBe(onA);
  });

  it('a redraw project is told by its value or its configuration code', () => {
    expect(isRedrawProject('转绘模式')).toBe(true);
    expect(isRedrawProject('重绘', options.types)).toBe(true);
    expect(isRedrawProject('参考生图', options.types)).toBe(false);
  });

  it('the pressed redraw chip needs both target and prompt to match', () => {
    const presets: RedrawPreset[] = [{ id: 'a', key: 'a', target: 'T', prompt: 'P' }];
    expect(pressedRedrawPreset(presets, 'T', 'P')).toBe('a');
    expect(pressedRedrawPreset(presets, 'T', 'other')).toBe('custom');
    expect(pressedRedrawPreset(presets, '', '')).toBe('custom');
  });
});

const project: Project = {
  id: 'p1',
  projectName: '旧项目',
  projectType: '文生图',
  projectMode: '解说模式',
  videoResolution: { name: '1024_768', width: 1024, height: 768, aspectRatio: '4:3', description: '横屏4:3' },
  style: { name: 'Ink', description: 'd' },
  scriptLanguage: '英文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
  characterReferenceImageMode: '',
  projectPath: '/p',
  createdAt: '',
  updatedAt: '',
};

describe('legacy options', () => {
  it('values the configuration no longer lists are added at the end, marked', () => {
    const withLegacy = withLegacyOptions(options, project, '已不在当前配置中');
    expect(withLegacy.types.at(-1)).toEqual({ code: 'legacy_project_type', value: '文生图', title: '文生图 (已不在当前配置中)' });
    expect(withLegacy.modes).toBe(options.modes);
    expect(withLegacy.languages).toBe(options.languages);
    expect(withLegacy.resolutions.at(-1)).toEqual({
      code: 'legacy_resolution',
      value: '4:3',
      title: '横屏4:3 (已不在当前配置中)',
      resolution: project.videoResolution,
    });
  });

  it('a legacy resolution without a description is titled by its size, spaced', () => {
    const bare = { ...project, videoResolution: { width: 1024, height: 768, aspectRatio: '4:3', description: ' ' } };
    expect(withLegacyOptions(options, bare, '已不在当前配置中').resolutions.at(-1)?.title).toBe('1024 × 768 (已不在当前配置中)');
  });

  it('an old project file with snake_case picture keys is read', () => {
    const old = { ...project, style: { name: 'Ink', img_path: '/a.png', img_url: 'https://x' } as Project['style'] };
    expect(projectFormFromProject(old).style).toEqual({ name: 'Ink', imgPath: '/a.png', imgUrl: 'https://x' });
  });
});

describe('submit shape', () => {
  const filled = {
    ...defaultProjectForm(),
    projectName: '  猫咪冒险记 ',
    redrawTarget: ' 英语 ',
    redrawStylePrompt: ' 保留空格 ',
    style: { name: ' Ink ', description: '  ', imgUrl: 'https://x/ink.png', isCustom: false },
  };
  const ready = { styleGridShown: true, optionsReady: true, redraw: false };

  it('has exactly the eight keys, trimmed; a non-redraw project sends empty redraw fields', () => {
    const { input } = projectInputForSubmit(filled, ready);
    expect(Object.keys(input ?? {}).sort()).toEqual(
      [
        'projectMode',
        'projectName',
        'projectType',
        'redrawStylePrompt',
        'redrawTarget',
        'scriptLanguage',
        'style',
        'videoResolution',
      ].sort(),
    );
    expect(input).toMatchObject({ projectName: '猫咪冒险记', redrawTarget: '', redrawStylePrompt: '' });
    expect(input?.style).toEqual({ name: 'Ink', imgUrl: 'https://x/ink.png', isCustom: false });
  });

  it('a redraw project trims the target and keeps the prompt as entered', () => {
    const { input } = projectInputForSubmit(filled, { ...ready, styleGridShown: false, redraw: true });
    expect(input).toMatchObject({ redrawTarget: '英语', redrawStylePrompt: ' 保留空格 ' });
  });

  it('the manual type sends the hidden fields unchanged and needs no style', () => {
    const manual = { ...filled, projectType: '精品流程-手搓模式', projectMode: '旧模式', style: { name: '' } };
    const { input } = projectInputForSubmit(manual, { ...ready, styleGridShown: false });
    expect(input).toMatchObject({
      projectMode: '旧模式',
      scriptLanguage: '中文剧本',
      videoResolution: filled.videoResolution,
      style: { name: '' },
    });
  });

  it.each([
    ['猫咪冒险记', null],
    ['a/b\\c:d/e', { characters: ['/', '\\', ':'], leadingDot: false }],
    ['  .hidden', { characters: [], leadingDot: true }],
    ['..', { characters: [], leadingDot: true }],
    ['tab\there\u0085', { characters: ['U+0009', 'U+0085'], leadingDot: false }],
    ['v1.0 终章', null],
  ])('refuses in %j what the project store refuses', (name, refused) => {
    expect(refusedProjectName(name)).toEqual(refused);
    expect(projectInputForSubmit({ ...filled, projectName: name }, ready).problem).toBe(refused ? 'name-invalid' : undefined);
  });

  // 255 bytes of UTF-8: a Chinese character takes three, an emoji four, white space at the ends none.
  it.each([
    ['项'.repeat(85), null],
    [` ${'项'.repeat(85)}\t`, null],
    ['a'.repeat(255), null],
    ['项'.repeat(86), { characters: 86, bytes: 258, over: 1 }],
    ['项'.repeat(100), { characters: 100, bytes: 300, over: 15 }],
    ['a'.repeat(256), { characters: 256, bytes: 256, over: 1 }],
    [`${'a'.repeat(252)}😀`, { characters: 253, bytes: 256, over: 1 }],
    [`${'项'.repeat(85)}ab`, { characters: 87, bytes: 257, over: 2 }],
  ])('measures %j against the folder name limit', (name, overlong) => {
    expect(overlongProjectName(name)).toEqual(overlong);
    expect(projectInputForSubmit({ ...filled, projectName: name }, ready).problem).toBe(overlong ? 'name-too-long' : undefined);
  });

  it.each([
    ['name', { ...filled, projectName: '   ' }, ready],
    ['style', { ...filled, style: { name: ' ' } }, ready],
    ['options', filled, { ...ready, optionsReady: false }],
  ] as const)('stops at the %s', (problem, form, context) => {
    expect(projectInputForSubmit(form, context).problem).toBe(problem);
  });
});
