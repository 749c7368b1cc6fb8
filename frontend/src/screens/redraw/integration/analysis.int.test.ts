// The redraw analysis against the real fake cloud: the episodes' audio and videos go up, speech
// recognition answers by address, by payload or with no words, video analysis fails once for one
// episode and succeeds when it is run again, the source storyboard comes back as fenced JSON,
// and the redraw target's style prompt is generated and stored. The media commands and the
// project store are fakes (no native side in this tier); the cloud is real HTTP.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { TaskService } from '../../../services/cloud-tasks';
import { withFakeCloudAndPage } from '../../../services/cloud-tasks/integration/harness';
import type { Project, ProjectInput } from '../../../services/projects';
import { fakeAssetStore, type FakeAssetStore } from '../../../test/assetStore';
import type { SectionStatusPublisher } from '../../workspace';
import { emptyRecognition, type EpisodeAnalysisFiles } from '../model/analysis';
import type { Episode } from '../model/videoImport';
import { runAnalysisWorkflow, type AnalysisDeps, type AnalysisRequest } from '../data/analysisRun';
import { getRedrawRuntime } from '../data/runtime';
import { saveTargetAndRegenerate } from '../data/stylePrompt';

const env = withFakeCloudAndPage();

const PROJECT_ID = '3f9c-71de';
const NAMES = ['EP01.mp4', 'EP02.mp4', 'EP03.mp4'];

const status: SectionStatusPublisher = {
  publish: () => undefined,
  idle: () => undefined,
  running: () => undefined,
  success: () => undefined,
  warning: () => undefined,
  error: () => undefined,
};

function toastsInto(into: string[]) {
  return {
    success: (text: string) => void into.push(text),
    info: (text: string) => void into.push(text),
    warning: (text: string) => void into.push(text),
    error: (text: string) => void into.push(text),
  };
}

const client = () => new TaskService({ baseUrl: `${env.cloud.baseUrl}/`, authToken: env.cloud.token, timeout: 30 });

/** Episode videos on disk (the upload reads them), the project's text files in the fake store. */
function project(): { episodes: Episode[]; store: FakeAssetStore; deps: AnalysisDeps; filesOf(): Map<string, EpisodeAnalysisFiles> } {
  const root = env.page.dir;
  const write = (path: string, bytes: string) => {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, bytes);
  };
  const episodes = NAMES.map((fileName) => {
    const absolutePath = join(root, 'redraw/videos', fileName);
    write(absolutePath, `video bytes of ${fileName}`);
    return {
      fileName,
      relativePath: `redraw/videos/${fileName}`,
      absolutePath,
      originalFileName: fileName,
      fileSizeBytes: null,
      duration: null,
    };
  });
  const store = fakeAssetStore();
  const service = client();
  const deps: AnalysisDeps = {
    media: { extractAudioTrackToWav: async (_video, audio) => write(audio, 'RIFF wav bytes') },
    store: {
      listProjectFiles: (id, dir, extension) => store.listProjectFiles(id, dir, extension),
      readProjectTextFile: (id, path) => store.readProjectTextFile(id, path),
      writeProjectTextFile: (id, path, content) => store.writeProjectTextFile(id, path, content),
      async downloadFile(_id, path, url) {
        const response = await fetch(url);
        if (!response.ok) throw new Error(`download ${response.status}`);
        store.files[path] = await response.text();
      },
    },
    taskService: async () => service,
    onProjectCancellation: () => () => undefined,
  };
  const stem = (name: string) => name.replace(/\.mp4$/, '');
  const filesOf = () =>
    new Map(
      NAMES.map((name) => [
        name,
        {
          asr: `redraw/asr/${stem(name)}.json` in store.files,
          analysis: `redraw/analysis/${stem(name)}.json` in store.files,
          sourceShot: `redraw/source_shot/source_shot_${stem(name)}.json` in store.files,
        },
      ]),
    );
  return { episodes, store, deps, filesOf };
}

const json = (text: string | undefined) => JSON.parse(text ?? 'null') as unknown;

