import { describe, expect, it } from 'vitest';
import { titleStripHeight } from './layout';
import { versionLabel } from './useWindowFrame';

describe('window frame', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/126.0', 'Win32', 0],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux x86_64', 0],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15', 'MacIntel', 12],
  ])('the title strip under %s is %i px', (agent, platform, height) => {
    expect(titleStripHeight(agent, platform)).toBe(height);
  });

  it.each([
    ['3.3.2', 'v3.3.2'],
    [' 3.3.2 ', 'v3.3.2'],
    ['', 'v--'],
  ])('version %j reads %s', (version, label) => {
    expect(versionLabel(version)).toBe(label);
  });
});
