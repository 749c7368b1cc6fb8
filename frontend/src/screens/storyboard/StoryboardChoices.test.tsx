import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { Toaster } from 'sonner';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { REDRAW_PROJECT_TYPE } from '../../services/projects';
import { installFakeShell } from '../../shell/testing';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../services/workspace-tasks';
import { announceArtifactUpdated } from '../assets/data/artifactEvents';
import { clearStoryboardPageCache } from './data/loadPage';
import { fakeStoryboardStore, storyboardTestProject, type FakeStoryboardStore } from './model/fixtures/pageStore';
import { STORYBOARD_PROJECT_FILES } from './model/fixtures/storyboardProject';
import { StoryboardPageView, usePageScrollers } from './StoryboardPage';
import { useStoryboardFlows, type StoryboardFlowStore } from './useStoryboardFlows';
import { useStoryboardPage } from './useStoryboardPage';

// The choices the page starts with, as a new user meets them: overwriting existing storyboards,
// adopting optimisation results, and every redraw source group checked.

const SECTION = { id: 'premium-pipeline-storyboard', title: '分镜生成' };

beforeEach(() => {
  Object.defineProperty(document.documentElement, 'clientHeight', { configurable: true, value: 1024 });
  installFakeShell({ label: 'project-workspace-sb-1' });
  clearStoryboardPageCache();
});

afterEach(() => {
  delete (document.documentElement as unknown as Record<string, unknown>).clientHeight;
});

function Page({ store }: { store: FakeStoryboardStore }) {
  const scrollers = usePageScrollers();
  const page = useStoryboardPage({
    projectId: 'sb-1',
    section: SECTION,
    flowVariant: 'premium-pipeline',
    store,
    previewUrl: (path) => `asset://${path}`,
    scrollers: scrollers.source,
  });
  const { dialogs, ...slots } = useStoryboardFlows({
    page,
    assetsSection: { id: 'premium-pipeline-assets', title: '资产生成' },
    store: store as unknown as StoryboardFlowStore,
  });
  return (
    <StoryboardPageView page={page} scrollers={scrollers} section={SECTION} {...slots}>
      {dialogs}
    </StoryboardPageView>
  );
}

function renderPage(store: FakeStoryboardStore) {
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <UiLanguageProvider i18n={createI18n('zh-CN')} initialLanguage="zh-CN">
        <Page store={store} />
        <Toaster />
      </UiLanguageProvider>
    </QueryClientProvider>,
  );
}

describe('storyboard page choices at the start', () => {
  it('overwrites existing storyboards and adopts optimisation results by default', async () => {
    const user = userEvent.setup();
    renderPage(fakeStoryboardStore(STORYBOARD_PROJECT_FILES));
    const overwrite = await screen.findByRole('checkbox', { name: '覆盖已存在文件' });
    expect(overwrite).toBeChecked();

    await waitFor(() => expect(screen.getByRole('button', { name: '优化分镜' })).toBeEnabled());
    await user.click(screen.getByRole('button', { name: '优化分镜' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('checkbox', { name: '自动采用' })).toBeChecked();
    expect(within(dialog).getByRole('checkbox', { name: '跳过已经优化的' })).toBeChecked();
  });

  it('checks every redraw source group, and a group that appears later too', async () => {
    const user = userEvent.setup();
    const store = fakeStoryboardStore(
      {
        'redraw/source_shot/source_shot_1雨夜.json': '{}',
        'redraw/source_shot/source_shot_2晨光_part01.json': '{}',
        'redraw/source_shot/source_shot_2晨光_part02.json': '{}',
      },
      storyboardTestProject({ projectType: REDRAW_PROJECT_TYPE }),
    );
    renderPage(store);
    const picker = await screen.findByRole('button', { name: '选择源镜头' });
    await waitFor(() => expect(screen.getByRole('button', { name: '生成目标分镜' })).toBeEnabled());
    await user.click(picker);
    const boxes = () => screen.getAllByRole('checkbox').map((box) => [box.closest('label')?.textContent, box.getAttribute('aria-checked')]);
    await waitFor(() =>
      expect(boxes()).toEqual([
        ['全部分片', 'true'],
        ['EP01 1雨夜', 'true'],
        ['EP02 2晨光', 'true'],
      ]),
    );

    // One group unchecked, then a third appears: it starts checked, the unchecked one stays so.
    await user.click(screen.getByRole('checkbox', { name: 'EP01 1雨夜' }));
    store.files['redraw/source_shot/source_shot_3归途.json'] = '{}';
    act(() => announceArtifactUpdated({ projectId: 'sb-1', artifact: 'source-shot' }));
    await waitFor(() =>
      expect(boxes()).toEqual([
        ['全部分片', 'false'],
        ['EP01 1雨夜', 'false'],
        ['EP02 2晨光', 'true'],
        ['EP03 3归途', 'true'],
      ]),
    );
  });

  it('shows a failed listing of the source groups, keeping the groups listed before', async () => {
    const statuses: WorkspaceStatusDetail[] = [];
    const stopStatus = onWorkspaceStatus((detail) => statuses.push(detail));
    try {
      const user = userEvent.setup();
      const store = fakeStoryboardStore(
        { 'redraw/source_shot/source_shot_1雨夜.json': '{}' },
        storyboardTestProject({ projectType: REDRAW_PROJECT_TYPE }),
      );
      renderPage(store);
      const picker = await screen.findByRole('button', { name: '选择源镜头' });
      await waitFor(() => expect(screen.getByRole('button', { name: '生成目标分镜' })).toBeEnabled());

      store.failing.add('redraw/source_shot');
      act(() => announceArtifactUpdated({ projectId: 'sb-1', artifact: 'source-shot' }));
      expect(await screen.findByText('加载源镜头失败：无法列出文件夹 redraw/source_shot：列目录失败')).toBeInTheDocument();
      await waitFor(() =>
        expect(statuses).toContainEqual(
          expect.objectContaining({ state: 'error', message: '加载源镜头失败', detail: '无法列出文件夹 redraw/source_shot：列目录失败' }),
        ),
      );
      await user.click(picker);
      expect(screen.getByRole('checkbox', { name: 'EP01 1雨夜' })).toBeInTheDocument();
    } finally {
      stopStatus();
    }
  });
});
