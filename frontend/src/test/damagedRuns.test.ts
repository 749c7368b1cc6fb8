import { describe, expect, it } from 'vitest';
import { readProjectJsonFile } from '../services/projects';
import { isProjectFileNotThere } from '../services/projects/notThere';
import { driveDamaged, driveReadsNone, isPlaceholder, type DamageableProject, type DamagedRunRow, type ReadsNone } from './damagedRuns';

// The table's own test: a run that decides from a listing and a JSON file passes every damage,
// and the ways a run goes wrong (taking a damaged file for empty, deciding from the page's copy,
// writing back what it read before its task) are caught; so is a row that claims its run reads
// no file when it does, or that presses nothing.

interface World {
  project: DamageableProject;
  loaded: string[];
  sent: number;
  told: string[];
}

type Run = (world: World) => Promise<void>;

const readGroups = (world: World) => readProjectJsonFile(world.project, 'p', 'groups/EP01.json', { empty: () => [] as string[] });

// Decides from the file, sends its task, and adds its result to the file as it is then.
const sound: Run = async (world) => {
  try {
    const names = await world.project.listProjectFiles('p', 'groups', 'json');
    await readGroups(world);
    world.sent += 1;
    const groups = await readGroups(world);
    await world.project.writeProjectTextFile('p', 'groups/EP01.json', JSON.stringify([...groups, `n${names.length}`]));
  } catch (error) {
    world.told.push(String(error));
  }
};

// Writes back what it read before its task.
const readOnce: Run = async (world) => {
  try {
    const groups = await readGroups(world);
    world.sent += 1;
    await world.project.writeProjectTextFile('p', 'groups/EP01.json', JSON.stringify([...groups, 'new']));
  } catch (error) {
    world.told.push(String(error));
  }
};

// Takes an unreadable or damaged file for "no groups yet" (the store then refuses the write).
const lenient: Run = async (world) => {
  let groups: string[] = [];
  try {
    groups = JSON.parse(await world.project.readProjectTextFile('p', 'groups/EP01.json')) as string[];
  } catch (error) {
    if (!isProjectFileNotThere(error)) groups = [];
  }
  world.sent += 1;
  await world.project.writeProjectTextFile('p', 'groups/EP01.json', JSON.stringify([...groups, 'new'])).catch((error: unknown) => {
    world.told.push(String(error));
  });
};

// Writes back what the page loaded.
const stale: Run = async (world) => {
  world.sent += 1;
  await world.project.writeProjectTextFile('p', 'groups/EP01.json', JSON.stringify([...world.loaded, 'new']));
};

const rowOf = (run: Run, readThenWrite?: boolean): DamagedRunRow<World> => ({
  run: 'test',
  name: 'grouping',
  files: { 'groups/EP01.json': '["a"]' },
  decidesFrom: [
    { path: 'groups', folder: true, changed: { apply: (p) => void (p.files['groups/EP02.json'] = '[]'), used: () => {} } },
    {
      path: 'groups/EP01.json',
      readThenWrite,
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
  it.each([
    ['not-json', 1],
    ['unreadable', 1],
    ['changed', 1],
    ['between-read-and-write', 1],
    ['unlisted', 0],
  ] as const)('passes a sound run with %s', async (kind, input) => {
    const row = rowOf(sound, true);
    await driveDamaged(row, row.decidesFrom[input], kind);
  });

  it.each([
    ['a damaged file taken for empty', lenient, 'not-json', /cloud tasks sent/],
    ['an unreadable file taken for empty', lenient, 'unreadable', /cloud tasks sent/],
    ['the page copy written back', stale, 'changed', /to include 'b'/],
    ['what was read before the task written back', readOnce, 'between-read-and-write', /written over/],
    // Seen reading, sending and writing, the run is damaged between the two though the row does not say so.
    ['what was read before the task written back, unsaid', readOnce, 'changed', /written over/],
  ] as const)('catches %s', async (_, run, kind, message) => {
    const row = rowOf(run, kind === 'between-read-and-write');
    await expect(driveDamaged(row, row.decidesFrom[1], kind)).rejects.toThrow(message);
  });

  it('refuses the read-then-write case to a run that does no work between its read and its write', async () => {
    const quick: Run = async (world) => {
      const groups = await readGroups(world);
      await world.project.writeProjectTextFile('p', 'groups/EP01.json', JSON.stringify([...groups, 'new']));
    };
    const row = rowOf(quick, true);
    await expect(driveDamaged(row, row.decidesFrom[1], 'between-read-and-write')).rejects.toThrow(/no long work/);
  });
});

// ---- a run that reads no file ------------------------------------------------------------------

const NEW_RESULT = 'results/new.json';

// Sends its task with what the user typed and stores the answer under a new name.
const readsNothing: Run = async (world) => {
  world.sent += 1;
  await world.project.writeProjectTextFile('p', NEW_RESULT, '["answer"]');
};

// Claims to read nothing, and takes the damaged group file for no groups.
const readsAfterAll: Run = async (world) => {
  let groups: string[] = [];
  try {
    groups = JSON.parse(await world.project.readProjectTextFile('p', 'groups/EP01.json')) as string[];
  } catch {
    groups = [];
  }
  world.sent += 1;
  await world.project.writeProjectTextFile('p', NEW_RESULT, JSON.stringify(groups));
};

// Stores its answer over a file that was there (the store refuses it, as it does not parse).
const writesOver: Run = async (world) => {
  world.sent += 1;
  await world.project.writeProjectTextFile('p', 'groups/EP01.json', '["answer"]').catch((error: unknown) => {
    world.told.push(String(error));
  });
};

const didSend: ReadsNone<World> = {
  why: 'the task is sent what the user typed',
  did: (world) => expect(world.sent).toBe(1),
};

const noneRow = (press: DamagedRunRow<World>['press'], readsNone: ReadsNone<World> | undefined = didSend): DamagedRunRow<World> => ({
  ...rowOf(sound),
  name: 'typed task',
  decidesFrom: [],
  readsNone,
  press,
});

describe('driveReadsNone', () => {
  it('passes a run that reads no file and stores its answer under a new name', async () => {
    await driveReadsNone(noneRow(readsNothing));
  });

  it.each([
    ['a run that reads a file after all', noneRow(readsAfterAll), /files read/],
    ['a run that writes over a file that was there', noneRow(writesOver), /changed by a run/],
    ['a row that presses nothing', noneRow(() => {}), /expected \+?0 to be 1/],
    ['a check that holds without a press', noneRow(readsNothing, { why: 'nothing', did: () => {} }), /shows no work/],
    ['a row that says nothing of its inputs', noneRow(readsNothing, null as unknown as undefined), /nor that it reads none/],
  ])('catches %s', async (_, row, message) => {
    await expect(driveReadsNone(row)).rejects.toThrow(message);
  });

  it('tells a press that does nothing from one that does', () => {
    const placeholders = [() => {}, async () => {}, (_w: World) => undefined, undefined];
    expect(placeholders.map((press) => isPlaceholder({ ...noneRow(readsNothing), press: press as never }))).toEqual([
      true,
      true,
      true,
      true,
    ]);
    expect(isPlaceholder(noneRow(readsNothing))).toBe(false);
  });
});
