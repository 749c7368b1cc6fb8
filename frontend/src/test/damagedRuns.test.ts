import { describe, expect, it } from 'vitest';
import { readProjectJsonFile } from '../services/projects';
import { isProjectFileNotThere } from '../services/projects/notThere';
import { driveDamaged, type DamageableProject, type DamagedRunRow } from './damagedRuns';

// The table's own test: a run that decides from a listing and a JSON file passes every damage,
// and the ways a run goes wrong (taking a damaged file for empty, deciding from the page's copy)
// are caught.

interface World {
  project: DamageableProject;
  loaded: string[];
  sent: number;
  told: string[];
}

type Run = (world: World) => Promise<void>;

const sound: Run = async (world) => {
  try {
    const names = await world.project.listProjectFiles('p', 'groups', 'json');
    const groups = await readProjectJsonFile(world.project, 'p', 'groups/EP01.json', { empty: () => [] as string[] });
    world.sent += 1;
    await world.project.writeProjectTextFile('p', 'groups/EP01.json', JSON.stringify([...groups, `n${names.length}`]));
  } catch (error) {
    world.told.push(String(error));
  }
};

// Takes an unreadable or damaged file for "no groups yet".
const lenient: Run = async (world) => {
  let groups: string[] = [];
  try {
    groups = JSON.parse(await world.project.readProjectTextFile('p', 'groups/EP01.json')) as string[];
  } catch (error) {
    if (!isProjectFileNotThere(error)) groups = [];
  }
  world.sent += 1;
  await world.project.writeProjectTextFile('p', 'groups/EP01.json', JSON.stringify([...groups, 'new']));
};

// Writes back what the page loaded.
const stale: Run = async (world) => {
  world.sent += 1;
  await world.project.writeProjectTextFile('p', 'groups/EP01.json', JSON.stringify([...world.loaded, 'new']));
};

const rowOf = (run: Run): DamagedRunRow<World> => ({
  run: 'test',
  name: 'grouping',
  files: { 'groups/EP01.json': '["a"]' },
  decidesFrom: [
    { path: 'groups', folder: true, changed: { apply: (p) => void (p.files['groups/EP02.json'] = '[]'), used: () => {} } },
    {
      path: 'groups/EP01.json',
      changed: {
        apply: (p) => void (p.files['groups/EP01.json'] = '["b"]'),
        used: (_, p) => expect(JSON.parse(p.files['groups/EP01.json'])).toContain('b'),
      },
    },
  ],
  setup: (project) => ({ project, loaded: [], sent: 0, told: [] }),
  // The page shows what parses, and nothing for the rest.
  load: async (world) => {
    const text = world.project.files['groups/EP01.json'] ?? '[]';
    world.loaded = text.startsWith('[') && text.endsWith(']') ? (JSON.parse(text) as string[]) : [];
  },
  press: (world) => run(world),
  told: (world) => world.told.join('\n'),
  sent: (world) => world.sent,
});

describe('driveDamaged', () => {
  const file = rowOf(sound).decidesFrom[1];
  const folder = rowOf(sound).decidesFrom[0];

  it.each([
    ['not-json', file],
    ['unreadable', file],
    ['changed', file],
    ['unlisted', folder],
  ] as const)('passes a sound run with %s', async (kind, input) => {
    const row = rowOf(sound);
    await driveDamaged(row, row.decidesFrom[row.decidesFrom.indexOf(input)] ?? input, kind);
  });

  it.each([
    ['a damaged file taken for empty', lenient, 'not-json'],
    ['an unreadable file taken for empty', lenient, 'unreadable'],
    ['the page copy written back', stale, 'changed'],
  ] as const)('catches %s', async (_, run, kind) => {
    await expect(driveDamaged(rowOf(run), file, kind)).rejects.toThrow();
  });
});