describe('the redraw analysis workflow', () => {
  it('recognises, analyses and merges each episode; a failed analysis is taken up again by the next run', async () => {
    await env.cloud.control('rules', [
      // Speech: EP01 by address, EP02 by payload, EP03 silent.
      {
        taskCode: 'asr_bailian_transcription_v2_cn',
        input: 'EP01.wav',
        reads: 0,
        result: { jsonFile: { text: '第一集', words: [{ w: '第一集' }] } },
      },
      {
        taskCode: 'asr_bailian_transcription_v2_cn',
        input: 'EP02.wav',
        reads: 0,
        result: { json: { data: { text: '第二集', words: [1] } } },
      },
      {
        taskCode: 'asr_bailian_transcription_v2_cn',
        input: 'EP03.wav',
        reads: 0,
        status: 'FAILED',
        record: { resultData: { output: { detail: { code: 'ASR_RESPONSE_HAVE_NO_WORDS' } } } },
      },
      // Video analysis: EP02 fails once; then by address or payload.
      { taskCode: 'video_analyze_cn', input: 'EP02.mp4', reads: 0, times: 1, status: 'FAILED', errorMessage: '视频解析超时' },
      { taskCode: 'video_analyze_cn', input: 'EP02.mp4', reads: 0, result: { json: { result: { scenes: ['二'] } } } },
      { taskCode: 'video_analyze_cn', reads: 0, result: { jsonFile: { scenes: ['一或三'] } } },
      { taskCode: 'source_shot_part_cn', reads: 0, result: { text: '分镜如下：\n```json\n{"shots": [{"id": 1}]}\n```\n' } },
    ]);
    const { episodes, store, deps, filesOf } = project();
    const toasts: string[] = [];
    const request: AnalysisRequest = {
      projectId: PROJECT_ID,
      projectPath: env.page.dir,
      language: 'zh',
      status,
      notices: toastsInto(toasts),
      scriptLanguage: '中文',
      onFilesPresent: () => undefined,
      deps,
    };

    const first = await runAnalysisWorkflow({ ...request, episodes, skipCompleted: true });
    expect(first).toEqual({ kind: 'done', failed: 1 });
    expect(toasts).toEqual(['1 集视频分析未完成']);
    expect(getRedrawRuntime(PROJECT_ID).errors).toEqual({ 'analysis:EP02.mp4': '视频解析超时' });

    expect(json(store.files['redraw/asr/EP01.json'])).toEqual({ text: '第一集', words: [{ w: '第一集' }] });
    expect(json(store.files['redraw/asr/EP02.json'])).toEqual({ text: '第二集', words: [1] });
    expect(json(store.files['redraw/asr/EP03.json'])).toEqual(emptyRecognition());
    expect(json(store.files['redraw/source_shot/source_shot_EP01.json'])).toEqual({ shots: [{ id: 1 }] });
    // The silent episode's source shot is its analysis, made without a language-model task.
    expect(json(store.files['redraw/source_shot/source_shot_EP03.json'])).toEqual({ scenes: ['一或三'] });
    expect(store.files['redraw/analysis/EP02.json']).toBeUndefined();

    let submits = await env.cloud.requests('/member/task/submit');
    const codes = () => submits.map((s) => String(s.json?.taskCode));
    expect(codes().filter((c) => c === 'source_shot_part_cn')).toHaveLength(1);
    const sourceShot = submits.find((s) => s.json?.taskCode === 'source_shot_part_cn');
    expect(sourceShot?.userMessage).toContain('ASR结果（redraw/asr/EP01.json）：');
    expect(sourceShot?.json?.projectCode).toBe('3F9C71DE');
    // The analysis prompt names the episode inside the project, never a local folder.
    const prompts = submits
      .filter((s) => s.json?.taskCode === 'video_analyze_cn')
      .map((s) => (s.json?.inputParams as { prompt: string }).prompt);
    expect(prompts.sort()).toEqual(['本地地址：videos/EP01.mp4', '本地地址：videos/EP02.mp4', '本地地址：videos/EP03.mp4']);
    expect(prompts.some((prompt) => prompt.includes(env.page.dir))).toBe(false);

    // The rerun takes only the episode left unfinished, and only its video stage.
    const before = submits.length;
    const second = await runAnalysisWorkflow({ ...request, episodes, skipCompleted: true });
    expect(second).toEqual({ kind: 'done', failed: 0 });
    submits = (await env.cloud.requests('/member/task/submit')).slice(before);
    expect(submits.map((s) => [s.json?.taskCode, (s.json?.inputParams as { prompt?: string }).prompt])).toEqual([
      ['video_analyze_cn', '本地地址：videos/EP02.mp4'],
      ['source_shot_part_cn', undefined],
    ]);
    expect(json(store.files['redraw/analysis/EP02.json'])).toEqual({ scenes: ['二'] });
    expect(getRedrawRuntime(PROJECT_ID).errors).toEqual({});
    expect([...filesOf().values()].every((files) => files.asr && files.analysis && files.sourceShot)).toBe(true);
  });
});

describe('the style prompt', () => {
  it('is generated from the target and stored on the record the target update answered', async () => {
    await env.cloud.control('rules', [{ taskCode: 'redraw_prompt_cn', reads: 0, result: { text: 'live action, warm tones' } }]);
    const stored: ProjectInput[] = [];
    let record: Project = {
      id: PROJECT_ID,
      projectName: '转绘',
      projectType: '转绘模式',
      projectMode: 'story',
      videoResolution: { width: 854, height: 480, aspectRatio: '16:9' },
      style: { name: '写实' },
      scriptLanguage: '中文',
      redrawTarget: '',
      redrawStylePrompt: '',
      characterReferenceImageMode: '',
      projectPath: env.page.dir,
      createdAt: '',
      updatedAt: '',
    };
    const toasts: string[] = [];
    const service = client();
    const result = await saveTargetAndRegenerate({
      projectId: PROJECT_ID,
      language: 'zh',
      status,
      notices: toastsInto(toasts),
      project: record,
      target: '西班牙语，真人风格',
      updateProject: async (input) => {
        stored.push(input);
        record = { ...record, ...input };
        return record;
      },
      taskService: async () => service,
    });

    expect(result).toMatchObject({ redrawTarget: '西班牙语，真人风格', redrawStylePrompt: 'live action, warm tones' });
    expect(stored.map((input) => [input.redrawTarget, input.redrawStylePrompt])).toEqual([
      ['西班牙语，真人风格', ''],
      ['西班牙语，真人风格', 'live action, warm tones'],
    ]);
    expect(toasts).toEqual(['转绘目标已保存，风格提示词生成完成']);
    const [submit] = await env.cloud.requests('/member/task/submit');
    expect(submit).toMatchObject({ json: { taskCode: 'redraw_prompt_cn', projectCode: '3F9C71DE' }, userMessage: '西班牙语，真人风格' });
  });
});
