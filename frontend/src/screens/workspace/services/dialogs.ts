// The native file picker and message box as the sections call them.
import { invoke, type OpenDialogOptions } from '../../../shell';

export type PickedPaths = string | string[] | null;

/** The chosen path, the chosen paths (`multiple`), or null when the user cancelled. */
export function pickPaths(options: OpenDialogOptions | Record<string, unknown> = {}): Promise<PickedPaths> {
  return invoke<PickedPaths>('plugin:dialog|open', { options: Object.freeze({ ...options }) });
}

export type MessageKind = 'info' | 'warning' | 'error';

/**
 * A preset the native box knows ("Ok", "OkCancel", "YesNo", "YesNoCancel"), or labels of the
 * caller's own.
 */
export type MessageButtons = string | { ok: string; cancel: string } | { yes: string; no: string; cancel: string } | { ok: string };

export type NativeMessageButtons =
  string | { OkCancelCustom: [string, string] } | { YesNoCancelCustom: [string, string, string] } | { OkCustom: string };

const has = (value: object, key: string) => typeof (value as Record<string, unknown>)[key] === 'string';

// The native side's spelling of the buttons; a form it does not know is sent as it is (and
// refused there).
export function nativeMessageButtons(buttons: MessageButtons): NativeMessageButtons {
  if (typeof buttons === 'string' || buttons === null || typeof buttons !== 'object') return buttons;
  const b = buttons as Record<string, string>;
  if (has(b, 'yes') && has(b, 'no') && has(b, 'cancel')) return { YesNoCancelCustom: [b.yes, b.no, b.cancel] };
  if (has(b, 'ok') && has(b, 'cancel')) return { OkCancelCustom: [b.ok, b.cancel] };
  if (has(b, 'ok')) return { OkCustom: b.ok };
  return buttons as unknown as NativeMessageButtons;
}

export interface MessageBoxOptions {
  title?: string;
  kind?: MessageKind;
  buttons?: MessageButtons;
  /** The confirming button's label when no `buttons` are given. */
  okLabel?: string;
}

/**
 * A native message box. Two buttons or one: true when confirmed. Yes/no/cancel: true (yes),
 * false (no) or null (cancel, or the box closed).
 */
export async function showMessageBox(message: string, titleOrOptions: string | MessageBoxOptions = {}): Promise<boolean | null> {
  const options: MessageBoxOptions = typeof titleOrOptions === 'string' ? { title: titleOrOptions } : titleOrOptions;
  const buttons = options.buttons ?? (options.okLabel !== undefined ? { ok: options.okLabel } : undefined);
  const answer = await invoke<unknown>('plugin:dialog|message', {
    message,
    title: options.title,
    kind: options.kind,
    buttons: buttons === undefined ? undefined : nativeMessageButtons(buttons),
  });
  if (answer === null) return null;
  return answer === true;
}
