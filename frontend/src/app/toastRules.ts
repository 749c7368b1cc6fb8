import { toast, type ExternalToast } from 'sonner';

// An error is there to be read, and a newcomer who looked away for a moment must still find it:
// an error toast stays ten seconds at least (sonner pauses the time while the pointer is on it
// and while the window is hidden) and has a close button. A call that asks for longer, or for a
// toast that stays until closed, keeps that; success and other toasts keep the host's time.
export const ERROR_TOAST_MS = 10_000;

const RULED = Symbol.for('quorvel.errorToastRule');

function errorOptions(data?: ExternalToast): ExternalToast {
  return { closeButton: true, ...data, duration: Math.max(data?.duration ?? 0, ERROR_TOAST_MS) };
}

/**
 * Lays the rule over sonner's `toast.error` once for the page, so every error raised anywhere
 * follows it without a line of its own. Calling it again changes nothing.
 */
export function installErrorToastRule(): void {
  const raise = toast.error as typeof toast.error & { [RULED]?: true };
  if (raise[RULED]) return;
  const ruled = Object.assign((message: Parameters<typeof toast.error>[0], data?: ExternalToast) => raise(message, errorOptions(data)), {
    [RULED]: true as const,
  });
  toast.error = ruled;
}
