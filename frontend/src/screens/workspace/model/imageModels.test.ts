import { beforeEach, describe, expect, it } from 'vitest';
import { createI18n } from '../../../i18n';
import {
  characterImageModelGroup,
  chosenModelOption,
  coverImageModelGroup,
  forgetRememberedModelKeys,
  imageModelKey,
  initialModelKey,
  modelSelectPlaceholder,
  readImageModelOptions,
  rememberedModelKey,
  rememberModelKey,
  type ImageModelOption,
} from './imageModels';

const GROUP = 'premium_pipeline_asset_image_model_dropdown';

describe('image model groups', () => {
  it.each([
    ['text-image-cover', 't2i_cover_image_model_dropdown'],
    ['reference-image-cover', 'ref_cover_image_model_dropdown'],
    ['reference-image-new-cover', 'ref_new_cover_image_model_dropdown'],
    ['premium-pipeline-cover', 'premium_pipeline_cover_image_model_dropdown'],
    ['premium-handdraw-cover', 'premium_pipeline_cover_image_model_dropdown'],
    [undefined, 'premium_pipeline_cover_image_model_dropdown'],
  ])('the cover of %s uses %s', (section, group) => {
    expect(coverImageModelGroup(section)).toBe(group);
  });

  it.each([
    ['参考生图', 'i2i_character_dropdown'],
    ['参考生图-new', 'i2i_character_dropdown'],
    ['精品流程-流水线模式', 'i2i_character_dropdown'],
    ['精品流程-流水线模式V2', 'i2i_character_dropdown'],
    ['精品流程--流水线模式', 'i2i_character_dropdown'],
    ['文生图', 't2i_character_dropdown'],
    ['精品流程-手搓模式', 't2i_character_dropdown'],
    ['转绘模式', 't2i_character_dropdown'],
    [null, 't2i_character_dropdown'],
  ])('characters of a %s project use %s', (type, group) => {
    expect(characterImageModelGroup(type)).toBe(group);
  });
});

describe('reading a model list', () => {
  const nano = { name: 'Nano', subtitle: '快速', service: 'nano_image', task_code: 'nanobanana_image' };

  it('takes a list, or the list an object holds under the group, then the two character groups', () => {
    const one = [nano];
    const names = (reply: unknown) => readImageModelOptions(reply, GROUP).map((o) => o.name);
    expect(names(one)).toEqual(['Nano']);
    expect(names({ [GROUP]: one, t2i_character_dropdown: [{ ...nano, name: 'other' }] })).toEqual(['Nano']);
    expect(names({ t2i_character_dropdown: one, i2i_character_dropdown: [{ ...nano, name: 'i2i' }] })).toEqual(['Nano']);
    expect(names({ i2i_character_dropdown: one })).toEqual(['Nano']);
    expect(names({ [GROUP]: 'not a list', i2i_character_dropdown: one })).toEqual(['Nano']);
    for (const reply of [{ other_group: one }, null, undefined, 'text', 42, {}]) expect(names(reply)).toEqual([]);
    // Only object entries count.
    expect(names([null, 'Nano', ['x'], 7, nano])).toEqual(['Nano']);
  });

  it('reads every spelling of a field, in its order, trimmed', () => {
    const options = readImageModelOptions(
      [
        // The entry's own fields win over the value's.
        {
          name: ' Own ',
          title: 'T',
          subtitle: ' 自己 ',
          service: 'entry_service',
          task_code: 'entry_code',
          value: { service: 'v_s', taskCode: ' v_t ', subtitle: 'value' },
        },
        // `value` as the JSON text of an object (one language only carried it).
        { title: 'Text value', value: '{"service":"seedream","task_code":"rh_image_generate","subtitle":"细节"}' },
        // Names from the value's title, then the service; subtitles from desc, service_desc, note, annotation.
        { value: { title: 'Value title', service: 's3', taskCode: 't3' }, service_desc: '说明' },
        { key: 'by_key', taskCode: 't4', note: ' 备注 ' },
        { model_key: 'by_model_key', task_code: 't5', annotation: '注释', desc: '' },
        { title: '  ', service: '', key: 'k6', task_code: 't6', desc: '描述' },
      ],
      GROUP,
    );
    expect(options).toEqual<ImageModelOption[]>([
      { name: 'Own', subtitle: '自己', description: '自己', service: 'v_s', task_code: 'v_t' },
      { name: 'Text value', subtitle: '细节', description: '细节', service: 'seedream', task_code: 'rh_image_generate' },
      { name: 'Value title', subtitle: '说明', description: '说明', service: 's3', task_code: 't3' },
      { name: '未命名模型', subtitle: '备注', description: '备注', service: 'by_key', task_code: 't4' },
      { name: '未命名模型', subtitle: '注释', description: '注释', service: 'by_model_key', task_code: 't5' },
      { name: '未命名模型', subtitle: '描述', description: '描述', service: 'k6', task_code: 't6' },
    ]);
  });

  it('names a nameless model after its service, else "未命名模型" (or the text given)', () => {
    const names = (entry: Record<string, unknown>, unnamed?: string) => readImageModelOptions([entry], GROUP, unnamed)[0]?.name;
    expect(names({ service: 'zimage', task_code: 'c' })).toBe('zimage');
    expect(names({ value: { service: 'zimage', taskCode: 'c' } })).toBe('未命名模型');
    expect(names({ value: { service: 'zimage', taskCode: 'c' } }, 'Unnamed model')).toBe('Unnamed model');
  });

  it('offers a model only with both a service and a task code', () => {
    const offered = readImageModelOptions(
      [
        { title: 'X', value: { service: 's', taskCode: 't' } },
        { title: 'No code', value: { service: 's' } },
        { title: 'No service', task_code: 't' },
        { title: 'Broken value', value: '{"service": "s", "taskCode": ' },
        { title: 'Blank', value: { service: ' ', taskCode: 't' } },
      ],
      GROUP,
    );
    expect(offered).toEqual([{ name: 'X', subtitle: '', description: '', service: 's', task_code: 't' }]);
  });
});

