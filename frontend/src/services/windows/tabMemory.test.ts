import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '../../shell/testing';
import { keepInTab, recallInTab } from './tabMemory';

const at = (address: string) => window.history.replaceState(null, '', address);

afterEach(() => {
  window.sessionStorage.clear();
  at('/');
});

describe('what a browser tab keeps across a reload of its page', () => {
  it('gives back what this page kept; another window’s page, or another project’s, starts afresh', () => {
    installFakeShell({ frontDoor: 'browser' });
    at('/w/k1/index.html?view=workspace&projectId=p1');
    expect(recallInTab('workspace-section')).toBeNull();
    keepInTab('workspace-section', 'premium-pipeline-storyboard');
    // The page loaded again (a fragment the list's link added changes nothing).
    at('/w/k1/index.html?view=workspace&projectId=p1#');
    expect(recallInTab('workspace-section')).toBe('premium-pipeline-storyboard');
    at('/w/k2/index.html?view=workspace&projectId=p1');
    expect(recallInTab('workspace-section')).toBeNull();
    at('/w/k1/index.html?view=workspace&projectId=p2');
    expect(recallInTab('workspace-section')).toBeNull();
  });

  it('keeps nothing in a desktop window, which is never loaded again', () => {
    installFakeShell();
    keepInTab('workspace-section', 'premium-pipeline-storyboard');
    expect(window.sessionStorage.length).toBe(0);
    expect(recallInTab('workspace-section')).toBeNull();
  });
});
