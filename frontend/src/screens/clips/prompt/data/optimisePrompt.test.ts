import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TaskService } from '../../../../services/cloud-tasks';
import { createFakeTaskApi, type FakeTaskApi } from '../../../../services/cloud-tasks/testing/fakeTaskApi';
import { installFakeShell } from '../../../../shell/testing';
import { optimisePromptBody, type OptimiseInput } from './optimisePrompt';

let api: FakeTaskApi;

beforeEach(() => {
  installFakeShell().answer('app_log', true);
  api = createFakeTaskApi();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

async function run(fields: Partial<OptimiseInput> = {}): Promise<string> {
  const service = new TaskService({ baseUrl: api.baseUrl, authToken: 't', fetchImpl: api.fetch });
  let outcome: { value?: string; error?: unknown } = {};
  optimisePromptBody({
    service,
    projectId: 'ab-cd-12',
    body: '镜头推进，两人对峙',
    goal: 'sensitive',
    notes: ' 更含蓄 ',
    taskLanguage: 'zh',
    language: 'zh',
    ...fields,
  }).then(
    (value) => (outcome = { value }),
    (error) => (outcome = { error }),
  );
  await vi.runAllTimersAsync();
  if ('error' in outcome) throw outcome.error;
  return outcome.value as string;
}

const sentMessage = () =>
  new TextDecoder().decode(
    Uint8Array.from(atob((api.submissions()[0].inputParams as { userMessage: string }).userMessage), (c) => c.charCodeAt(0)),
  );

describe('optimising a prompt body', () => {
  it('reads the fenced answer after its label as the new body, sending the goal label, notes and default script language', async () => {
    api
      .submit({ taskNo: 'T1', status: 'PENDING' })
      .statuses({ status: 'SUCCESS', resultData: '优化后的视频Prompt：\n```\n镜头缓缓推进，两人隔桌对视\n```' });
    expect(await run()).toBe('镜头缓缓推进，两人隔桌对视');
    const [submission] = api.submissions();
    expect(submission.taskCode).toBe('ref2v_prompt_optimize');
    expect(submission.projectCode).toBe('ABCD12');
    const message = sentMessage();
    expect(message).toContain('项目剧本语言：中文剧本');
    expect(message).toContain('优化目标：有敏感信息无法生成');
    expect(message).toContain('补充说明：更含蓄');
    expect(message).toContain('帮我优化：镜头推进，两人对峙');
  });

  it('uses the English task code, the coherence goal and the project script language', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'SUCCESS', resultData: 'The camera pushes in slowly' });
    expect(await run({ taskLanguage: 'en', goal: 'coherence', scriptLanguage: '英文剧本', notes: '' })).toBe('The camera pushes in slowly');
    expect(api.submissions()[0].taskCode).toBe('llm_ref2v_prompt_optimize_en');
    expect(sentMessage()).toContain('优化目标：叙事连贯性\n补充说明：无');
    expect(sentMessage()).toContain('项目剧本语言：英文剧本');
  });

  it.each([
    ['zh', 'Prompt 优化结果为空'],
    ['en', 'Prompt optimization returned empty'],
  ] as const)('an empty answer fails (%s)', async (language, message) => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'SUCCESS', resultData: '```\n\n```' });
    await expect(run({ language })).rejects.toThrow(message);
  });

  it('a failed task passes its own text on', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'FAILED', errorMessage: '模型繁忙' });
    await expect(run()).rejects.toThrow('模型繁忙');
  });
});
