// The kinds of window the page creates: label, address keys, size, title, what happens when the
// label is already open, and the failure toast, in both interface languages. The openers read
// everything from here; the `main` window is configured natively and is not in the table.

export type WindowKindName = 'workspace' | 'credits-detail' | 'recharge' | 'customer-service' | 'image-preview' | 'video-player';

export interface LocalText {
  zh: string;
  en: string;
}

export interface WindowSize {
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
}

/**
 * - `bring-to-front`: set the title and minimum size again, then unminimize, show, focus, raise
 *   above the others for a moment and focus once more.
 * - `show-and-focus`: show and focus it.
 * - `replace`: close it, then create it anew with the new address.
 */
export type WhenOpen = 'bring-to-front' | 'show-and-focus' | 'replace';

export interface WindowKind {
  /** The label, or its prefix when the window is one of many (`<prefix><id>`). */
  label: string;
  view: string;
  /** Keys of the opening page's query dropped before the new ones are set. */
  removedKeys: readonly string[];
  size(english: boolean): WindowSize;
  resizable: boolean;
  /** Window title; `{{name}}` is the caller's name for it. */
  title: LocalText;
  whenOpen: WhenOpen;
  /** Toast when the window cannot be created; `{{error}}` is the shell's text. */
  failed: LocalText;
  /** Notice when a browser opened the window as a new tab; `TAB_OPENED` unless given. */
  tabOpened?: LocalText;
  /** Notice when the window asked for is open in a tab already; `TAB_ELSEWHERE` unless given. */
  tabElsewhere?: LocalText;
}

// In a browser a window is a tab the page opens: the page that asked says so with a link to it,
// offers the link when the browser refused to open it, and says where the window is when it is
// open in a tab already (a tab cannot be brought forward). `{{title}}` is the window's title.
export const TAB_OPENED: LocalText = { zh: '{{title}}已在新标签页打开', en: '{{title}} opened in a new tab' };
export const TAB_ELSEWHERE: LocalText = { zh: '{{title}}已在另一个标签页中打开', en: '{{title}} is open in another tab' };
export const TAB_BLOCKED: LocalText = {
  zh: '浏览器阻止了新窗口：点此打开',
  en: 'The browser blocked the new window: click here to open it',
};

// The bridge's access token rides on every page it serves; it never travels to another window.
const TOKEN = 'token';
// The opening page's own project and media.
const PAGE_ONLY_KEYS = ['projectId', 'src', 'title', 'localPath', 'resourceUrl', TOKEN] as const;
// Every key a media window reads, so nothing of the opener's own media leaks into the new one.
export const MEDIA_KEYS = [
  'src',
  'title',
  'localPath',
  'resourceUrl',
  'playlist',
  'playlistKey',
  'gallery',
  'galleryKey',
  'currentIndex',
  'autoAdvance',
  TOKEN,
] as const;

const fixed = (size: WindowSize) => () => size;

export const WINDOW_KINDS: Readonly<Record<WindowKindName, WindowKind>> = Object.freeze({
  workspace: {
    label: 'project-workspace-',
    view: 'workspace',
    removedKeys: [TOKEN],
    size: fixed({ width: 1480, height: 980, minWidth: 1400, minHeight: 760 }),
    resizable: true,
    title: { zh: '项目工作台 - {{name}}', en: 'Project Workspace - {{name}}' },
    whenOpen: 'bring-to-front',
    failed: { zh: '工作台窗口打开失败：{{error}}', en: 'Failed to open workspace window: {{error}}' },
    tabOpened: { zh: '工作台已在新标签页打开', en: 'The workspace opened in a new tab' },
    tabElsewhere: { zh: '工作台已在另一个标签页中打开', en: 'The workspace is open in another tab' },
  },
  'credits-detail': {
    label: 'credits-detail',
    view: 'credits-detail',
    removedKeys: PAGE_ONLY_KEYS,
    size: fixed({ width: 980, height: 760, minWidth: 820, minHeight: 620 }),
    resizable: true,
    title: { zh: '积分消费记录', en: 'Credit Spending Records' },
    whenOpen: 'show-and-focus',
    failed: { zh: '积分明细窗口打开失败：{{error}}', en: 'Failed to open credit transactions window: {{error}}' },
  },
  // The English checkout is a compact card; the Chinese one shows the packages side by side.
  recharge: {
    label: 'recharge',
    view: 'recharge',
    removedKeys: PAGE_ONLY_KEYS,
    size: (english) =>
      english ? { width: 860, height: 500, minWidth: 720, minHeight: 460 } : { width: 1400, height: 820, minWidth: 1060, minHeight: 700 },
    resizable: true,
    title: { zh: '充值', en: 'Add Credits' },
    whenOpen: 'show-and-focus',
    failed: { zh: '充值窗口打开失败：{{error}}', en: 'Failed to open add credits window: {{error}}' },
  },
  // The English card carries one line less.
  'customer-service': {
    label: 'customer-service',
    view: 'customer-service',
    removedKeys: PAGE_ONLY_KEYS,
    size: (english) =>
      english ? { width: 420, height: 475, minWidth: 360, minHeight: 445 } : { width: 420, height: 600, minWidth: 360, minHeight: 520 },
    resizable: false,
    title: { zh: '联系客服', en: 'Contact Support' },
    whenOpen: 'show-and-focus',
    failed: { zh: '客服窗口打开失败：{{error}}', en: 'Failed to open customer service window: {{error}}' },
  },
  'image-preview': {
    label: 'image-preview-',
    view: 'image-preview',
    removedKeys: MEDIA_KEYS,
    size: fixed({ width: 1080, height: 680, minWidth: 320, minHeight: 180 }),
    resizable: true,
    title: { zh: 'QuorVel 图片预览', en: 'QuorVel Image Preview' },
    whenOpen: 'replace',
    failed: { zh: '图片预览窗口打开失败：{{error}}', en: 'Failed to open image preview window: {{error}}' },
  },
  'video-player': {
    label: 'video-player-',
    view: 'video-player',
    removedKeys: MEDIA_KEYS,
    size: fixed({ width: 1100, height: 760, minWidth: 720, minHeight: 480 }),
    resizable: true,
    // A named item gives its own title instead.
    title: { zh: 'QuorVel 视频播放器', en: 'QuorVel Video Player' },
    whenOpen: 'replace',
    failed: { zh: '播放器窗口打开失败：{{error}}', en: 'Failed to open player window: {{error}}' },
  },
});
