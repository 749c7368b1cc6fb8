// The native file picker and message box as the sections call them. (Interface agreed; being built.)
import { invoke } from '../../../shell';

export type PickedPaths = string | string[] | null;

export function pickPaths(options: Record<string, unknown>): Promise<PickedPaths> {
  return invoke<PickedPaths>('plugin:dialog|open', { options: Object.freeze({ ...options }) });
}
