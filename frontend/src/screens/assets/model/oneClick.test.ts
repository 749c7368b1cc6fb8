import { describe, expect, it } from 'vitest';
import type { AssetCards } from '../data/loadAssets';
import type { Project } from '../../../services/projects';
import type { AssetItem, AssetPayloads } from './items';
import {
  canStartOneClick,
  charactersToVoice,
  pendingSteps,
  runOneClick,
  stepBarPercent,
  type OneClickDeps,
  type OneClickStepKey,
  type OneClickStepState,
} from './oneClick';

// The one-click run over a small in-memory "disk": each operation changes what the next read
// answers, so the test sees which lists each step decided on.

const project = (patch: Partial<Project> = {}): Project => ({
  id: 'p-1',
  projectName: '转绘',
  projectType: '转绘模式',
  projectMode: '',
  videoResolution: { width: 1920, height: 1080, aspectRatio: '16:9' },
  style: { name: '' },
  scriptLanguage: '中文',
  redrawTarget: '赛博朋克',
  redrawStylePrompt: '霓虹，雨夜',
  characterReferenceImageMode: '',
  projectPath: '/p/1',
  createdAt: '',
  updatedAt: '',
  ...patch,
});

const emptyPayloads = (): AssetPayloads => ({ characters: {}, sets: {}, props: {} });
const filledPayloads = (name: string): AssetPayloads => ({
  characters: { characters: [{ name }] },
  sets: { sets: [] },
  props: { props: [] },
});

const character = (name: string, voicePath = ''): AssetItem =>
  ({ id: `character-${name}`, kind: 'character', name, voicePath }) as AssetItem;

/** The cards on disk; `unreadable` makes every read fail with that error. */
type Disk = AssetCards & { unreadable?: string };

const UNREADABLE_SETS = '项目文件 redraw/source_assets/sets.json 无法读取，未做修改：Unexpected token';

interface Scenario {
  disk: Disk;
  skip?: boolean;
  /** What the operations do to the disk; a throw fails them. */
  extract?(disk: Disk): 'success' | 'error' | 'partial-error' | null;
  target?(disk: Disk): void;
  /** What the image batch does; false: it could not run. */
  images?(disk: Disk): boolean | void;
  voices?: ((disk: Disk) => void) | null;
}

async function run(scenario: Scenario) {
  const disk = scenario.disk;
  const calls: string[] = [];
  const warnings: string[] = [];
  const transitions: [OneClickStepKey, OneClickStepState][] = [];
  const steps: Record<OneClickStepKey, OneClickStepState> = { ...pendingSteps() };
  let dialog = 0;
  const received: Record<string, unknown> = {};
  const deps: OneClickDeps = {
    skip: scenario.skip ?? true,
    read: async () => {
      calls.push('read');
      if (disk.unreadable) throw new Error(disk.unreadable);
      const { unreadable: _, ...cards } = structuredClone(disk);
      return cards;
    },
    setStep: (key, state) => {
      transitions.push([key, state]);
      steps[key] = state;
    },
    askForStylePrompt: () => void dialog++,
    warning: (text) => void warnings.push(text),
    missingTargetText: '请先填写转绘目标',
    readFailedText: (error) => `资产文件无法读取，一键生成已停止：${error}`,
    extractSource: async (selection) => {
      calls.push(`extract:${selection}`);
      return (scenario.extract ?? (() => 'success'))(disk);
    },
    generateTarget: async (selection, fresh) => {
      calls.push(`target:${selection}`);
      received.target = fresh;
      (scenario.target ?? ((d: Disk) => void (d.payloads = filledPayloads('阿明'))))(disk);
    },
    generateImages: async (kind, options) => {
      calls.push(`images:${kind}:${options.skipExisting}`);
      return scenario.images?.(disk);
    },
    generateVoices:
      scenario.voices === null
        ? undefined
        : async (characters, skipExisting) => {
            calls.push(`voices:${characters.map((c) => c.name).join(',')}:${skipExisting}`);
            scenario.voices?.(disk);
          },
  };
  const outcome = await runOneClick(deps);
  return { outcome, calls, warnings, transitions, steps, dialog, received };
}

const disk = (patch: Partial<Disk> = {}): Disk => ({
  project: project(),
  assets: [],
  payloads: emptyPayloads(),
  sourceAssets: [],
  sourcePayloads: emptyPayloads(),
  ...patch,
});

