import { act, renderHook, waitFor, type RenderHookResult } from '@testing-library/react';
import { createElement, type ReactNode } from 'react';
import { expect, vi } from 'vitest';
import { createI18n, UiLanguageProvider } from '../../../i18n';
import { installFakeShell, type FakeShell } from '../../../shell/testing';
import { serveProject, type AnyDamagedRunRow, type DamageableProject, type DecidedInput } from '../../../test/damagedRuns';
import type { SectionStatusPublisher } from '../../workspace';
import { useScriptFiles, type ScriptFilesController } from '../useScriptFiles';
import { useScriptReview, type ScriptReviewController } from '../useScriptReview';

// The script section's runs against damaged inputs: each row renders the hook its buttons call on
// a fake shell that answers the project store from the damageable project, and reads what the
// section told the status line.

const PARTS = 'assets/pre_clipped';
const DOWNSTREAM = 'assets/script';
const part = (n: number) => `${PARTS}/猫_part0${n}.txt`;

/** The file the editor opens first. */
const BACKGROUND = `${PARTS}/猫_背景信息.txt`;

const FILES: Record<string, string> = {
  [part(1)]: '第一集',
  [part(2)]: '第二集',
  [part(3)]: '第三集',
  [BACKGROUND]: '背景',
  [`${DOWNSTREAM}/voice_scenes_out_part02.json`]: '{}\n',
};

interface World<Controller> {
  project: DamageableProject;
  shell: FakeShell;
  told: string[];
  hook: RenderHookResult<Controller, unknown>;
  submitted: number;
}

function publisher(told: string[]): SectionStatusPublisher {
  const line = (state: string) => (message: string, detail?: string) => void told.push(`${state} ${message} ${detail ?? ''}`);
  return {
    publish: (report) => void told.push(`${report.state} ${report.message} ${report.detail ?? ''}`),
    idle: line('idle'),
    running: line('running'),
    success: line('success'),
    warning: line('warning'),
    error: line('error'),
  };
}

const wrapper = ({ children }: { children: ReactNode }) =>
  createElement(UiLanguageProvider, { i18n: createI18n('zh-CN'), initialLanguage: 'zh-CN', children });

function world<Controller>(project: DamageableProject, use: (status: SectionStatusPublisher) => Controller): World<Controller> {
  const shell = serveProject(installFakeShell().answer('app_log', null), project);
  const told: string[] = [];
  const status = publisher(told);
  vi.spyOn(window, 'confirm').mockReturnValue(true);
  const hook = renderHook(() => use(status), { wrapper });
  return { project, shell, told, hook, submitted: 0 };
}

const teardown = (w: World<unknown>) => {
  w.hook.unmount();
  vi.restoreAllMocks();
};

// ---- the split list -----------------------------------------------------------------------------

type FilesWorld = World<ScriptFilesController>;

const filesWorld = (project: DamageableProject) => world(project, (status) => useScriptFiles(project.project.id, status));

/** The section's load: the list is shown (or its failure told). */
const loadList = (w: FilesWorld) => waitFor(() => expect(w.hook.result.current.loading).toBe(false));

const renumberRow: AnyDamagedRunRow = {
  run: 'script-renumber',
  name: 'split list: delete 猫_part01.txt and renumber the rest',
  files: FILES,
  decidesFrom: [
    {
      path: PARTS,
      folder: true,
      changed: {
        // A part added since the load is renumbered with the rest.
        apply: (project) => void (project.files[part(4)] = '第四集'),
        used: (_, project) => expect(project.files[part(3)]).toBe('第四集'),
      },
    },
    {
      path: part(2),
      changed: {
        // A part changed since the load keeps its text under its new name.
        apply: (project) => void (project.files[part(2)] = '第二集（改）'),
        used: (_, project) => expect(project.files[part(1)]).toBe('第二集（改）'),
      },
    },
    {
      path: DOWNSTREAM,
      folder: true,
      changed: {
        // A storyboard made since the load for a renumbered part goes with it.
        apply: (project) => void (project.files[`${DOWNSTREAM}/voice_scenes_out_part03.json`] = '{}\n'),
        used: (_, project) => expect(project.files).not.toHaveProperty([`${DOWNSTREAM}/voice_scenes_out_part03.json`]),
      },
    },
  ],
  setup: filesWorld,
  load: async (w: FilesWorld) => {
    await loadList(w);
    act(() => {
      w.hook.result.current.enterEditMode();
      w.hook.result.current.toggleDeleted('猫_part01.txt');
    });
  },
  press: async (w: FilesWorld) => {
    await act(() => w.hook.result.current.saveEdit());
    await loadList(w);
  },
  told: (w: FilesWorld) => w.told.join('\n'),
  sent: () => 0,
  teardown,
};

