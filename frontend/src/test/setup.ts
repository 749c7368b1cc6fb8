import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { toast } from 'sonner';
import { afterAll, afterEach, beforeEach } from 'vitest';
import { addTextFamily } from '../i18n';
import { holdJobKindsTo } from '../services/workspace-tasks';
import { cataloguedRunOf } from '../services/workspace-tasks/runCatalogue';
import { installMatchMedia } from './matchMedia';

// Every family's texts: in the page a family's texts join the tables with the chunk that reaches
// the family (its index.ts, the sign-in page's loader), which a component test that draws a
// screen from its own module never loads.
type FamilyTree = Parameters<typeof addTextFamily>[0]['zh'];
const families = import.meta.glob<FamilyTree>('../i18n/families/*.json', { eager: true, import: 'default' });
for (const [path, zh] of Object.entries(families)) {
  if (path.endsWith('.zh.json')) addTextFamily({ zh, en: families[path.replace(/zh\.json$/, 'en.json')] });
}

// Every run a test starts is of a catalogued kind: a new run needs its row in the damaged-input table.
holdJobKindsTo((actionId) => cataloguedRunOf(actionId) !== undefined);

// jsdom measures nothing; Radix primitives only ask to be told of size changes.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

// findBy… and waitFor give up after 1 s by default: too short on a busy two-core machine, where
// a render can stall for seconds (5 s was seen to run out with every core loaded). The limit only
// catches a screen that never gets there.
configure({ asyncUtilTimeout: 15_000 });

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

// A toast leaving the screen removes itself 200 ms later on a timer its host does not cancel when
// unmounted; a file ending inside that gap would see the timer fire after the page is gone.
afterAll(() => new Promise<void>((resolve) => setTimeout(resolve, 300)));
