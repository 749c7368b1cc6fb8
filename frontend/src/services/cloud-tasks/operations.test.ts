import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { utf8ToBase64 } from '../../lib/base64';
import { installFakeShell } from '../../shell/testing';
import {
  buildRef2vOptimizePrompt,
  CHAT_OPERATIONS,
  cleanModelOutputText,
  HANDDRAW_PROMPT,
  listActiveRemoteTasks,
  removeActiveRemoteTask,
  TASK_OPERATIONS,
  TaskService,
  type TaskRecord,
} from '.';
import { answer, createFakeTaskApi, type FakeTaskApi } from './testing/fakeTaskApi';

let api: FakeTaskApi;

beforeEach(() => {
  installFakeShell().answer('app_log', true);
  api = createFakeTaskApi();
  api
    .file('/p/a.png', 'A', 'image/png')
    .file('/p/b.docx', 'B')
    .file('/p/voice.wav', 'W', 'audio/wav')
    .file('/p/clip.mp4', 'V', 'video/mp4');
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  for (const task of listActiveRemoteTasks()) removeActiveRemoteTask(task.taskNo);
});

const client = () => new TaskService({ baseUrl: api.baseUrl, authToken: 't', fetchImpl: api.fetch });
const chat = (text: string) => ({ userMessage: utf8ToBase64(text), type: 'chat' });
const uploaded = (index: number, name: string) => `https://files.test/${index}/${name}`;

// A finished task carrying a result for every kind of reader.
const DONE: TaskRecord = {
  taskNo: 'T1',
  status: 'SUCCESS',
  resultData: {
    response: '回复',
    imageUrl: 'https://cdn.test/i.png',
    videoUrl: 'https://cdn.test/v.mp4',
    audioUrl: 'https://cdn.test/a.wav',
    result: '["v1"]',
    content: '{"face":1}',
  },
};

async function run<T>(call: (service: TaskService) => Promise<T>): Promise<T> {
  let outcome: { value?: T; error?: unknown } = {};
  call(client()).then(
    (value) => (outcome = { value }),
    (error) => (outcome = { error }),
  );
  await vi.runAllTimersAsync();
  if ('error' in outcome) throw outcome.error;
  return outcome.value as T;
}

interface Expected {
  taskCode: string;
  inputs: Record<string, unknown>;
  files?: string[];
  poll: number;
  sleep: number;
  result?: unknown;
}

type Row = [name: string, call: (service: TaskService) => Promise<unknown>, expected: Expected];

const P = { project_code: 'P1' } as const;
const video = { videoUrl: 'https://cdn.test/v.mp4', lastFrameUrl: '', taskResult: DONE };
const synthesis = {
  language: 'auto',
  speed: 2.5,
  temperature: 1,
  topP: 0.8,
  topK: 30,
  repetitionPenalty: 10,
  lengthPenalty: 0,
  numBeams: 3,
  maxMelTokens: 600,
};

