import { toast } from 'sonner';
import { textTables } from '../../i18n';
import { errorText } from '../../lib/errorText';
import { tableLanguage } from '../../services/edition';
import {
  createWindow,
  focusWindow,
  showWindow,
  unminimizeWindow,
  windowExists,
  type WindowOptions,
} from '../../shell';

export type BillingWindowKind = 'credits-detail' | 'recharge';

// Keys of the opening page that belong to it alone: the project and media of its own window,
// and the bridge's access token, which the bridge puts on every page it serves by itself.
const PAGE_ONLY_KEYS = ['projectId', 'src', 'title', 'localPath', 'resourceUrl', 'token'] as const;

interface WindowShape {
  titleKey: string;
  failedKey: string;
  size(english: boolean): { width: number; height: number; minWidth: number; minHeight: number };
}

const SHAPES: Record<BillingWindowKind, WindowShape> = {
  'credits-detail': {
    titleKey: 'billing.windows.creditsDetailTitle',
    failedKey: 'billing.windows.creditsDetailOpenFailed',
    size: () => ({ width: 980, height: 760, minWidth: 820, minHeight: 620 }),
  },
  // The English checkout is a compact card; the Chinese one shows the packages side by side.
  recharge: {
    titleKey: 'billing.windows.rechargeTitle',
    failedKey: 'billing.windows.rechargeOpenFailed',
    size: (english) =>
      english
        ? { width: 860, height: 500, minWidth: 720, minHeight: 460 }
        : { width: 1400, height: 820, minWidth: 1060, minHeight: 700 },
  },
};

const isEnglish = (uiLanguage: string) => tableLanguage(uiLanguage.trim().toLowerCase()) === 'en';

// A text of the built-in tables, outside any component: openers run from click handlers and
// toasts, where no hook is at hand.
function text(uiLanguage: string, key: string, values: Record<string, string> = {}): string {
  const table = textTables[isEnglish(uiLanguage) ? 'en' : 'zh'];
  const found = key
    .split('.')
    .reduce<unknown>((node, part) => (node && typeof node === 'object' ? (node as Record<string, unknown>)[part] : undefined), table);
  const template = typeof found === 'string' ? found : key;
  return template.replace(/\{\{(\w+)\}\}/g, (_whole, name: string) => values[name] ?? '');
}

// The page-relative address of a billing window: the opener's own query, told which view to
// show, without what only the opener's window needs.
export function billingWindowUrl(kind: BillingWindowKind, search: string): string {
  const params = new URLSearchParams(search);
  for (const key of PAGE_ONLY_KEYS) params.delete(key);
  params.set('view', kind);
  return `index.html?${params.toString()}`;
}

export function billingWindowOptions(kind: BillingWindowKind, uiLanguage: string, search: string): WindowOptions {
  const shape = SHAPES[kind];
  return {
    label: kind,
    url: billingWindowUrl(kind, search),
    title: text(uiLanguage, shape.titleKey),
    ...shape.size(isEnglish(uiLanguage)),
    center: true,
    resizable: true,
  };
}

export interface OpenWindowOptions {
  /** Interface language; the page's own (`<html lang>`) unless given. */
  uiLanguage?: string;
  /** Query of the opening page; this page's own unless given. */
  search?: string;
}

// Each step on its own: a window that may not unminimize others can still show and focus them.
async function bringForward(label: string): Promise<void> {
  for (const step of [unminimizeWindow, showWindow, focusWindow]) {
    await step(label).catch(() => undefined);
  }
}

async function openOrFocus(kind: BillingWindowKind, options: OpenWindowOptions): Promise<void> {
  const uiLanguage = options.uiLanguage ?? document.documentElement.lang;
  // When the list cannot be read, creating tells: a used label fails there.
  if (await windowExists(kind).catch(() => false)) {
    await bringForward(kind);
    return;
  }
  try {
    await createWindow(billingWindowOptions(kind, uiLanguage, options.search ?? window.location.search));
  } catch (error) {
    toast.error(text(uiLanguage, SHAPES[kind].failedKey, { error: errorText(error) }));
    throw error;
  }
  await bringForward(kind);
}

// Opens of one window that overlap (a double click) share one operation, forgotten when it ends.
const pending = new Map<BillingWindowKind, Promise<void>>();

function openBillingWindow(kind: BillingWindowKind, options: OpenWindowOptions = {}): Promise<void> {
  const running = pending.get(kind);
  if (running) return running;
  const operation = openOrFocus(kind, options).finally(() => pending.delete(kind));
  pending.set(kind, operation);
  return operation;
}

// The credit spending records, in a window of their own (one at a time). Rejects, after an
// error toast, when the window cannot be created.
export const openCreditDetailsWindow = (options?: OpenWindowOptions) => openBillingWindow('credits-detail', options);

// The recharge window (one at a time), sized for the interface language.
export const openRechargeWindow = (options?: OpenWindowOptions) => openBillingWindow('recharge', options);