describe('the one-click run', () => {
  it.each<[string, Scenario, Record<OneClickStepKey, OneClickStepState>, string[], string]>([
    [
      'skip with source and target lists goes straight to images',
      { disk: disk({ payloads: filledPayloads('阿明'), sourcePayloads: filledPayloads('小明'), assets: [character('阿明', 'v.mp3')] }) },
      { source: 'success', target: 'success', image: 'success', voice: 'success' },
      ['read', 'read', 'images:all:true', 'read'],
      'finished',
    ],
    [
      'targets that come back empty stop the run with the target bar red',
      { disk: disk({ sourcePayloads: filledPayloads('小明') }), target: () => undefined },
      { source: 'success', target: 'error', image: 'pending', voice: 'pending' },
      ['read', 'read', 'target:all', 'read'],
      'target-empty',
    ],
    [
      'no style prompt only asks for it',
      { disk: disk({ project: project({ redrawStylePrompt: '  ' }) }) },
      { source: 'pending', target: 'pending', image: 'pending', voice: 'pending' },
      ['read'],
      'no-style-prompt',
    ],
    [
      'no redraw target warns and marks the target step',
      { disk: disk({ project: project({ redrawTarget: '' }) }) },
      { source: 'pending', target: 'error', image: 'pending', voice: 'pending' },
      ['read'],
      'no-target',
    ],
    [
      'a project that cannot be read ends before anything',
      { disk: disk({ project: null }) },
      { source: 'pending', target: 'pending', image: 'pending', voice: 'pending' },
      ['read'],
      'no-project',
    ],
    [
      'without skip every step runs, even over existing lists',
      {
        disk: disk({
          payloads: filledPayloads('旧'),
          sourcePayloads: filledPayloads('旧源'),
          assets: [character('阿明', 'v.mp3'), character('小红')],
        }),
        skip: false,
      },
      { source: 'success', target: 'success', image: 'success', voice: 'success' },
      ['read', 'extract:all', 'read', 'target:all', 'read', 'images:all:false', 'read', 'voices:阿明,小红:false'],
      'finished',
    ],
    [
      'a partly failed extraction marks the source step and the run goes on',
      { disk: disk(), extract: (d) => ((d.sourcePayloads = filledPayloads('小明')), 'partial-error') },
      { source: 'error', target: 'success', image: 'success', voice: 'success' },
      ['read', 'extract:all', 'read', 'target:all', 'read', 'images:all:true', 'read'],
      'finished',
    ],
    [
      'a thrown extraction, target or image step is an error of that step only',
      {
        disk: disk({ payloads: filledPayloads('阿明') }),
        skip: false,
        extract: () => {
          throw new Error('源镜头缺失');
        },
        target: () => {
          throw new Error('网络错误');
        },
        images: () => {
          throw new Error('模型错误');
        },
        voices: () => undefined,
      },
      { source: 'error', target: 'error', image: 'error', voice: 'success' },
      ['read', 'extract:all', 'read', 'target:all', 'images:all:false', 'read'],
      'finished',
    ],
    [
      'voices of characters without one; none missing needs no generation',
      {
        disk: disk({ payloads: filledPayloads('阿明'), sourcePayloads: filledPayloads('小明') }),
        images: (d) => void (d.assets = [character('阿明', 'a.mp3'), character('小红')]),
      },
      { source: 'success', target: 'success', image: 'success', voice: 'success' },
      ['read', 'read', 'images:all:true', 'read', 'voices:小红:true'],
      'finished',
    ],
    [
      'characters to voice with no voice generation at hand fail the voice step',
      {
        disk: disk({ payloads: filledPayloads('阿明'), sourcePayloads: filledPayloads('小明'), assets: [character('小红')] }),
        voices: null,
      },
      { source: 'success', target: 'success', image: 'success', voice: 'error' },
      ['read', 'read', 'images:all:true', 'read'],
      'finished',
    ],
    [
      'a list that does not read stops the run before a step is spent on it, skip or not',
      {
        disk: disk({ payloads: filledPayloads('阿明'), sourcePayloads: filledPayloads('小明'), unreadable: UNREADABLE_SETS }),
      },
      { source: 'error', target: 'pending', image: 'pending', voice: 'pending' },
      ['read'],
      'unreadable',
    ],
    [
      'a list that stops reading after a step stops the run at the next one',
      { disk: disk(), skip: false, extract: (d) => ((d.unreadable = UNREADABLE_SETS), 'success') },
      { source: 'success', target: 'error', image: 'pending', voice: 'pending' },
      ['read', 'extract:all', 'read'],
      'unreadable',
    ],
    [
      'targets that stop reading once designed stop the run before the pictures',
      { disk: disk({ sourcePayloads: filledPayloads('小明') }), target: (d) => void (d.unreadable = UNREADABLE_SETS) },
      { source: 'success', target: 'error', image: 'pending', voice: 'pending' },
      ['read', 'read', 'target:all', 'read'],
      'unreadable',
    ],
    [
      'a picture batch that could not run marks its step and the voices still come',
      {
        disk: disk({ payloads: filledPayloads('阿明'), sourcePayloads: filledPayloads('小明'), assets: [character('小红')] }),
        images: () => false,
      },
      { source: 'success', target: 'success', image: 'error', voice: 'success' },
      ['read', 'read', 'images:all:true', 'read', 'voices:小红:true'],
      'finished',
    ],
  ])('%s', async (_name, scenario, expected, calls, outcome) => {
    const result = await run(scenario);
    expect(result.steps).toEqual(expected);
    expect(result.calls).toEqual(calls);
    expect(result.outcome).toBe(outcome);
  });

  it('names the file that does not read, and starts nothing', async () => {
    const result = await run({ disk: disk({ sourcePayloads: filledPayloads('小明'), unreadable: UNREADABLE_SETS }) });
    expect(result.warnings).toEqual([`资产文件无法读取，一键生成已停止：${UNREADABLE_SETS}`]);
    expect(result.calls).toEqual(['read']);
  });

  it('tells the dialog and the warning, and changes no step before them', async () => {
    const noPrompt = await run({ disk: disk({ project: project({ redrawStylePrompt: '', redrawTarget: '' }) }) });
    expect(noPrompt.dialog).toBe(1);
    expect(noPrompt.warnings).toEqual([]);
    expect(noPrompt.transitions).toEqual([]);

    const noTarget = await run({ disk: disk({ project: project({ redrawTarget: ' ' }) }) });
    expect(noTarget.dialog).toBe(0);
    expect(noTarget.warnings).toEqual(['请先填写转绘目标']);
    expect(noTarget.transitions).toEqual([['target', 'error']]);
  });

  it('hands the target design the redraw target and style as read, no lists: it reads its own', async () => {
    const result = await run({
      disk: disk({ project: project({ redrawTarget: '水墨', redrawStylePrompt: '留白' }) }),
      extract: (d) => ((d.sourcePayloads = filledPayloads('原片人物')), 'success'),
      target: (d) => void (d.payloads = filledPayloads('目标人物')),
    });
    expect(result.received.target).toEqual({ redrawTarget: '水墨', stylePrompt: '留白' });
    // Each step runs before the next starts.
    expect(result.transitions.map(([key, state]) => `${key}:${state}`)).toEqual([
      'source:running',
      'source:success',
      'target:running',
      'target:success',
      'image:running',
      'image:success',
      'voice:running',
      'voice:success',
    ]);
  });
});

describe('one-click helpers', () => {
  it('refuses to start unless a redraw project is idle', () => {
    const idle = { redraw: true, active: false, busyAction: false, imagesGenerating: false, extractionRunning: false };
    expect(canStartOneClick(idle)).toBe(true);
    for (const blocker of [
      { redraw: false },
      { active: true },
      { busyAction: true },
      { imagesGenerating: true },
      { extractionRunning: true },
    ]) {
      expect(canStartOneClick({ ...idle, ...blocker })).toBe(false);
    }
  });

  it('draws pending empty, running at 45 and finished steps full', () => {
    expect(['pending', 'running', 'success', 'error'].map((s) => stepBarPercent(s as OneClickStepState))).toEqual([0, 45, 100, 100]);
  });

  it('voices only characters, and only those without a voice when skipping', () => {
    const items = [character('甲', 'a.mp3'), character('乙'), { ...character('场'), kind: 'scene' } as AssetItem];
    expect(charactersToVoice(items, true).map((c) => c.name)).toEqual(['乙']);
    expect(charactersToVoice(items, false).map((c) => c.name)).toEqual(['甲', '乙']);
  });
});