const ROWS: Row[] = [
  // language-model tasks
  [
    'submit_chat_text_task',
    (s) => s.submit_chat_text_task({ ...P, content: '你好', task_code: 'my_code', emptyMessage: '空' }),
    { taskCode: 'my_code', inputs: chat('你好'), poll: 2, sleep: 2, result: DONE },
  ],
  [
    'submit_chat_text_result',
    (s) => s.submit_chat_text_result({ ...P, content: '你好', task_code: 'my_code' }),
    { taskCode: 'my_code', inputs: chat('你好'), poll: 2, sleep: 2, result: '回复' },
  ],
  [
    'submit_reference_chat_task',
    (s) => s.submit_reference_chat_task({ ...P, content: '小说', task_type: 'ref_code' }),
    { taskCode: 'ref_code', inputs: chat('小说'), poll: 2, sleep: 2, result: '回复' },
  ],
  [
    'scene_split_task',
    (s) => s.scene_split_task({ ...P, content: '剧本' }),
    { taskCode: 'scene_breakdown', inputs: chat('剧本'), poll: 4, sleep: 2, result: DONE },
  ],
  [
    'scene_breakdown_import_task',
    (s) => s.scene_breakdown_import_task({ ...P, content: '导入', image_paths: [], extra_input_params: {}, task_code: 'import_en' }),
    { taskCode: 'import_en', inputs: chat('导入'), poll: 4, sleep: 2 },
  ],
  [
    'translate_to_eng_task',
    (s) => s.translate_to_eng_task({ ...P, content: '风格', task_code: 'not_this_one' }),
    { taskCode: 'translate_custom_style_to_eng', inputs: chat('风格'), poll: 4, sleep: 2 },
  ],
  [
    'batch_translate_role_desc_to_eng_task',
    (s) => s.batch_translate_role_desc_to_eng_task({ ...P, content: [{ name: '甲' }] }),
    { taskCode: 'batch_translate_role_desc_to_eng', inputs: chat('[{"name":"甲"}]'), poll: 4, sleep: 2 },
  ],
  [
    'submit_character_appearance_desc',
    (s) => s.submit_character_appearance_desc({ ...P, content: 'c' }),
    { taskCode: 'character_desc', inputs: chat('c'), poll: 2, sleep: 2, result: '回复' },
  ],
  [
    'submit_assets_desc',
    (s) => s.submit_assets_desc({ ...P, content: 'c' }),
    { taskCode: 'set_desc_plus', inputs: chat('c'), poll: 2, sleep: 2, result: '回复' },
  ],
  [
    'submit_identify_character',
    (s) => s.submit_identify_character({ ...P, content: 'c' }),
    { taskCode: 'identify_character_plus', inputs: chat('c'), poll: 2, sleep: 2 },
  ],
  [
    'design_wardrobe',
    (s) => s.design_wardrobe({ ...P, content: 'c' }),
    { taskCode: 'character_wardrobe_ref_mode', inputs: chat('c'), poll: 2, sleep: 2, result: '回复' },
  ],
  [
    'submit_environment_desc',
    (s) => s.submit_environment_desc({ ...P, content: 'c' }),
    { taskCode: 'env_desc', inputs: chat('c'), poll: 2, sleep: 3, result: DONE },
  ],
  [
    'submit_set_and_props_desc',
    (s) => s.submit_set_and_props_desc({ ...P, content: 'c' }),
    { taskCode: 'identify_set_and_props_plus', inputs: chat('c'), poll: 2, sleep: 3 },
  ],
  [
    'submit_voice_match',
    (s) => s.submit_voice_match({ ...P, content: 'c' }),
    { taskCode: 'voice_match', inputs: chat('c'), poll: 1, sleep: 3 },
  ],
  [
    'generate_assets_characters',
    (s) => s.generate_assets_characters({ ...P, content: 'c' }),
    { taskCode: 'character_design', inputs: chat('c'), poll: 2, sleep: 2, result: '回复' },
  ],
  [
    'generate_assets_sets',
    (s) => s.generate_assets_sets({ ...P, content: 'c' }),
    { taskCode: 'set_design', inputs: chat('c'), poll: 2, sleep: 2 },
  ],
  [
    'generate_assets_props',
    (s) => s.generate_assets_props({ ...P, content: 'c' }),
    { taskCode: 'prop_design', inputs: chat('c'), poll: 2, sleep: 3, result: '回复' },
  ],
  [
    'add_character',
    (s) => s.add_character({ ...P, content: 'c' }),
    { taskCode: 'add_character_new', inputs: chat('c'), poll: 2, sleep: 2, result: '回复' },
  ],
  ['add_set', (s) => s.add_set({ ...P, content: 'c' }), { taskCode: 'add_set', inputs: chat('c'), poll: 2, sleep: 2 }],
  ['add_prop', (s) => s.add_prop({ ...P, content: 'c' }), { taskCode: 'add_prop', inputs: chat('c'), poll: 2, sleep: 2 }],
  [
    'generate_video_scene_grouping',
    (s) => s.generate_video_scene_grouping({ ...P, content: 'c' }),
    { taskCode: 'video_generation_scene_grouping', inputs: chat('c'), poll: 2, sleep: 2 },
  ],
  [
    'optimize_ref2v_prompt',
    (s) => s.optimize_ref2v_prompt({ ...P, prompt: ' 镜头推进 ' }),
    {
      taskCode: 'ref2v_prompt_optimize',
      inputs: chat(buildRef2vOptimizePrompt('镜头推进', '叙事连贯性', '', '中文剧本')),
      poll: 1,
      sleep: 2,
      result: '回复',
    },
  ],
  // speech
  [
    'script_split_task',
    (s) => s.script_split_task({ ...P, file_paths: ['/p/a.png', ' ', '/p/b.docx'], task_code: 'x' }),
    { taskCode: 'script_split', inputs: { type: 'script_split' }, files: [uploaded(1, 'a.png'), uploaded(2, 'b.docx')], poll: 2, sleep: 2 },
  ],
  [
    'tts_health_check',
    (s) => s.tts_health_check(P),
    { taskCode: 'tts_health_check', inputs: { type: 'tts_health_check' }, poll: 2, sleep: 2, result: true },
  ],
  [
    'tts_get_available_voices',
    (s) => s.tts_get_available_voices(P),
    { taskCode: 'tts_list_voice', inputs: { type: 'tts_list_voice' }, poll: 2, sleep: 2, result: ['v1'] },
  ],
  [
    'tts_preview_voice',
    (s) => s.tts_preview_voice({ ...P, voice_name: '温柔女声', character_name: '甲', text: '你好' }),
    {
      taskCode: 'tts_preview_voice',
      inputs: { type: 'tts_preview_voice', voiceName: '温柔女声', characterName: '甲', text: '你好' },
      poll: 2,
      sleep: 2,
      result: '["v1"]',
    },
  ],
  [
    'tts_generate_single_voice',
    (s) => s.tts_generate_single_voice({ ...P, voice_name: 'v', text: 't', speed: 1 }),
    {
      taskCode: 'tts_single_voice',
      inputs: { type: 'tts_single_voice', voiceName: 'v', text: 't', ...synthesis, speed: 1 },
      poll: 1,
      sleep: 0.5,
      result: DONE.resultData,
    },
  ],
  [
    'tts_generate_task_voice',
    (s) =>
      s.tts_generate_task_voice({
        ...P,
        project_name: '项目',
        character_mapping_content: 'm',
        voice_library_content: 'l',
        scene_config_content: 's',
      }),
    {
      taskCode: 'tts_task_voice',
      inputs: {
        type: 'tts_task_voice',
        projectName: '项目',
        characterMappingContent: 'm',
        voiceLibraryContent: 'l',
        sceneConfigContent: 's',
        maxScenes: 100,
        ...synthesis,
      },
      poll: 1,
      sleep: 2,
    },
  ],
  // pictures
  [
    'nanobanana_image_generate',
    (s) => s.nanobanana_image_generate({ ...P, prompt: ' 猫 ', image_paths: ['/p/a.png', '', 'https://r.test/b.png'], width: 1024 }),
    {
      taskCode: 'nanobanana_image',
      inputs: {
        type: 'nano_image',
        mode: 'compose',
        prompt: '猫',
        aspectRatio: '16:9',
        width: 1024,
        imageUrls: [uploaded(1, 'a.png'), 'https://r.test/b.png'],
      },
      files: [uploaded(1, 'a.png'), 'https://r.test/b.png'],
      poll: 2,
      sleep: 2,
      result: 'https://cdn.test/i.png',
    },
  ],
  [
    'runninghub_image_generate',
    (s) =>
      s.runninghub_image_generate({ ...P, prompt: '猫', negative_prompt: null, image_paths: ['https://r.test/b.png'], task_code: 'rh_x' }),
    {
      taskCode: 'rh_x',
      inputs: { type: 'runninghub_image', prompt: '猫', negativePrompt: null, imageUrls: ['https://r.test/b.png'], mode: 'edit' },
      files: ['https://r.test/b.png'],
      poll: 2,
      sleep: 2,
      result: 'https://cdn.test/i.png',
    },
  ],
  // video, faces, audio
  [
    'comfy_i2v_generate_video',
    (s) => s.comfy_i2v_generate_video({ ...P, prompt: 'p', image_path: '/p/a.png', duration_seconds: 5 }),
    {
      taskCode: 'comfyui_image_to_video',
      inputs: { type: 'comfyui_image_to_video', prompt: 'p', imageFile: uploaded(1, 'a.png'), durationSeconds: 5 },
      poll: 3,
      sleep: 30,
      result: video,
    },
  ],
  [
    'wan_video_generate_video',
    (s) =>
      s.wan_video_generate_video({
        ...P,
        task_code: 'wan_code',
        prompt: 'p',
        image_path: 'https://r.test/a.png',
        resolution: '720P',
        aspect_ratio: '9:16',
      }),
    {
      taskCode: 'wan_code',
      inputs: { type: 'bailian_video', prompt: 'p', resolution: '720P', aspectRatio: '9:16', imageFile: 'https://r.test/a.png' },
      poll: 3,
      sleep: 30,
      result: video,
    },
  ],
  [
    'comfy_s2v_health_check',
    (s) => s.comfy_s2v_health_check(P),
    {
      taskCode: 'comfyui_speech_to_video_health_check',
      inputs: { type: 'comfyui_speech_to_video_health_check' },
      poll: 2,
      sleep: 2,
      result: true,
    },
  ],
  [
    'comfy_s2v_generate_video',
    (s) => s.comfy_s2v_generate_video({ ...P, prompt: 'p', image_path: '/p/a.png', audio_path: '/p/voice.wav', fps: 24, task_code: 'x' }),
    {
      taskCode: 'comfyui_speech_to_video',
      inputs: {
        type: 'comfyui_speech_to_video',
        prompt: 'p',
        imageFile: uploaded(1, 'a.png'),
        audioFile: uploaded(2, 'voice.wav'),
        fps: 24,
      },
      poll: 3,
      sleep: 30,
      result: video,
    },
  ],
  [
    's2v_generate_video',
    (s) => s.s2v_generate_video({ ...P, audio_path: '/p/voice.wav', image_path: 'https://r.test/face.png', duration_seconds: 4 }),
    {
      taskCode: 's2v_generate',
      inputs: {
        type: 'common_speech_to_video',
        videoFile: null,
        audioFile: uploaded(1, 'voice.wav'),
        imageFile: 'https://r.test/face.png',
        durationSeconds: 4,
      },
      poll: 3,
      sleep: 30,
      result: video,
    },
  ],
  [
    'kling_s2v_generate_video',
    (s) => s.kling_s2v_generate_video({ ...P, video_path: '/p/clip.mp4', audio_path: '/p/voice.wav', session_id: 's1', face_id: 'f1' }),
    {
      taskCode: 's2v_kling_identify_face_video',
      inputs: {
        type: 'kling_identify_face_video',
        videoFile: uploaded(1, 'clip.mp4'),
        audioFile: uploaded(2, 'voice.wav'),
        imageFile: null,
        sessionId: 's1',
        faceId: 'f1',
      },
      poll: 3,
      sleep: 30,
      result: video,
    },
  ],
  [
    's2v_detect_faces',
    (s) => s.s2v_detect_faces({ ...P, image_path: '/p/a.png', description: '红衣' }),
    {
      taskCode: 's2v_face_rec_and_match',
      inputs: { type: 'face_detect', imageFile: uploaded(1, 'a.png'), description: '红衣', minConfidence: 0.5 },
      poll: 2,
      sleep: 2,
      result: DONE.resultData,
    },
  ],
  [
    's2v_match_face',
    (s) => s.s2v_match_face({ ...P, description: '红衣女子', image_paths: ['/p/a.png'] }),
    {
      taskCode: 's2v_match_face',
      inputs: { ...chat('人物描述信息为：红衣女子'), imageUrls: [uploaded(1, 'a.png')] },
      poll: 2,
      sleep: 2,
      result: { face: 1 },
    },
  ],
  [
    'submit_seed_audio_task',
    (s) => s.submit_seed_audio_task({ ...P, task_code: 'seed_code', prompt: ' 雨声 ', duration_seconds: 4, image_paths: ['/p/a.png'] }),
    {
      taskCode: 'seed_code',
      inputs: { prompt: '雨声', durationSeconds: 4, imageUrls: [uploaded(1, 'a.png')], videoUrls: [], audioUrls: [] },
      poll: 3,
      sleep: 2,
      result: 'https://cdn.test/a.wav',
    },
  ],
  [
    'smart_erase_video',
    (s) => s.smart_erase_video({ ...P, video_path: '/p/clip.mp4', duration_seconds: 0 }),
    {
      taskCode: 'ai_smart_erase',
      inputs: { type: 'tencentcloud_mps_smart_erase', url: uploaded(1, 'clip.mp4'), durationSeconds: 1 },
      poll: 3,
      sleep: 2,
      result: 'https://cdn.test/v.mp4',
    },
  ],
];