describe('the chosen model', () => {
  const option = (name: string, service = 'svc', task_code = 'code'): ImageModelOption => ({
    name,
    subtitle: '',
    description: '',
    service,
    task_code,
  });
  const options = [option('A'), option('B'), option('C', 'other')];
  const [a, b, c] = options.map(imageModelKey);

  beforeEach(() => forgetRememberedModelKeys());

  it('keys an option by service, task code and name', () => {
    expect(a).toBe('svc::code::A');
    expect(c).toBe('other::code::C');
  });

  it.each([
    ['the remembered key', c, b, c],
    ['the preferred key when the remembered one is gone', 'svc::code::gone', b, b],
    ['the preferred key when nothing is remembered', undefined, b, b],
    ['the first option when neither is offered', 'x', 'y', a],
    ['the first option when nothing is given', null, null, a],
  ])('%s', (_name, remembered, preferred, expected) => {
    expect(initialModelKey(options, remembered, preferred)).toBe(expected);
  });

  it('has no initial key without options, and the chosen option falls back to the first', () => {
    expect(initialModelKey([], a, b)).toBeUndefined();
    expect(chosenModelOption(options, b)?.name).toBe('B');
    expect(chosenModelOption(options, 'gone')?.name).toBe('A');
    expect(chosenModelOption([], a)).toBeUndefined();
  });

  it('remembers a key per project until an empty key forgets it', () => {
    rememberModelKey('p1', b);
    rememberModelKey('p2', c);
    expect([rememberedModelKey('p1'), rememberedModelKey('p2'), rememberedModelKey('p3')]).toEqual([b, c, undefined]);
    expect(initialModelKey(options, rememberedModelKey('p1'))).toBe(b);
    rememberModelKey('p1', '');
    rememberModelKey('p2', null);
    expect([rememberedModelKey('p1'), rememberedModelKey('p2')]).toEqual([undefined, undefined]);
  });
});

describe('select texts', () => {
  it.each([
    ['zh-CN', true, '正在获取模型'],
    ['zh-CN', false, '模型配置未加载'],
    ['en-US', true, 'Loading models'],
    ['en-US', false, 'Model config not loaded'],
  ] as const)('%s, loading %s: %s', (language, loading, text) => {
    const i18n = createI18n(language);
    const { key, defaultValue } = modelSelectPlaceholder(loading);
    expect(i18n.t(key, { defaultValue })).toBe(text);
    expect(createI18n('zh-CN').t(key)).toBe(defaultValue);
  });
});
