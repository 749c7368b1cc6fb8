import { join } from 'node:path';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

// Which files eslint.config.js judges as flow modules (every run in them) and which by what their
// functions do. A later block that gave the rule only a severity would keep an earlier block's option.
const root = join(import.meta.dirname, '..', '..');
const optionFor = async (file) => {
  const config = await new ESLint({ cwd: root }).calculateConfigForFile(join(root, file));
  return config.rules?.['quorvel/no-display-reads-in-flows'];
};

describe('flow lint files', () => {
  it.each([
    ['src/services/projects/projectJsonFile.ts', true],
    ['src/screens/clips/data/generation.ts', true],
    ['src/screens/clips/data/loadGroups.ts', false],
    ['src/screens/clips/section/useGrouping.ts', false],
    ['src/screens/assets/model/items.ts', false],
    ['src/screens/groups/GroupsEditor.tsx', false],
  ])('%s: flowModule %s', async (file, flowModule) => {
    expect(await optionFor(file)).toEqual([2, { flowModule }]);
  });

  it('leaves the tests out', async () => {
    expect(await optionFor('src/screens/clips/data/generation.test.ts')).toBeUndefined();
  });
});
