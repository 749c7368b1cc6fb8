import { vi } from 'vitest';
import type { IdentifyControls, ImageControls, OperationsPageAccess, RedrawControls, VoiceControls } from '../operations';

// Test support: the operations panel's controls as plain objects, each part replaceable, so a
// test can drive one part through its real hook and leave the others still.

const noLists = () => ({ characters: {}, sets: {}, props: {} });

export function images(patch: Partial<ImageControls> = {}): ImageControls {
  return {
    models: {
      options: [{ name: '图像一号', subtitle: '快', description: '快', service: 'svc', task_code: 'img' }],
      isLoading: false,
      chosenKey: 'svc::img::图像一号',
      choose: vi.fn(),
      problem: null,
    },
    skipExisting: true,
    setSkipExisting: vi.fn(),
    runningKinds: new Set(),
    canGenerate: true,
    settingsLocked: false,
    stopVisible: false,
    stopPending: false,
    generate: vi.fn(async () => true),
    stop: vi.fn(),
    generatingSlots: new Set(),
    slotErrors: new Map(),
    imageVersion: () => undefined,
    cardActions: {},
    ...patch,
  };
}

export function identify(patch: Partial<IdentifyControls> = {}): IdentifyControls {
  return {
    keep: true,
    setKeep: vi.fn(),
    running: new Set(),
    canIdentify: () => true,
    identify: vi.fn(async () => undefined),
    stopVisible: false,
    stopping: false,
    stop: vi.fn(),
    ...patch,
  };
}

export function redraw(patch: Partial<RedrawControls> = {}): RedrawControls {
  return {
    sourceSelection: 'all',
    setSourceSelection: vi.fn(),
    targetSelection: 'all',
    setTargetSelection: vi.fn(),
    canExtract: true,
    canGenerateTarget: true,
    extractionRunning: false,
    extractSource: vi.fn(async () => 'success' as const),
    generateTarget: vi.fn(async () => undefined),
    ...patch,
  };
}

export function voices(patch: Partial<VoiceControls> = {}): VoiceControls {
  return { openDialog: vi.fn(), generating: false, disabled: false, missingHint: '', ...patch };
}

export function page(patch: Partial<OperationsPageAccess> = {}): OperationsPageAccess {
  return {
    projectId: 'p-1',
    sectionId: 'premium-pipeline-assets',
    readCards: vi.fn(async () => ({ project: null, assets: [], payloads: noLists(), sourceAssets: [], sourcePayloads: noLists() })),
    busyAction: false,
    imagesGenerating: false,
    ...patch,
  };
}