describe('the operations catalogue', () => {
  it('the table below covers every operation', () => {
    const covered = new Set(ROWS.map(([name]) => name));
    expect([...Object.keys(CHAT_OPERATIONS), ...Object.keys(TASK_OPERATIONS)].filter((name) => !covered.has(name))).toEqual([]);
  });

  it.each(ROWS)('%s: submit body, sleep, polling and result', async (_name, call, expected) => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'RUNNING' }, DONE);
    const result = await run(call);
    const [submission] = api.requestsTo(/^\/member\/task\/submit$/);
    expect(submission.body).toEqual({
      projectCode: 'P1',
      taskCode: expected.taskCode,
      files: expected.files ?? null,
      inputParams: expected.inputs,
    });
    const [first, second] = api.requestsTo(/^\/member\/task\/status\//).map((request) => request.at);
    expect([first - submission.at, second - first]).toEqual([expected.sleep * 1000, expected.poll * 1000]);
    if ('result' in expected) expect(result).toEqual(expected.result);
  });
});

describe('chat replies', () => {
  it('a reply that arrives only in a later status read is found by at most three re-reads, a second apart', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' });
    api.statuses(
      { status: 'SUCCESS', taskNo: 'T1' },
      { status: 'SUCCESS' },
      { status: 'SUCCESS' },
      { status: 'SUCCESS', resultData: '  迟到的回复 ' },
    );
    await expect(run((s) => s.submit_assets_desc({ ...P, content: 'c' }))).resolves.toBe('迟到的回复');
    const reads = api.requestsTo(/status/).map((request) => request.at);
    expect(reads).toHaveLength(4);
    expect(reads.slice(1).map((time, index) => time - reads[index])).toEqual([1000, 1000, 1000]);
  });

  it('when the last re-read cannot reach the task the failure names that, never a task that answered nothing', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' });
    api.route('GET', /^\/member\/task\/status\//, (_request, count) =>
      count === 1
        ? { body: { code: 200, data: { status: 'SUCCESS', taskNo: 'T1' } } }
        : { status: 400, body: { code: 400, msg: '网关拒绝' } },
    );
    const failure = await run((s) => s.submit_chat_text_result({ ...P, content: 'c', task_code: 'k' })).catch((error: unknown) => error);
    expect(String(failure)).toContain('任务成功但读取回复失败');
    expect(String(failure)).toContain('网关拒绝');
    expect(String(failure)).not.toContain('未返回有效内容');
  });

  it('no reply after three re-reads fails', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'SUCCESS', taskNo: 'T1' });
    await expect(run((s) => s.submit_chat_text_result({ ...P, content: 'c', task_code: 'k' }))).rejects.toThrow('任务成功但未返回有效内容');
    expect(api.requestsTo(/status/)).toHaveLength(4);
  });

  it.each([
    ['its own error text', { status: 'FAILED', errorMessage: '模型过载' }, '模型过载'],
    ['the generic text', { status: 'error' }, '任务执行失败，未知错误'],
    ['the timeout text', { status: 'timeout', errorMessage: '任务超时' }, '任务超时'],
  ])('an unsuccessful chat task fails with %s', async (_name, record, message) => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses(record);
    await expect(run((s) => s.design_wardrobe({ ...P, content: 'c' }))).rejects.toThrow(message);
  });

  it('a submission failing with FORCEJSON in capitals returns the fallback task’s text', async () => {
    api.submit((request) =>
      (request.body as { taskCode: string }).taskCode === 'llm_custom'
        ? { status: 500, body: { code: 500, msg: 'No LLMService GETFORCEJSON config' } }
        : { body: { code: 200, data: { taskNo: 'T2', status: 'PENDING' } } },
    );
    api.statuses({ status: 'SUCCESS', resultData: { content: '兜底回复' } });
    await expect(
      run((s) => s.submit_chat_text_result({ ...P, content: '内容', task_code: 'llm_custom', fallbackTaskCode: 'set_desc_plus' })),
    ).resolves.toBe('兜底回复');
    expect(api.submissions().map((body) => [body.taskCode, body.inputParams])).toEqual([
      ['llm_custom', chat('内容')],
      ['set_desc_plus', chat('内容')],
    ]);
  });

  it.each([
    ['without a fallback code', 'submit_chat_text_result' as const, { task_code: 'llm_custom' }],
    ['for another error', 'submit_chat_text_result' as const, { task_code: 'other', fallbackTaskCode: 'set_desc_plus' }],
    ['for the reference chat task', 'submit_reference_chat_task' as const, { task_type: 'llm_custom', fallbackTaskCode: 'set_desc_plus' }],
  ])('the fallback does not run %s', async (_name, operation, extra) => {
    api.submit((request) =>
      (request.body as { taskCode: string }).taskCode === 'other'
        ? { status: 500, body: 'quota exceeded' }
        : { status: 500, body: 'llmServiceConfig missing' },
    );
    await expect(run((s) => s[operation]({ ...P, content: 'c', ...extra }))).rejects.toThrow('请求失败');
    expect(api.submissions()).toHaveLength(1);
  });

  it.each<[string, (s: TaskService) => Promise<unknown>, string]>([
    ['an empty project code', (s: TaskService) => s.submit_assets_desc({ project_code: ' ', content: 'c' }), '项目代码不能为空'],
    ['empty content', (s: TaskService) => s.scene_split_task({ ...P, content: ' \n ' }), '剧本文本不能为空'],
    [
      'empty content, caller’s text',
      (s: TaskService) => s.submit_chat_text_task({ ...P, content: '', emptyMessage: '请输入内容' }),
      '请输入内容',
    ],
    ['an empty translation list', (s: TaskService) => s.batch_translate_role_desc_to_eng_task({ ...P, content: [] }), '翻译列表不能为空'],
    ['an empty prompt to optimise', (s: TaskService) => s.optimize_ref2v_prompt({ ...P, prompt: '  ' }), '当前视频 Prompt 正文不能为空'],
  ])('refuses %s before submitting', async (_name, call, message) => {
    await expect(run(call)).rejects.toThrow(message);
    expect(api.requests).toHaveLength(0);
  });

  it('props: an empty reply of the prop record fails with its own text', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'SUCCESS' });
    await expect(run((s) => s.generate_assets_props({ ...P, content: 'c' }))).rejects.toThrow('道具描述生成失败，未返回有效内容');
  });
});

