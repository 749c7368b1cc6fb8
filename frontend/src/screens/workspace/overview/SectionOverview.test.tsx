import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider, type UiLanguage } from '../../../i18n';
import { onWorkspaceStatus, type WorkspaceStatusDetail } from '../../../services/workspace-tasks';
import { getProjectSections, localizeSections, type WorkspaceSection } from '../model/sections';
import { workspaceProject } from '../shell/testkit';
import { OVERVIEW_ENTRIES, OVERVIEW_STEPS, overviewEntryOf, overviewItemKey, overviewTitleKey } from './entries';
import { SectionOverview } from './SectionOverview';

// The overview page with the real text tables: the storyboard section's row and the row of any
// other section, the side panel, and the ready status its button publishes.

const project = workspaceProject();

function sectionOf(id: string, language: UiLanguage): WorkspaceSection {
  const i18n = createI18n(language);
  const sections = localizeSections(getProjectSections(project.projectType), i18n.t.bind(i18n));
  return sections.find((s) => s.id === id)!;
}

const UNKNOWN: WorkspaceSection = {
  id: 'premium-pipeline-later',
  title: 'Later Stage',
  componentKey: 'premium-pipeline-tab',
  icon: '🧪',
  description: 'A stage this build has no page for.',
  tips: ['Check the project files first.', ''],
  textKey: 'projects.sections.premiumPipeline.later',
};

function renderOverview(section: WorkspaceSection, language: UiLanguage) {
  return render(
    <UiLanguageProvider i18n={createI18n(language)} initialLanguage={language}>
      <SectionOverview project={project} section={section} screen={{ kind: 'section-overview' }} stamps={{}} />
    </UiLanguageProvider>,
  );
}

const statuses: WorkspaceStatusDetail[] = [];
const stopListening = onWorkspaceStatus((detail) => statuses.push(detail));
afterEach(() => {
  statuses.length = 0;
});
afterAll(() => stopListening());

const listTexts = (container: HTMLElement) =>
  within(container)
    .getAllByRole('listitem')
    .map((li) => li.textContent);

describe('section overview page', () => {
  it('shows the storyboard row in three columns, the side panel, and publishes the ready status', async () => {
    const section = sectionOf('premium-pipeline-storyboard', 'zh-CN');
    renderOverview(section, 'zh-CN');

    const frame = screen.getByRole('region', { name: section.title });
    expect(within(frame).getByText(section.description)).toBeInTheDocument();
    expect(within(frame).getByTestId('overview-stage')).toHaveTextContent('阶段 03');

    const columns = [
      ['输入 分镜输入', ['剧本分片', '角色资产', '场景资产', '镜头规则']],
      ['处理 分镜生成', ['生成分镜记录', '生成镜头图', '按分片筛选', '复核缺失资产']],
      ['结果 分镜结果', ['分镜 JSON', '镜头参考图', '分片统计']],
    ] as const;
    for (const [name, items] of columns) expect(listTexts(within(frame).getByRole('region', { name }))).toEqual(items);

    expect(listTexts(screen.getByRole('region', { name: '流水线位置' }))).toEqual(['1输入分镜输入', '2处理分镜生成', '3结果分镜结果']);
    const context = screen.getByRole('region', { name: '项目上下文' });
    expect(within(context).getByText(project.updatedAt)).toBeInTheDocument();
    expect(within(context).getAllByRole('term')).toHaveLength(6);
    expect(listTexts(screen.getByRole('region', { name: '推进提示' }))).toEqual(section.tips);

    await userEvent.click(within(frame).getByRole('button', { name: '同步状态' }));
    expect(statuses).toHaveLength(1);
    expect(statuses[0]).toMatchObject({
      projectId: project.id,
      sectionId: 'premium-pipeline-storyboard',
      source: section.title,
      state: 'success',
      message: `${section.title}已就绪`,
    });
  });

  it('shows the row of any other section with "--" for its stage, in English', async () => {
    renderOverview(UNKNOWN, 'en-US');

    const frame = screen.getByRole('region', { name: 'Later Stage' });
    expect(within(frame).getByTestId('overview-stage')).toHaveTextContent('Stage --');
    const columns = [
      ['Input Module Input', ['Project context', 'Module parameters', 'Local material']],
      ['Process Module Processing', ['Read project data', 'Run module tasks', 'Sync results']],
      ['Result Module Results', ['Generated results', 'Task records', 'Local files']],
    ] as const;
    for (const [name, items] of columns) expect(listTexts(within(frame).getByRole('region', { name }))).toEqual(items);
    expect(listTexts(screen.getByRole('region', { name: 'Pipeline Position' }))).toEqual([
      '1InputModule Input',
      '2ProcessModule Processing',
      '3ResultModule Results',
    ]);
    expect(screen.getByRole('region', { name: 'Project Context' })).toBeInTheDocument();
    // A blank tip is left out.
    expect(listTexts(screen.getByRole('region', { name: 'Next Hints' }))).toEqual(['Check the project files first.']);

    within(frame).getByRole('button', { name: 'Sync status' }).focus();
    await userEvent.keyboard('{Enter}');
    expect(statuses).toEqual([expect.objectContaining({ sectionId: UNKNOWN.id, state: 'success', message: 'Later Stage is ready' })]);
  });

  it('gives every pipeline section its stage and any other section the last row', () => {
    const stages = getProjectSections('精品流程--流水线模式').map((s) => [s.id, overviewEntryOf(s.id).stage]);
    expect(Object.fromEntries(stages)).toEqual({
      'premium-pipeline-script': '01',
      'premium-pipeline-assets': '02',
      'premium-pipeline-storyboard': '03',
      'premium-pipeline-video-clips': '04',
      'premium-pipeline-supplement': '05',
      'premium-pipeline-video-merge': '07',
      'premium-pipeline-free-video': '06',
      'premium-pipeline-free-image': '--',
      'premium-pipeline-cover': '08',
    });
    expect(overviewEntryOf('reference-image-new-storyboard').key).toBe('other');
  });

  it.each([
    ['zh-CN', 'zh'],
    ['en-US', 'en'],
  ] as const)('has a text of its own for every title and item of every row (%s)', (language, table) => {
    const i18n = createI18n(language);
    for (const entry of OVERVIEW_ENTRIES) {
      for (const step of OVERVIEW_STEPS) {
        for (const key of [overviewTitleKey(entry, step), ...entry.items[step].map((item) => overviewItemKey(entry, step, item))]) {
          expect(i18n.exists(key, { lng: table, fallbackLng: false }), key).toBe(true);
        }
      }
    }
  });
});
