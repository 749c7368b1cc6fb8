import { invoke } from './invoke';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
}

// The native file or folder picker: the chosen path, or null when the user cancelled. With
// `multiple` the answer is the list of chosen paths (a folder pick: a list of its one folder).
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | string[] | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
  cancelLabel?: string;
}

// A native message box; true when the user confirmed.
export async function messageDialog(message: string, options: MessageDialogOptions = {}): Promise<boolean> {
  const answer = await invoke<boolean>('plugin:dialog|message', {
    message,
    title: options.title,
    kind: options.kind ?? 'info',
    okButtonLabel: options.okLabel,
    cancelButtonLabel: options.cancelLabel,
  });
  return answer === true;
}