describe('prompt optimiser', () => {
  it('sends the 17-line instruction with goal, note and language, and answers the cleaned reply', async () => {
    api
      .submit({ taskNo: 'T1', status: 'PENDING' })
      .statuses({ status: 'SUCCESS', resultData: '```\n优化后的视频Prompt：镜头缓缓推进\n```' });
    const text = await run((s) =>
      s.optimize_ref2v_prompt({
        ...P,
        prompt: '镜头推进',
        goal: '有敏感信息无法生成',
        note: '更含蓄',
        script_language: '英文剧本',
        task_code: 'llm_ref2v_prompt_optimize_en',
      }),
    );
    expect(text).toBe('镜头缓缓推进');
    const [body] = api.submissions();
    expect(body.taskCode).toBe('llm_ref2v_prompt_optimize_en');
    const sent = new TextDecoder().decode(
      Uint8Array.from(atob((body.inputParams as { userMessage: string }).userMessage), (c) => c.charCodeAt(0)),
    );
    const lines = sent.split('\n');
    expect(lines).toHaveLength(17);
    expect(lines[0]).toBe('你是一个专门优化文生视频提示词的助手。');
    expect(lines.slice(10)).toEqual([
      '',
      '项目剧本语言：英文剧本',
      '优化目标：有敏感信息无法生成',
      '补充说明：更含蓄',
      '',
      '用户请求：',
      '更含蓄，帮我优化：镜头推进',
    ]);
  });

  it('an empty cleaned reply fails', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'SUCCESS', resultData: '提示词：' });
    await expect(run((s) => s.optimize_ref2v_prompt({ ...P, prompt: 'p' }))).rejects.toThrow('Prompt 优化结果为空');
  });
});

