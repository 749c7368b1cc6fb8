import { describe, expect, it } from 'vitest';
import type { Project } from '../../../../services/projects';
import { cardBadge, projectVideoSize, selectedEpisodeOf } from './sectionModel';

describe('projectVideoSize', () => {
  it.each([
    ['the stored size', { width: 720, height: 1280, aspectRatio: '16:9' }, { width: 720, height: 1280 }],
    ['the aspect ratio without a size', { width: 0, height: 0, aspectRatio: '9:16' }, { width: 9, height: 16 }],
    ['16:9 without either', { width: 0, height: 0, aspectRatio: 'vertical' }, { width: 16, height: 9 }],
    ['16:9 without a resolution', undefined, { width: 16, height: 9 }],
  ])('takes %s', (_, videoResolution, size) => {
    expect(projectVideoSize({ videoResolution } as Pick<Project, 'videoResolution'>)).toEqual(size);
  });
});

describe('the shown episode and a card badge', () => {
  it('keeps a remembered episode only while it has groups', () => {
    const groups = [{ partNum: 1 }, { partNum: 3 }];
    expect(selectedEpisodeOf(3, groups)).toBe(3);
    expect(selectedEpisodeOf(2, groups)).toBeNull();
    expect(selectedEpisodeOf(null, groups)).toBeNull();
  });

  it('shows generating while another task of the group runs, even over a finished record', () => {
    expect(cardBadge({ status: 'success', supplementCount: 2 }, 1)).toEqual({ kind: 'running' });
    expect(cardBadge({ status: 'running', supplementCount: 0 }, 0)).toEqual({ kind: 'running' });
    expect(cardBadge({ status: 'success', supplementCount: 2 }, 0)).toEqual({ kind: 'revised', count: 2 });
    expect(cardBadge({ status: 'failed', supplementCount: 0 }, 0)).toBeNull();
  });
});
