import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import { createClientConfigService, isVersionAtLeast, mergeConfigItems, pickLocalizedText, type ConfigItem } from '.';

interface Sent {
  url: URL;
  headers: Record<string, string>;
}

// A fake cloud behind fetch: answers by path and `language`, records every request.
function fakeFetch(answer: (url: URL) => { status?: number; body: string } | Promise<{ status?: number; body: string }>) {
  const sent: Sent[] = [];
  const fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input));
    sent.push({ url, headers: { ...(init?.headers as Record<string, string>) } });
    const { status = 200, body } = await answer(url);
    return new Response(body, { status });
  });
  return { fetch: fetch as unknown as typeof globalThis.fetch, sent };
}

const envelope = (data: unknown, extra: Record<string, unknown> = {}) => JSON.stringify({ code: 200, msg: 'ok', data, ...extra });

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell({ appVersion: '3.3.2' })
    .answer('quorvel_get_base_url', ' https://api.example.com/v1// ')
    .answer('quorvel_auth_get_state', { token: ' tok-1 ', userInfo: null });
});

describe('one request', () => {
  it('sends the query keys in order, URL-encoded, with the headers and the trimmed token', async () => {
    const cloud = fakeFetch(() => ({ body: envelope([]) }));
    const service = createClientConfigService({ fetch: cloud.fetch });
    await service.getConfigItems({ region: ' CN ', language: 'zh-CN', group: 'a b&c' });
    await service.getTextContents({ region: 'CN', language: 'zh-CN', keys: [' user_agreement ', '', 'privacy_policy'] });
    expect(cloud.sent.map((r) => r.url.href)).toEqual([
      'https://api.example.com/v1/client/config-items?region=CN&language=zh-CN&group=a%20b%26c',
      'https://api.example.com/v1/client/text-contents?region=CN&language=zh-CN&keys=user_agreement%2Cprivacy_policy',
    ]);
    expect(cloud.sent[0].headers).toEqual({ Accept: 'application/json', 'X-Region': 'CN', Authorization: 'Bearer tok-1' });
    expect(shell.callsOf('quorvel_get_base_url')).toHaveLength(2);
  });

  it.each([
    ['a blank token', { token: '   ', userInfo: null }],
    ['no token', { token: null, userInfo: null }],
  ])('sends no Authorization header with %s', async (_name, state) => {
    shell.answer('quorvel_auth_get_state', state);
    const cloud = fakeFetch(() => ({ body: envelope([]) }));
    await createClientConfigService({ fetch: cloud.fetch }).getTextContents({ region: 'CN', language: 'zh-CN', keys: ['k'] });
    expect(cloud.sent[0].headers).toEqual({ Accept: 'application/json', 'X-Region': 'CN' });
  });

  it('goes without a token when the session cannot be read', async () => {
    shell.answer('quorvel_auth_get_state', () => {
      throw 'session file unreadable';
    });
    const cloud = fakeFetch(() => ({ body: envelope([]) }));
    await createClientConfigService({ fetch: cloud.fetch }).getTextContents({ region: 'CN', language: 'zh-CN', keys: ['k'] });
    expect(cloud.sent[0].headers.Authorization).toBeUndefined();
  });

  it('prefers a base address given to the instance', async () => {
    const cloud = fakeFetch(() => ({ body: envelope([]) }));
    await createClientConfigService({ fetch: cloud.fetch, baseUrl: 'http://127.0.0.1:9/' }).getTextContents({
      region: 'CN',
      language: 'zh-CN',
      keys: ['k'],
    });
    expect(cloud.sent[0].url.origin).toBe('http://127.0.0.1:9');
    expect(shell.callsOf('quorvel_get_base_url')).toEqual([]);
  });

  it.each([
    ['status 500 with an empty body', 500, '', '请求失败：HTTP 500'],
    ['status 502 with a body', 502, 'Bad gateway', 'Bad gateway'],
    ['a body that is no JSON', 200, '<html>', /JSON/],
    ['code 500 with a message', 200, JSON.stringify({ code: 500, msg: '参数错误', data: [] }), '参数错误'],
    ['an error code with an empty msg', 200, JSON.stringify({ code: 401, msg: '', data: [] }), '请求失败'],
    ['no code at all', 200, JSON.stringify({ data: [] }), '请求失败'],
    ['a JSON null body', 200, 'null', '请求失败'],
    ['code 200 with data null', 200, JSON.stringify({ code: 200, msg: 'ok', data: null }), '接口返回成功但缺少 data'],
    ['code 200 without data', 200, JSON.stringify({ code: 200, msg: 'ok' }), '接口返回成功但缺少 data'],
  ])('fails on %s', async (_name, status, body, message) => {
    const cloud = fakeFetch(() => ({ status, body }));
    const result = createClientConfigService({ fetch: cloud.fetch }).getTextContents({ region: 'CN', language: 'zh-CN', keys: ['k'] });
    if (typeof message === 'string') await expect(result).rejects.toThrow(new Error(message));
    else await expect(result).rejects.toThrow(message);
  });

  it('accepts the code as text with an empty msg and an empty list', async () => {
    const cloud = fakeFetch(() => ({ body: JSON.stringify({ code: '200', msg: '', data: [] }) }));
    await expect(
      createClientConfigService({ fetch: cloud.fetch }).getConfigItems({ region: 'CN', language: 'zh-CN', group: 'g' }),
    ).resolves.toEqual([]);
  });

  it('passes a native failure of the base address through', async () => {
    shell.answer('quorvel_get_base_url', () => {
      throw 'base url unavailable';
    });
    const cloud = fakeFetch(() => ({ body: envelope([]) }));
    await expect(
      createClientConfigService({ fetch: cloud.fetch }).getTextContents({ region: 'CN', language: 'zh-CN', keys: ['k'] }),
    ).rejects.toBe('base url unavailable');
    expect(cloud.sent).toEqual([]);
  });
});