describe('cleanModelOutputText', () => {
  it.each([
    ['a fenced block holding a labelled line', '```\n优化后的视频Prompt：镜头缓缓推进\n```', '镜头缓缓推进'],
    ['a heading line, a blank line, the body', '提示词\n\n镜头一', '镜头一'],
    ['the same with CRLF', '提示词\r\n\r\n镜头一\r\n镜头二  \r\n', '镜头一\n镜头二'],
    ['a fenced block with a language word and CRLF', '说明：\r\n```text\r\n镜头A\r\n```\r\n其它', '镜头A'],
    ['an inline fence keeps a leading English word', '```prompt 镜头```', 'prompt 镜头'],
    ['label in any case, then a result label', 'PROMPT : 最终结果：远景', '远景'],
    ['改写后的 label with a full-width colon', '改写后的正文：  近景', '近景'],
    ['stacked heading lines', '优化后的视频Prompt\n\n结果\n\n  近景推进', '近景推进'],
    ['a label inside the text stays', '镜头一\n提示词：保留', '镜头一\n提示词：保留'],
    ['a heading with more words stays', '提示词如下\n镜头', '提示词如下\n镜头'],
    ['only blanks', ' \n\t ', ''],
    ['not a text', null, ''],
  ])('%s', (_name, text, expected) => {
    expect(cleanModelOutputText(text)).toBe(expected);
  });
});

