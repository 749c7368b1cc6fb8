import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach } from 'vitest';
import { installMatchMedia } from './matchMedia';

// jsdom measures nothing; Radix primitives only ask to be told of size changes.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

beforeEach(() => {
  installMatchMedia();
});

afterEach(() => {
  cleanup();
  // Toasts live in a module-wide store that a new toast host would replay.
  toast.dismiss();
  window.localStorage.clear();
  delete window.__QUORVEL_INTERNALS__;
  document.documentElement.className = '';
  document.documentElement.removeAttribute('style');
});
