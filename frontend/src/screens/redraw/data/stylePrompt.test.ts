import { describe, expect, it } from 'vitest';
import type { ChatOptions } from '../../../services/cloud-tasks';
import type { Project, ProjectInput } from '../../../services/projects';
import type { SectionStatusPublisher } from '../../workspace';
import { saveStylePrompt, saveTargetAndRegenerate, type TargetRequest } from './stylePrompt';

const PROJECT: Project = {
  id: 'ab-12',
  projectName: '重制',
  projectType: '转绘模式',
  projectMode: 'story',
  videoResolution: { width: 854, height: 480, aspectRatio: '16:9' },
  style: { name: '写实' },
  scriptLanguage: '中文',
  redrawTarget: '日语，动漫风格',
  redrawStylePrompt: '旧提示词',
  characterReferenceImageMode: '',
  projectPath: '/projects/ab-12',
  createdAt: '2026-01-01',
  updatedAt: '2026-01-01',
};

function harness(options: { answer?: string | Error; failUpdate?: number } = {}) {
  const stored: ProjectInput[] = [];
  const bases: ProjectInput[] = [];
  const statuses: { state: string; message: string; detail?: string }[] = [];
  const toasts: { kind: string; text: string }[] = [];
  const generating: (string | null)[] = [];
  const chats: ChatOptions[] = [];
  const shortcut = (state: string) => (message: string, detail?: string) => void statuses.push({ state, message, detail });
  const status: SectionStatusPublisher = {
    publish: () => undefined,
    idle: shortcut('idle'),
    running: shortcut('running'),
    success: shortcut('success'),
    warning: shortcut('warning'),
    error: shortcut('error'),
  };
  let current: Project = PROJECT;
  const request: TargetRequest = {
    projectId: PROJECT.id,
    language: 'zh',
    status,
    notices: {
      success: (text) => void toasts.push({ kind: 'success', text }),
      info: (text) => void toasts.push({ kind: 'info', text }),
      warning: (text) => void toasts.push({ kind: 'warning', text }),
      error: (text) => void toasts.push({ kind: 'error', text }),
    },
    project: PROJECT,
    // The store answers its own record: later fields come from it, not from the request.
    async updateProject(input, base) {
      stored.push(input);
      bases.push(base);
      if (options.failUpdate === stored.length) throw new Error('磁盘已满');
      current = { ...current, ...input, updatedAt: `stored-${stored.length}` };
      return current;
    },
    onGenerating: (taskNo) => void generating.push(taskNo),
    taskService: async () => ({
      async submit_assets_desc(chat) {
        chats.push(chat);
        await chat.on_submitted?.({ taskNo: 'T-77', status: 'RUNNING' });
        await chat.on_progress?.({ taskNo: 'T-77', status: 'RUNNING' });
        if (options.answer instanceof Error) throw options.answer;
        return options.answer ?? '  cinematic anime, soft light  ';
      },
    }),
  };
  return { request, stored, bases, statuses, toasts, generating, chats };
}

describe('saving the redraw target', () => {
  it('stores the target on the whole record, then the prompt on the record that update answered', async () => {
    const h = harness();
    const result = await saveTargetAndRegenerate({ ...h.request, target: '  西班牙语，真人风格 ' });

    expect(h.stored).toHaveLength(2);
    expect(h.stored[0]).toEqual({
      projectName: '重制',
      projectType: '转绘模式',
      projectMode: 'story',
      videoResolution: { width: 854, height: 480, aspectRatio: '16:9' },
      style: { name: '写实' },
      scriptLanguage: '中文',
      redrawTarget: '西班牙语，真人风格',
      redrawStylePrompt: '旧提示词',
    });
    // The prompt's update keeps the new target.
    expect(h.stored[1]).toMatchObject({ redrawTarget: '西班牙语，真人风格', redrawStylePrompt: 'cinematic anime, soft light' });
    // Each update is sent as a change from the record it was made from: only its own field is
    // applied to the record as it is then (an edit stored meanwhile elsewhere stays).
    expect(h.bases[0]).toEqual({ ...h.stored[0], redrawTarget: '日语，动漫风格' });
    expect(h.bases[1]).toEqual({ ...h.stored[1], redrawStylePrompt: '旧提示词' });
    expect(result).toMatchObject({ updatedAt: 'stored-2', redrawStylePrompt: 'cinematic anime, soft light' });

    expect(h.chats[0]).toMatchObject({ project_code: 'AB12', content: '西班牙语，真人风格', task_code: 'redraw_prompt_cn' });
    expect(h.statuses).toEqual([
      { state: 'running', message: '正在生成风格提示词', detail: 'redraw_prompt_cn' },
      { state: 'running', message: '正在生成风格提示词', detail: 'TaskNo: T-77' },
      { state: 'success', message: '风格提示词生成完成', detail: 'project_config.json' },
    ]);
    expect(h.generating).toEqual([null, 'T-77']);
    expect(h.toasts).toEqual([{ kind: 'success', text: '转绘目标已保存，风格提示词生成完成' }]);
  });

  it.each([
    ['英语', 'redraw_prompt_en'],
    ['en', 'redraw_prompt_en'],
    ['English (US)', 'redraw_prompt_en'],
    ['中文', 'redraw_prompt_cn'],
  ])('script language %s asks for %s', async (scriptLanguage, code) => {
    const h = harness();
    await saveTargetAndRegenerate({ ...h.request, project: { ...PROJECT, scriptLanguage }, target: '真人' });
    expect(h.chats[0].task_code).toBe(code);
  });

  it('refuses a blank target without storing anything', async () => {
    const h = harness();
    expect(await saveTargetAndRegenerate({ ...h.request, target: ' \n ' })).toBeNull();
    expect(h.stored).toEqual([]);
    expect(h.toasts).toEqual([{ kind: 'warning', text: '请先填写转绘目标' }]);
  });

  it.each([
    ['the target update fails', { failUpdate: 1 }, null, '转绘目标保存失败：磁盘已满'],
    ['the cloud fails', { answer: new Error('额度不足') }, 'stored-1', '风格提示词生成失败：额度不足'],
    ['the answer is empty', { answer: '  ' }, 'stored-1', '风格提示词生成失败：风格提示词生成结果为空'],
    ['the prompt update fails', { failUpdate: 2 }, 'stored-1', '风格提示词生成失败：磁盘已满'],
  ])('when %s it tells why and answers the last stored record', async (_name, options, updatedAt, toast) => {
    const h = harness(options);
    const result = await saveTargetAndRegenerate({ ...h.request, target: '真人' });
    expect(result?.updatedAt ?? null).toBe(updatedAt);
    expect(h.toasts).toEqual([{ kind: 'error', text: toast }]);
    expect(h.statuses.at(-1)?.state).toBe('error');
  });
});

describe('saving an edited style prompt', () => {
  it('stores it trimmed on the whole record, or tells why not', async () => {
    const h = harness();
    expect(await saveStylePrompt({ ...h.request, prompt: '  new look \n' })).toMatchObject({ redrawStylePrompt: 'new look' });
    expect(h.stored[0]).toMatchObject({ redrawTarget: '日语，动漫风格', redrawStylePrompt: 'new look', projectName: '重制' });
    expect(h.toasts).toEqual([{ kind: 'success', text: '风格提示词已保存' }]);

    const failing = harness({ failUpdate: 1 });
    expect(await saveStylePrompt({ ...failing.request, prompt: 'x' })).toBeNull();
    expect(failing.toasts).toEqual([{ kind: 'error', text: '风格提示词保存失败：磁盘已满' }]);
  });
});