describe('picture service dispatch', () => {
  type Dispatch = [name: string, options: Record<string, unknown>, taskCode: string, type: string, mode: string];
  it.each<Dispatch>([
    [
      'seedream in capitals with two refs edits',
      { service_name: ' SeeDream ', image_paths: ['/p/a.png'], image_urls: ['https://r.test/b.png'] },
      'rh_image_generate',
      'runninghub_image',
      'edit',
    ],
    [
      'seedream with a given mode keeps it',
      { service_name: 'seedream', image_urls: ['https://r.test/b.png'], mode: 'compose' },
      'rh_image_generate',
      'runninghub_image',
      'compose',
    ],
    ['seedream without refs generates', { service_name: 'seedream' }, 'rh_image_generate', 'runninghub_image', 'generate'],
    [
      'nanobanana under a runninghub_ code goes the seedream way',
      { service_name: 'nano_image', task_code: 'runninghub_flux', image_urls: ['https://r.test/b.png'] },
      'runninghub_flux',
      'runninghub_image',
      'edit',
    ],
    [
      'nanobanana with two refs composes',
      { service_name: 'NanoBanana', image_urls: ['https://r.test/a.png', 'https://r.test/b.png'] },
      'nanobanana_image',
      'nano_image',
      'compose',
    ],
    [
      'runninghub_image with three refs composes',
      { service_name: 'runninghub_image', image_urls: ['https://r/1', 'https://r/2', 'https://r/3'] },
      'rh_image_generate',
      'runninghub_image',
      'compose',
    ],
  ])('%s', async (_name, options, taskCode, type, mode) => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'SUCCESS', resultData: { url: 'https://cdn.test/x.png' } });
    await expect(run((s) => s.image_auto_generate({ ...P, prompt: '猫', ...options } as never))).resolves.toBe('https://cdn.test/x.png');
    const [body] = api.submissions();
    expect([body.taskCode, (body.inputParams as { type: string }).type, (body.inputParams as { mode: string }).mode]).toEqual([
      taskCode,
      type,
      mode,
    ]);
  });

  it("refuses an unknown service; a named output file is the caller's to save, neither sent nor warned about", async () => {
    await expect(run((s) => s.image_auto_generate({ ...P, service_name: 'dalle', prompt: 'p' }))).rejects.toThrow('未知的服务: dalle');
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'SUCCESS', resultUrl: 'https://cdn.test/r.png', resultData: {} });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(
      run((s) => s.image_auto_generate({ ...P, service_name: 'seedream', prompt: 'p', output_filename: 'assets/a.png' })),
    ).resolves.toBe('https://cdn.test/r.png');
    expect(JSON.stringify(api.submissions())).not.toContain('assets/a.png');
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
  });

  it('the hand-drawn redraw edits the one source picture with the default prompt', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses(DONE);
    await run((s) => s.generate_assets_handdraw({ ...P, service_name: 'seedream', task_code: 'hd', image_path: '/p/a.png' }));
    expect(api.submissions()[0].inputParams).toMatchObject({ prompt: HANDDRAW_PROMPT, mode: 'edit', imageUrls: [uploaded(1, 'a.png')] });
  });

  it.each([
    ['a failed task without text', { status: 'FAILED' }, 'NanoBanana 远程生图失败'],
    ['a failed task with text', { status: 'FAILED', errorMessage: '内容违规' }, '内容违规'],
    ['no picture', { status: 'SUCCESS', resultData: { note: 'x' } }, 'NanoBanana 远程生图成功但未返回图片URL'],
  ])('nanobanana: %s', async (_name, record, message) => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses(record);
    await expect(run((s) => s.nanobanana_image_generate({ ...P, prompt: 'p' }))).rejects.toThrow(message);
  });
});