describe('blank parameters fail before any request', () => {
  const cloud = fakeFetch(() => ({ body: envelope([]) }));
  const service = () => createClientConfigService({ fetch: cloud.fetch });
  it.each([
    ['region', () => service().getConfigItems({ region: ' ', language: 'zh-CN', group: 'g' }), 'region 不能为空'],
    ['language', () => service().getConfigItems({ region: 'CN', language: '', group: 'g' }), 'language 不能为空'],
    ['group', () => service().getConfigItems({ region: 'CN', language: 'zh-CN', group: '  ' }), 'group 不能为空'],
    ['text region', () => service().getTextContents({ region: '', language: 'zh-CN', keys: ['k'] }), 'region 不能为空'],
    ['keys', () => service().getTextContents({ region: 'CN', language: 'zh-CN', keys: ['', '  '] }), 'keys 不能为空'],
    ['no keys', () => service().getTextContents({ region: 'CN', language: 'zh-CN', keys: [] }), 'keys 不能为空'],
  ])('%s', async (_name, call, message) => {
    await expect(call()).rejects.toThrow(new Error(message));
    expect(cloud.sent).toEqual([]);
  });
});

describe('configuration items in two languages', () => {
  const zh: ConfigItem[] = [
    { code: 'a', name: '模型A', subtitle: '中文副标题', description: '中文说明', value: { model: 'a', price: 1 }, sort: 1 },
    { code: 'b', name: '模型B', subtitle: 'B副', value: '{"model":"b","tier":"pro"}', extra: [1] },
    { code: 'zh_only', name: '仅中文' },
  ];
  const en: ConfigItem[] = [
    { code: 'b', name: 'Model B', subtitle: null, value: { label: 'B' }, extra: { x: 1 } },
    { code: 'a', name: 'Model A', subtitle: 'English subtitle', value: '{"price":2}' },
  ];

  it('asks one request when the asked language is the region own', async () => {
    const cloud = fakeFetch(() => ({ body: envelope(zh) }));
    const items = await createClientConfigService({ fetch: cloud.fetch }).getConfigItems({ region: 'CN', language: 'zh-CN', group: 'g' });
    expect(cloud.sent).toHaveLength(1);
    expect(items).toEqual(zh);
  });

  it('completes English items from Chinese ones and appends Chinese-only items', async () => {
    const cloud = fakeFetch((url) => ({ body: envelope(url.searchParams.get('language') === 'en-US' ? en : zh) }));
    const items = await createClientConfigService({ fetch: cloud.fetch }).getConfigItems({ region: 'CN', language: 'en-US', group: 'g' });
    expect(cloud.sent.map((r) => r.url.searchParams.get('language')).sort()).toEqual(['en-US', 'zh-CN']);
    expect(cloud.sent.every((r) => r.headers['X-Region'] === 'CN')).toBe(true);
    expect(items).toEqual([
      {
        code: 'b',
        name: 'Model B',
        subtitle: 'B副',
        description: undefined,
        value: { model: 'b', tier: 'pro', label: 'B' },
        extra: { x: 1 },
      },
      {
        code: 'a',
        name: 'Model A',
        subtitle: 'English subtitle',
        description: '中文说明',
        value: { model: 'a', price: 2 },
        extra: undefined,
        sort: 1,
      },
      { code: 'zh_only', name: '仅中文' },
    ]);
  });

  it('uses the English items alone when the Chinese request fails', async () => {
    const cloud = fakeFetch((url) => (url.searchParams.get('language') === 'en-US' ? { body: envelope(en) } : { status: 503, body: '' }));
    const items = await createClientConfigService({ fetch: cloud.fetch }).getConfigItems({ region: 'CN', language: 'en-US', group: 'g' });
    expect(items).toEqual(en);
  });

  it('fails when the asked language fails, whatever the other one does', async () => {
    const cloud = fakeFetch((url) => (url.searchParams.get('language') === 'en-US' ? { status: 500, body: '' } : { body: envelope(zh) }));
    await expect(
      createClientConfigService({ fetch: cloud.fetch }).getConfigItems({ region: 'CN', language: 'en-US', group: 'g' }),
    ).rejects.toThrow('请求失败：HTTP 500');
  });

  it('asks the English region in English first-language terms', async () => {
    const cloud = fakeFetch(() => ({ body: envelope([]) }));
    await createClientConfigService({ fetch: cloud.fetch }).getConfigItems({ region: 'en', language: 'zh-CN', group: 'g' });
    expect(cloud.sent.map((r) => r.url.searchParams.get('language')).sort()).toEqual(['en-US', 'zh-CN']);
  });

  it('asks one request for a region without a language of its own', async () => {
    const cloud = fakeFetch(() => ({ body: envelope([]) }));
    await createClientConfigService({ fetch: cloud.fetch }).getConfigItems({ region: 'JP', language: 'en-US', group: 'g' });
    expect(cloud.sent).toHaveLength(1);
  });
});