const saveRow: AnyDamagedRunRow = {
  run: 'script-file-save',
  name: 'script editor: save the open file',
  files: FILES,
  decidesFrom: [
    {
      path: PARTS,
      folder: true,
      changed: {
        // The file saved is the one open in the editor, whatever the folder holds since.
        apply: (project) => void (project.files[part(4)] = '第四集'),
        used: (_, project) => {
          expect(project.files[BACKGROUND]).toBe('背景！');
          expect(project.files[part(4)]).toBe('第四集');
        },
      },
    },
    {
      path: BACKGROUND,
      skip: { unreadable: 'the list shows the load failing and opens no file: there is nothing to save' },
      changed: {
        // A file changed since it was opened is not written over: the user is asked.
        apply: (project) => void (project.files[BACKGROUND] = '背景（别处改过）'),
        used: (w: FilesWorld, project) => {
          expect(project.files[BACKGROUND]).toBe('背景（别处改过）');
          expect(project.changes()).toEqual([]);
          expect(w.hook.result.current.conflict).toEqual({ name: '猫_背景信息.txt', kind: 'changed' });
        },
      },
    },
  ],
  setup: filesWorld,
  load: async (w: FilesWorld) => {
    await loadList(w);
    act(() => w.hook.result.current.setEditorText(`${w.hook.result.current.editorText}！`));
  },
  press: (w: FilesWorld) => act(() => w.hook.result.current.save()),
  told: (w: FilesWorld) => w.told.join('\n'),
  sent: () => 0,
  teardown,
};

/** The copies beside the background file that keep a text written over. */
const copiesOfBackground = (project: DamageableProject) =>
  Object.entries(project.files).filter(([path]) => /猫_背景信息\.on-disk-\d{8}-\d{6}(?:-\d+)?\.txt$/.test(path));

// The save's second step: after it found the file changed on disk and asked, the user writes
// theirs over it, the file's text kept as a copy beside it.
const saveOverRow: AnyDamagedRunRow = {
  run: 'script-file-save',
  name: 'script editor: write mine over a file changed on disk, keeping it as a copy',
  files: FILES,
  decidesFrom: [
    {
      path: BACKGROUND,
      skip: { unreadable: 'the list shows the load failing and opens no file: there is nothing to save' },
      changed: {
        // Changed again after the question: the copy keeps what the file held when it was written.
        apply: (project) => void (project.files[BACKGROUND] = '背景（又改了一次）'),
        used: (_, project) => {
          expect(project.files[BACKGROUND]).toBe('背景！');
          expect(copiesOfBackground(project).map(([, text]) => text)).toEqual(['背景（又改了一次）']);
        },
      },
    },
  ],
  setup: filesWorld,
  load: async (w: FilesWorld) => {
    await loadList(w);
    act(() => w.hook.result.current.setEditorText(`${w.hook.result.current.editorText}！`));
    w.project.files[BACKGROUND] = '背景（别处改过）';
    await act(() => w.hook.result.current.save());
    expect(w.hook.result.current.conflict).toEqual({ name: '猫_背景信息.txt', kind: 'changed' });
  },
  press: (w: FilesWorld) => act(() => w.hook.result.current.writeMine()),
  told: (w: FilesWorld) => w.told.join('\n'),
  sent: () => 0,
  teardown,
};

// ---- the review dialog --------------------------------------------------------------------------

type ReviewWorld = World<ScriptReviewController>;

const NATIVE_SPLIT =
  'the native split lists and numbers the part folder itself as it writes; the dialog decides nothing from the project files';
const TEXT_ONLY = "the task is sent the dialog's own text; it reads no project file";

function reviewWorld(project: DamageableProject): ReviewWorld {
  const w = world(project, (status) => useScriptReview(project.project.id, status, () => undefined));
  w.shell.answer('process_project_script_text', () => {
    project.files[part(4)] = '新的一集';
    return { savedCount: 1, savedFiles: [part(4)] };
  });
  return w;
}

const typed = async (w: ReviewWorld) => {
  act(() => {
    w.hook.result.current.editText('第1集\n林晚回到老宅。');
    w.hook.result.current.setMode('episode');
  });
};

const reviewRow = (run: string, name: string, press: (c: ScriptReviewController) => Promise<void>, why: string): AnyDamagedRunRow => ({
  run,
  name,
  files: FILES,
  decidesFrom: [{ path: PARTS, folder: true, skip: { unlisted: why, changed: why } } as DecidedInput<ReviewWorld>],
  setup: reviewWorld,
  load: typed,
  press: (w: ReviewWorld) => act(() => press(w.hook.result.current)),
  told: (w: ReviewWorld) => w.told.join('\n'),
  sent: (w: ReviewWorld) => w.submitted,
  teardown,
});

export const rows: AnyDamagedRunRow[] = [
  renumberRow,
  saveRow,
  saveOverRow,
  reviewRow('script-apply', 'review dialog: apply the typed script', (c) => c.apply(), NATIVE_SPLIT),
  reviewRow('script-optimise', 'review dialog: optimise the text in the cloud', (c) => c.optimize(), TEXT_ONLY),
  reviewRow('script-translate', 'translation dialog: translate the text in the cloud', (c) => c.translate(), TEXT_ONLY),
];