describe('video results and other readers', () => {
  it.each([
    [
      'only video_url',
      { status: 'SUCCESS', resultData: { video_url: 'https://cdn.test/only.mp4' } },
      { videoUrl: 'https://cdn.test/only.mp4', lastFrameUrl: '' },
    ],
    [
      'a bare address and a last frame in an output list',
      { status: 'SUCCESS', resultData: 'https://cdn.test/bare.mp4', resultUrl: 'https://cdn.test/other.mp4' },
      { videoUrl: 'https://cdn.test/bare.mp4', lastFrameUrl: '' },
    ],
    [
      'a last frame inside the videos list',
      { status: 'SUCCESS', resultData: { videos: [{ url: 'https://cdn.test/l.mp4', tail_frame_url: 'https://cdn.test/tail.png' }] } },
      { videoUrl: 'https://cdn.test/l.mp4', lastFrameUrl: 'https://cdn.test/tail.png' },
    ],
  ])('video task: %s', async (_name, record, expected) => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses(record);
    await expect(
      run((s) => s.submit_video_task_result({ ...P, task_code: 'v', input_params: { a: undefined, b: null } })),
    ).resolves.toMatchObject(expected);
    expect(api.submissions()[0].inputParams).toEqual({ b: null });
  });

  it.each([
    ['a failed task reports its own text', { status: 'FAILED', errorMessage: '审核未通过' }, '审核未通过'],
    ['without text, the error base', { status: 'canceled' }, '可灵视频生成失败'],
    ['no video address', { status: 'SUCCESS', resultData: {} }, '可灵视频生成失败：未返回视频URL'],
  ])('video task failure: %s', async (_name, record, message) => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses(record);
    await expect(run((s) => s.kling_s2v_generate_video({ ...P }))).rejects.toThrow(message);
  });

  it('face detection in a video uploads the video (and the picture) and sends the video address', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses(DONE);
    await run((s) =>
      s.s2v_detect_faces({ ...P, mode: 'kling_identify_face', image_path: '/p/a.png', video_path: '/p/clip.mp4', description: 'd' }),
    );
    expect(api.submissions()[0].inputParams).toEqual({ type: 'kling_identify_face', videoUrl: uploaded(2, 'clip.mp4'), description: 'd' });
  });

  it('a voice preview that answers a file id is turned into its download address when a save path is given', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'SUCCESS', resultData: { result: 'file-7' } });
    api.route('GET', '/member/task/download/file-7', () => answer('WAV'));
    await expect(run((s) => s.tts_preview_voice({ ...P, voice_name: 'v', text: 't', save_path: 'assets/audios/v.wav' }))).resolves.toBe(
      'https://api.test/member/task/download/file-7',
    );
  });

  it('a voice preview whose download fails on every attempt says the audio download failed', async () => {
    api.submit({ taskNo: 'T1', status: 'PENDING' }).statuses({ status: 'SUCCESS', resultData: { result: 'file-7' } });
    api.route('GET', '/member/task/download/file-7', () => answer('gone', 503));
    await expect(run((s) => s.tts_preview_voice({ ...P, voice_name: 'v', text: 't', save_path: 'assets/audios/v.wav' }))).rejects.toThrow(
      /^音频下载失败$/,
    );
  });

  it.each<[string, (s: TaskService) => Promise<unknown>, string]>([
    ['seed audio without prompt', (s: TaskService) => s.submit_seed_audio_task({ ...P, prompt: ' ' }), '音频生成提示词不能为空'],
    ['subtitle removal without video', (s: TaskService) => s.smart_erase_video({ ...P, video_path: '' }), '视频文件路径不能为空'],
  ])('refuses %s before submitting', async (_name, call, message) => {
    await expect(run(call)).rejects.toThrow(message);
    expect(api.requests).toHaveLength(0);
  });

  it.each([
    ['a configured voice', '温柔女声', 'https://cdn.test/p.mp3'],
    ['a name without preview', '无预览', '音色 无预览 没有配置 preview_url'],
    ['an unknown name', '不存在', '音色 不存在 没有配置 preview_url'],
    ['an empty name', ' ', '音色名称不能为空'],
  ])('local voice preview: %s', (_name, voiceName, expected) => {
    const voices = [{ name: '温柔女声', preview_url: ' https://cdn.test/p.mp3 ' }, { voice_name: '无预览' }];
    const read = () => client().tts_get_local_preview_voice(voiceName, voices);
    if (expected.startsWith('https://')) expect(read()).toBe(expected);
    else expect(read).toThrow(expected);
  });
});