describe('merge details', () => {
  it.each([
    ['both objects, the asked side wins', { a: 1, b: 1 }, { b: 2, c: 2 }, { a: 1, b: 1, c: 2 }],
    ['both JSON texts of objects', '{"a":1}', '{"b":2}', { a: 1, b: 2 }],
    ['an array is not merged', [1], { b: 2 }, [1]],
    ['a JSON text of an array is not merged', '[1]', '{"b":2}', '[1]'],
    ['null takes the other side', null, 'x', 'x'],
    ['absent takes the other side', undefined, { b: 2 }, { b: 2 }],
    ['a plain text is kept', 'plain', { b: 2 }, 'plain'],
    ['an empty text is kept', '', 'fallback', ''],
  ])('value: %s', (_name, own, other, expected) => {
    const [item] = mergeConfigItems([{ code: 'c', value: own }], [{ code: 'c', value: other }]);
    expect(item.value).toEqual(expected);
  });

  it('keeps an empty subtitle of the asked language', () => {
    const [item] = mergeConfigItems([{ code: 'c', subtitle: '' }], [{ code: 'c', subtitle: '副' }]);
    expect(item.subtitle).toBe('');
  });
});

describe('version gate', () => {
  const gated: ConfigItem[] = [{ code: 'r2v_minimax_h3_cheap' }, { code: 'other' }];
  it.each([
    ['3.1.5', false],
    ['3.1.6', true],
    ['v3.1.6', true],
    ['V3.1.6-beta.2', true],
    ['3.1.6.0', true],
    ['3.2', true],
    ['3.1', false],
    ['4', true],
    [' 3.1.10 ', true],
    ['x', false],
    ['', false],
    ['3..6', false],
  ])('program %s offers the gated item: %s', async (version, offered) => {
    const cloud = fakeFetch(() => ({ body: envelope(gated) }));
    const items = await createClientConfigService({ fetch: cloud.fetch, getAppVersion: async () => version }).getConfigItems({
      region: 'CN',
      language: 'zh-CN',
      group: 'g',
    });
    expect(items.map((item) => item.code)).toEqual(offered ? ['r2v_minimax_h3_cheap', 'other'] : ['other']);
  });

  it('reads the running version from the shell by default', async () => {
    installFakeShell({ appVersion: '3.1.5' })
      .answer('quorvel_get_base_url', 'https://api.example.com')
      .answer('quorvel_auth_get_state', { token: null, userInfo: null });
    const cloud = fakeFetch(() => ({ body: envelope(gated) }));
    const items = await createClientConfigService({ fetch: cloud.fetch }).getConfigItems({ region: 'CN', language: 'zh-CN', group: 'g' });
    expect(items.map((item) => item.code)).toEqual(['other']);
  });

  it('an unreadable minimum hides the item too', () => {
    expect(isVersionAtLeast('3.3.2', 'latest')).toBe(false);
  });
});

describe('pickLocalizedText', () => {
  const both = 'Notes:\n[zh]\n 修复问题 \n[/zh]\n[en]\n Fixed bugs \n[/en] [zh]第二段[/zh]';
  it.each([
    ['both parts, English', both, 'en', 'Fixed bugs'],
    ['both parts, Chinese', both, 'zh', '修复问题'],
    ['Chinese only, English asked', '[zh]只有中文[/zh]', 'en', '只有中文'],
    ['Chinese only, Chinese asked', '[zh]只有中文[/zh]', 'zh', '只有中文'],
    ['empty English part', '[zh]中[/zh][en]  [/en]', 'en', '中'],
    ['no markers, English', 'plain notes', 'en', 'plain notes'],
    ['no markers, Chinese', 'plain notes', 'zh', 'plain notes'],
    ['an unclosed marker', '[zh]open', 'zh', '[zh]open'],
    ['empty', '', 'en', ''],
    ['missing', undefined, 'zh', ''],
  ] as const)('%s', (_name, text, language, expected) => {
    expect(pickLocalizedText(text, language)).toBe(expected);
  });
});
