import { describe, expect, it } from 'vitest';
import { RUN_CATALOGUE } from '../services/workspace-tasks/runCatalogue';
import { casesOf, isPlaceholder, type AnyDamagedRunRow } from './damagedRuns';

// The damaged-input table covers every catalogued run: each family's rows (one file of cases per
// family, `screens/<family>/testing/damagedRows.ts`) hold a row for each of its runs and no row
// for a run the catalogue does not know. A row presses what its button calls, and a row that
// damages no input says the run reads no file and is pressed to prove it.

const tables = import.meta.glob<readonly AnyDamagedRunRow[]>('../screens/*/testing/damagedRows.ts', { eager: true, import: 'rows' });
const familyOf = (path: string) => /screens\/([^/]+)\/testing/.exec(path)?.[1] ?? path;
const rowsByFamily = new Map(Object.entries(tables).map(([path, rows]) => [familyOf(path), rows]));

describe('the damaged-input table', () => {
  it.each(Object.keys(RUN_CATALOGUE))('has a row for every run of %s', (family) => {
    const runs = RUN_CATALOGUE[family].map((run) => run.id);
    const covered = new Set((rowsByFamily.get(family) ?? []).map((row) => row.run));
    expect(runs.filter((id) => !covered.has(id))).toEqual([]);
  });

  it('holds no row of a run the catalogue does not know, and every input is damaged at least once', () => {
    const known = new Set(Object.values(RUN_CATALOGUE).flatMap((runs) => runs.map((run) => run.id)));
    const rows = [...rowsByFamily.values()].flat();
    expect(rows.filter((row) => !known.has(row.run)).map((row) => row.run)).toEqual([]);
    const undamaged = rows.flatMap((row) =>
      row.decidesFrom
        .filter((input) => !input.changed && !input.skip?.changed)
        .map((input) => `${row.name}: ${input.path} (no change on disk)`),
    );
    expect(undamaged).toEqual([]);
  });

  it('presses something in every row, and proves the claim of a row that damages no input', () => {
    const rows = [...rowsByFamily.values()].flat();
    expect(rows.filter(isPlaceholder).map((row) => row.name)).toEqual([]);
    expect(rows.filter((row) => casesOf(row).length === 0 && !row.readsNone).map((row) => row.name)).toEqual([]);
    expect(rows.filter((row) => row.readsNone && Object.keys(row.files).length === 0).map((row) => row.name)).toEqual([]);
  });
});
