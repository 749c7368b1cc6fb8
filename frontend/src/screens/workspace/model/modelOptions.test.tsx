import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../../i18n';
import { installFakeShell } from '../../../shell/testing';
import {
  MODEL_OPTIONS_STALE_MS,
  modelOptionKeys,
  useFreeVideoModelOptions,
  useImageModelOptions,
  useVideoClipModelOptions,
} from './modelOptions';

// The model lists through the real configuration service over a stubbed page fetch: what the
// cloud answers, per group and language, and how often it is asked.

const ASSET_GROUP = 'premium_pipeline_asset_image_model_dropdown';
const CHARACTER_GROUP = 't2i_character_dropdown';

let answers: Record<string, Record<string, unknown>>;
let asked: URL[];

beforeEach(() => {
  asked = [];
  answers = {
    'zh-CN': {
      [ASSET_GROUP]: [
        { code: 'nano', title: 'Nano 图像', subtitle: '快速', value: '{"service":"nano_image","taskCode":"nanobanana_image"}' },
        { code: 'nameless', value: { service: 'zimage', taskCode: 'character_image_comfy_zimage' } },
        { code: 'broken', title: '没有任务码', value: { service: 'nano_image' } },
      ],
      // An object holding the list under the group's code.
      [CHARACTER_GROUP]: {
        [CHARACTER_GROUP]: [{ code: 'seedream', title: 'Seedream', service: 'seedream', task_code: 'rh_image_generate' }],
      },
      premium_pipeline_video_clip_model_dropdown: [
        { code: 'wan', title: 'Wan 3.0', value: { service: 'bailian_video', taskCode: 'r2v_bailian_wan_30_cn', assetEnabled: 'false' } },
      ],
      premium_pipeline_free_video_model_dropdown: {
        premium_pipeline_free_video_model_dropdown: [{ code: 'sd', title: 'Seedance 2.5', value: { taskCode: 'r2v_x', assetEnabled: 1 } }],
      },
    },
    'en-US': {
      [ASSET_GROUP]: [{ code: 'nano', title: 'Nano Image', subtitle: null, value: { aspectRatio: '16:9' } }],
    },
  };
  installFakeShell({ appVersion: '3.3.2' })
    .answer('app_log', null)
    .answer('quorvel_get_base_url', 'https://cloud.example')
    .answer('quorvel_auth_get_state', { token: 'tok', userInfo: null });
  vi.stubGlobal('fetch', async (input: string) => {
    const url = new URL(input);
    asked.push(url);
    const data = answers[url.searchParams.get('language') ?? '']?.[url.searchParams.get('group') ?? ''] ?? [];
    return new Response(JSON.stringify({ code: 200, msg: 'ok', data }), { status: 200 });
  });
});
afterEach(() => vi.unstubAllGlobals());

function wrapper(client: QueryClient, language: UiLanguage = 'zh-CN') {
  return ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
        {children}
      </UiLanguageProvider>
    </QueryClientProvider>
  );
}

const newClient = () => new QueryClient({ defaultOptions: { queries: { retry: false } } });

describe('image model options', () => {
  it('reads the group of the edition’s region in the interface language, once for five minutes', async () => {
    const client = newClient();
    const first = renderHook(() => useImageModelOptions(ASSET_GROUP), { wrapper: wrapper(client) });
    expect(first.result.current).toMatchObject({ options: [], isLoading: true });
    await waitFor(() => expect(first.result.current.isLoading).toBe(false));
    expect(first.result.current.options).toEqual([
      { name: 'Nano 图像', subtitle: '快速', description: '快速', service: 'nano_image', task_code: 'nanobanana_image' },
      { name: '未命名模型', subtitle: '', description: '', service: 'zimage', task_code: 'character_image_comfy_zimage' },
    ]);
    expect(
      asked.map((url) => [url.pathname, url.searchParams.get('region'), url.searchParams.get('language'), url.searchParams.get('group')]),
    ).toEqual([['/client/config-items', 'CN', 'zh-CN', ASSET_GROUP]]);
    // Another section opening the same list within five minutes reads the cache.
    const second = renderHook(() => useImageModelOptions(ASSET_GROUP), { wrapper: wrapper(client) });
    expect(second.result.current.options).toHaveLength(2);
    expect(asked).toHaveLength(1);
    expect(client.getQueryCache().find({ queryKey: modelOptionKeys.group('CN', 'zh-CN', ASSET_GROUP) })?.options).toMatchObject({
      staleTime: MODEL_OPTIONS_STALE_MS,
    });
    expect(MODEL_OPTIONS_STALE_MS).toBe(300_000);
  });

  it('in English: the merged list, English names and the English "unnamed" text', async () => {
    const client = newClient();
    const { result } = renderHook(() => useImageModelOptions(ASSET_GROUP), { wrapper: wrapper(client, 'en-US') });
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.options.map((o) => [o.name, o.subtitle, o.service])).toEqual([
      ['Nano Image', '快速', 'nano_image'],
      ['Unnamed model', '', 'zimage'],
    ]);
    expect(asked.map((url) => url.searchParams.get('language')).sort()).toEqual(['en-US', 'zh-CN']);
  });

  it('takes a reply that holds the list under the group’s code', async () => {
    const { result } = renderHook(() => useImageModelOptions(CHARACTER_GROUP), { wrapper: wrapper(newClient()) });
    await waitFor(() => expect(result.current.options).toHaveLength(1));
    expect(result.current.options[0]).toMatchObject({ name: 'Seedream', service: 'seedream', task_code: 'rh_image_generate' });
  });

  it('asks nothing while disabled, and hands over a failure’s text', async () => {
    const disabled = renderHook(() => useImageModelOptions(ASSET_GROUP, { enabled: false }), { wrapper: wrapper(newClient()) });
    expect(disabled.result.current.options).toEqual([]);
    expect(asked).toHaveLength(0);
    vi.stubGlobal('fetch', async () => new Response(JSON.stringify({ code: 500, msg: '配置服务不可用' }), { status: 200 }));
    const failing = renderHook(() => useImageModelOptions(ASSET_GROUP), { wrapper: wrapper(newClient()) });
    await waitFor(() => expect(failing.result.current.error?.message).toBe('配置服务不可用'));
    expect(failing.result.current.options).toEqual([]);
  });
});

describe('video model options', () => {
  it('reads the clip models and the free video models with their profiles and flags', async () => {
    const client = newClient();
    const clips = renderHook(() => useVideoClipModelOptions(), { wrapper: wrapper(client) });
    const free = renderHook(() => useFreeVideoModelOptions(), { wrapper: wrapper(client) });
    await waitFor(() => expect(clips.result.current.options).toHaveLength(1));
    await waitFor(() => expect(free.result.current.options).toHaveLength(1));
    expect(clips.result.current.options[0]).toMatchObject({ name: 'Wan 3.0', profile_id: 'wan3-30s-1055', assetEnabled: false });
    expect(free.result.current.options[0]).toMatchObject({ name: 'Seedance 2.5', profile_id: 'seedance-2.5-30s', assetEnabled: true });
  });
});
