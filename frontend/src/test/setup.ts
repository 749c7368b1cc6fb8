import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { installMatchMedia } from './matchMedia';

beforeEach(() => {
  installMatchMedia();
});

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__QUORVEL_INTERNALS__;
  document.documentElement.className = '';
  document.documentElement.removeAttribute('style');
});
