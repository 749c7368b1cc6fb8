import { getAppVersion } from '../../shell';
import { authApi } from '../native';
import { interfaceText } from '../../lib/interfaceLanguage';
import { mergeConfigItems, type ConfigItem } from './merge';
import { isOfferedToVersion } from './version';

// Remotely maintained drop-down contents (configuration items) and long texts (agreements,
// notes), read straight from the cloud API with the signed-in user's token. Every call is
// independent: no cache, no retry; callers decide what a failure means to them.

export interface TextContentItem {
  key: string;
  title: string;
  contentMarkdown: string;
  [field: string]: unknown;
}

export interface ConfigItemsQuery {
  region: string;
  language: string;
  group: string;
}

export interface TextContentsQuery {
  region: string;
  language: string;
  keys: readonly string[];
}

export interface ClientConfigServiceOptions {
  /** The API's base address; by default the one the native side uses. */
  baseUrl?: string;
  /** The page's fetch unless given (read at call time). */
  fetch?: typeof fetch;
  /** The running program's version, which gates some items. */
  getAppVersion?: () => Promise<string>;
}

export interface ClientConfigService {
  getConfigItems(query: ConfigItemsQuery): Promise<ConfigItem[]>;
  getTextContents(query: TextContentsQuery): Promise<TextContentItem[]>;
}

// The language each region's texts are first written in.
function regionLanguage(region: string): string | undefined {
  switch (region.trim().toUpperCase()) {
    case 'EN':
      return 'en-US';
    case 'CN':
      return 'zh-CN';
    default:
      return undefined;
  }
}

function required(name: string, value: string): string {
  const text = (value ?? '').trim();
  if (!text) throw new Error(`${name} 不能为空`);
  return text;
}

function withoutTrailingSlashes(url: string): string {
  return url.trim().replace(/\/+$/, '');
}

function queryString(params: [string, string][]): string {
  return params.map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(value)}`).join('&');
}

export function createClientConfigService(options: ClientConfigServiceOptions = {}): ClientConfigService {
  const baseUrl = async () => withoutTrailingSlashes(options.baseUrl ?? (await authApi.getBaseUrl()));
  const token = async () => {
    try {
      const state = await authApi.getState();
      return typeof state?.token === 'string' ? state.token.trim() : '';
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: without a session the request goes without a token, and the service answers what it offers everyone
      return ''; // no session to read: the request goes without a token
    }
  };
  const programVersion = async () => {
    try {
      return await (options.getAppVersion ?? getAppVersion)();
    } catch {
      // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: a version the program does not tell offers only the items meant for every version
      return '';
    }
  };

  async function get(path: string, region: string, params: [string, string][]): Promise<unknown> {
    const [base, bearer] = await Promise.all([baseUrl(), token()]);
    const headers: Record<string, string> = { Accept: 'application/json', 'X-Region': region };
    if (bearer) headers.Authorization = `Bearer ${bearer}`;
    const send = options.fetch ?? globalThis.fetch;
    const response = await send(`${base}${path}?${queryString(params)}`, { method: 'GET', headers });
    const body = await response.text();
    if (!response.ok)
      throw new Error(body.trim() ? body : interfaceText(`请求失败：HTTP ${response.status}`, `Request failed: HTTP ${response.status}`));
    let envelope: unknown;
    try {
      envelope = JSON.parse(body);
    } catch (error) {
      throw new Error(error instanceof Error ? error.message : String(error));
    }
    const { code, msg, data } = (envelope !== null && typeof envelope === 'object' ? envelope : {}) as {
      code?: unknown;
      msg?: unknown;
      data?: unknown;
    };
    if (Number(code ?? Number.NaN) !== 200) {
      throw new Error(typeof msg === 'string' && msg.trim() ? msg : interfaceText('请求失败', 'Request failed'));
    }
    if (data === null || data === undefined)
      throw new Error(interfaceText('接口返回成功但缺少 data', 'The answer succeeded but carries no data'));
    return data;
  }

  // Some groups answer an object holding the list under the group's code.
  const itemList = (data: unknown, group: string): ConfigItem[] => {
    const list = data !== null && typeof data === 'object' && !Array.isArray(data) ? (data as Record<string, unknown>)[group] : data;
    return Array.isArray(list) ? (list as ConfigItem[]) : [];
  };

  return {
    async getConfigItems(query) {
      const region = required('region', query.region);
      const language = required('language', query.language);
      const group = required('group', query.group);
      const own = regionLanguage(region);
      const request = (lang: string) =>
        get('/client/config-items', region, [
          ['region', region],
          ['language', lang],
          ['group', group],
        ]);
      const [asked, fallback, version] = await Promise.all([
        request(language),
        // eslint-disable-next-line quorvel/no-failure-as-value -- not a file read: the region's own language only fills items the asked language lacks; the asked language's items came whole
        own && own !== language ? request(own).catch(() => []) : Promise.resolve([]),
        programVersion(),
      ]);
      return mergeConfigItems(itemList(asked, group), itemList(fallback, group)).filter((item) => isOfferedToVersion(item.code, version));
    },

    async getTextContents(query) {
      const region = required('region', query.region);
      const language = required('language', query.language);
      const keys = (query.keys ?? []).map((key) => String(key ?? '').trim()).filter(Boolean);
      if (keys.length === 0) throw new Error('keys 不能为空');
      const data = await get('/client/text-contents', region, [
        ['region', region],
        ['language', language],
        ['keys', keys.join(',')],
      ]);
      return data as TextContentItem[];
    },
  };
}

// The one instance the whole front end shares.
export const clientConfigService = createClientConfigService();
