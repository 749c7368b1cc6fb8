import { expect } from 'vitest';
import { createWorkspaceTaskRegistry } from '../../../services/workspace-tasks';
import type { AnyDamagedRunRow, DamageableProject, DamagedRunRow } from '../../../test/damagedRuns';
import { identifyAssets, type DesignRequest, type IdentifyEnv, type IdentifyKind } from '../data/identify';
import type { ImageStatus, Notifier } from '../data/images';

// The assets runs against damaged inputs: identification, pictures, one-click, deletion and
// merging, edits, wardrobes, voices, uploads and the redraw assets, each driven through the flow
// its button calls on a project in memory.

const json = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

export const CHARACTERS = 'assets/script/step1_out.json';
export const SETS = 'assets/script/sets.json';
export const PROPS = 'assets/script/props.json';
const SCRIPT_DIR = 'assets/pre_clipped';
const ORIGIN = `${SCRIPT_DIR}/剧本_origin.txt`;

/** What a run told the user: its toasts and its status lines. */
interface Told {
  notes: string[];
  notify: Notifier;
  status: ImageStatus;
  told(): string;
}

function telling(): Told {
  const notes: string[] = [];
  const note = (text: string, detail?: string) => void notes.push(detail ? `${text} ${detail}` : text);
  return {
    notes,
    notify: { info: note, success: note, warning: note, error: note },
    status: { running: note, idle: note, success: note, warning: note, error: note },
    told: () => notes.join('\n'),
  };
}

// ---- identification ---------------------------------------------------------------------------

interface IdentifyWorld extends Told {
  env: IdentifyEnv;
  requests: DesignRequest[];
}

const identifyFiles = {
  [ORIGIN]: '整本剧本：林月行医。',
  [CHARACTERS]: json({ characters: [{ name: '林月', description: '医女' }] }),
  [SETS]: json({ sets: [{ name: '医馆' }] }),
  [PROPS]: json({ props: [{ name: '药箱' }] }),
};

const REPLIES: Record<string, string> = {
  character: json({ characters: [{ name: '沈舟', description: '书生' }] }),
  scene: json({ sets: [{ name: '渡口' }] }),
  prop: json({ props: [{ name: '折扇' }] }),
};

function identifyRow(kind: IdentifyKind): DamagedRunRow<IdentifyWorld> {
  const kinds = kind === 'all' ? (['character', 'scene', 'prop'] as const) : [kind];
  const listOf = { character: CHARACTERS, scene: SETS, prop: PROPS } as const;
  const keyOf = { character: 'characters', scene: 'sets', prop: 'props' } as const;
  return {
    run: kind === 'all' ? 'identify-all' : 'identify-',
    name: kind === 'all' ? 'identify all' : `identify ${kind}`,
    files: identifyFiles,
    decidesFrom: [
      {
        path: SCRIPT_DIR,
        folder: true,
        changed: {
          apply: (p) => {
            delete p.files[ORIGIN];
            p.files[`${SCRIPT_DIR}/剧本_part01.txt`] = '第一集：沈舟渡江。';
          },
          used: (world) => expect(world.requests.map((r) => r.content)).toContain('第一集：沈舟渡江。'),
        },
      },
      {
        path: ORIGIN,
        changed: {
          apply: (p) => void (p.files[ORIGIN] = '改过的剧本'),
          used: (world) => expect(world.requests.map((r) => r.content)).toContain('改过的剧本'),
        },
      },
      ...kinds.map((k) => ({
        path: listOf[k],
        changed: {
          apply: (p: DamageableProject) => void (p.files[listOf[k]] = json({ [keyOf[k]]: [{ name: '改后' }], note: 'kept' })),
          used: (_: IdentifyWorld, p: DamageableProject) => {
            const written = JSON.parse(p.files[listOf[k]]) as Record<string, { name: string }[] | string>;
            expect(written.note).toBe('kept');
            expect((written[keyOf[k]] as { name: string }[]).map((e) => e.name)).toContain('改后');
          },
        },
      })),
    ],
    setup: (project) => {
      const told = telling();
      const requests: DesignRequest[] = [];
      const env: IdentifyEnv = {
        store: project,
        projectId: project.project.id,
        sectionId: 'premium-pipeline-assets',
        project: { projectType: '高级流水线' },
        keep: true,
        language: 'zh',
        registry: createWorkspaceTaskRegistry({ dispatch: () => undefined }),
        operation: async (request) => {
          requests.push(request);
          return REPLIES[request.kind];
        },
        taskLanguage: 'zh',
        notify: told.notify,
      };
      return { ...told, env, requests };
    },
    press: async (world) => void (await identifyAssets(kind, world.env)),
    told: (world) => world.told(),
    sent: (world) => world.requests.length,
  };
}

export const rows: AnyDamagedRunRow[] = [identifyRow('all'), identifyRow('character'), identifyRow('scene')];
