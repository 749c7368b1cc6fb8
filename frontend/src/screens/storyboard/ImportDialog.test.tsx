import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../i18n';
import { fakeAssetStore } from '../../test/assetStore';
import type { ImportFlowEnv } from './data/importEnv';
import { addImportEpisode } from './data/displayPage';
import { chooseImportFile, importAllEpisodes, importEpisode } from './data/importFlow';
import { useImportState } from './data/importState';
import { chatReply, doneRecord, testEnv } from './data/importTestkit';
import { ImportDialog } from './ImportDialog';
import { importRows } from './model/importRows';
import { SrtDialog } from './SrtDialog';

// The import dialog over the real flows, the fake cloud and an in-memory project: a row added,
// a file chosen, everything imported, and what each row and the footer say on the way.

function Harness({ env }: { env: ImportFlowEnv }) {
  const state = useImportState(env.state);
  const data = env.data();
  const rows = importRows({
    scriptPartFiles: data.scriptPartFiles,
    storyboardFiles: data.storyboardFiles,
    added: state.added,
    states: state.importRows,
  });
  return (
    <ImportDialog
      open
      onOpenChange={() => undefined}
      rows={rows}
      importing={state.importing}
      generating={false}
      onChooseFile={(episode) => void chooseImportFile(env, episode)}
      onImport={(episode) => void importEpisode(env, episode)}
      onImportAll={() => void importAllEpisodes(env)}
      onAddEpisode={() => addImportEpisode(env, env.data())}
    />
  );
}

function show(env: ImportFlowEnv, language: 'zh-CN' | 'en-US' = 'zh-CN') {
  const i18n = createI18n(language);
  render(
    <UiLanguageProvider i18n={i18n} initialLanguage={language}>
      <Harness env={env} />
    </UiLanguageProvider>,
  );
}

const rowOf = (label: string) => screen.getAllByTestId('import-row').find((row) => within(row).queryByText(label) !== null)!;

describe('the import dialog', () => {
  it('adds an episode, takes its file and imports everything chosen', async () => {
    const user = userEvent.setup();
    const kit = testEnv({
      store: fakeAssetStore({ 'assets/pre_clipped/雨夜_part01.txt': '原剧本' }),
      data: { scriptPartFiles: ['雨夜_part01.txt'] },
      picks: ['/home/u/第二集.txt'],
      sources: { '/home/u/第二集.txt': '第二集的分镜' },
    });
    kit.api.submit(doneRecord('T1', 'SUCCESS', chatReply('{"chapters":[{"scenes":[{"voice_content":"嗯"}]}]}')));
    show(kit.env);

    expect(screen.getByRole('dialog', { name: '导入分镜' })).toHaveAccessibleDescription('每一集用一个文件导入，支持 txt / doc / docx。');
    expect(within(rowOf('EP01')).getByText('未选择文件（对应 EP01）')).toBeInTheDocument();
    expect(within(rowOf('EP01')).getByRole('status')).toHaveTextContent('未选择文件');
    expect(screen.getByRole('button', { name: '导入全部' })).toBeDisabled();
    expect(screen.getByText('已选择 0 个导入文件')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: '添加 EP02' }));
    expect(within(rowOf('EP02')).getByText('未选择文件（EP02）')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '添加 EP03' })).toBeEnabled();

    await user.click(screen.getByRole('button', { name: '选择文件 EP02' }));
    await waitFor(() => expect(within(rowOf('EP02')).getByText('/home/u/第二集.txt')).toBeInTheDocument());
    expect(within(rowOf('EP02')).getByRole('status')).toHaveTextContent('待导入');
    expect(screen.getByText('已选择 1 个导入文件')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: '导入全部' }));
    await waitFor(() => expect(within(rowOf('EP02')).getByRole('status')).toHaveTextContent('已导入'));
    expect(within(rowOf('EP02')).getByRole('status')).toHaveClass('text-emerald-700');
    expect(kit.store.files['assets/script/voice_scenes_out_part02.json']).toContain('"EP02_SC01"');
    expect(kit.store.files['assets/pre_clipped/雨夜_怀表_part02.txt']).toBe('第二集的分镜');
    expect(within(rowOf('EP01')).getByRole('status')).toHaveTextContent('未选择文件');
    expect(kit.toasts).toEqual([{ kind: 'success', text: '导入分镜完成：1 个分片' }]);
  });

  it('in English, shows an English refusal as it is and a Chinese cloud error as "Failed"', async () => {
    const user = userEvent.setup();
    const kit = testEnv({
      store: fakeAssetStore(),
      language: 'en',
      data: { storyboardFiles: ['voice_scenes_out_part01.json', 'voice_scenes_out_part02.json'] },
      sources: {
        '/u/a.doc': new Error('Legacy .doc files are not supported. Convert the file to .txt or .docx first'),
        '/u/b.txt': 'storyboard',
      },
    });
    kit.api.submit(doneRecord('T2', 'FAILED', { errorMessage: '余额不足' }));
    kit.env.state.choose('import', 1, '/u/a.doc');
    kit.env.state.choose('import', 2, '/u/b.txt');
    show(kit.env, 'en-US');

    await user.click(screen.getByRole('button', { name: 'Import storyboard EP01' }));
    await waitFor(() =>
      expect(within(rowOf('EP01')).getByRole('status')).toHaveTextContent(
        'Legacy .doc files are not supported. Convert the file to .txt or .docx first',
      ),
    );
    expect(within(rowOf('EP01')).getByRole('status')).toHaveClass('text-destructive');
    await user.click(screen.getByRole('button', { name: 'Import storyboard EP02' }));
    await waitFor(() => expect(within(rowOf('EP02')).getByRole('status')).toHaveTextContent(/^Failed$/));
  });
});

describe('the SRT dialog', () => {
  it('locks every row while a correction runs and says what each row is for', () => {
    const i18n = createI18n('zh-CN');
    const rows = [
      { partNum: 1, partFileName: 'voice_scenes_out_part01.json', selectedFilePath: '', status: 'idle' as const, statusText: '' },
    ];
    const view = (correcting: boolean) => (
      <UiLanguageProvider i18n={i18n} initialLanguage="zh-CN">
        <SrtDialog
          open
          onOpenChange={() => undefined}
          rows={rows}
          correcting={correcting}
          importing={false}
          generating={false}
          onChooseFile={() => undefined}
          onCorrect={() => undefined}
        />
      </UiLanguageProvider>
    );
    const { rerender } = render(view(false));
    expect(screen.getByRole('dialog', { name: '导入SRT' })).toBeInTheDocument();
    expect(screen.getByText('未选择文件（对应 EP01）')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '导入SRT EP01' })).toBeEnabled();
    rerender(view(true));
    expect(screen.getByRole('button', { name: '导入SRT EP01' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '选择文件 EP01' })).toBeDisabled();
  });
});
