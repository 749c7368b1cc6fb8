import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { afterAll, describe, it } from 'vitest';
import rule from './noDisplayReadsInFlows.mjs';

RuleTester.afterAll = afterAll;
RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser } });

const display = (code, name) => ({ code, errors: [{ messageId: 'display', data: { name } }] });
const pageData = (code, what) => ({ code, errors: [{ messageId: 'pageData', data: { what } }] });

tester.run('no-display-reads-in-flows', rule, {
  valid: [
    // A flow reads with the failing readers, and takes what the user chose.
    `async function run(env, episode) { const text = await readProjectTextIfThere(env.store, env.projectId, pathOf(episode)); return plan(text); }`,
    // A display reader defined beside the reader it wraps, in each way a function gets its name.
    `import { readForDisplay } from 'projects'; export const readIgnoreListForDisplay = (store, id, tell) => readForDisplay(() => readIgnoreList(store, id), empty(), { path: 'x', tell });`,
    `export async function readForDisplay(read, shown, told) { try { return await read(); } catch (e) { told.tell(e); return shown; } }`,
    `export function listForDisplay(store, tell) { return Promise.all(dirs.map((dir) => readForDisplay(() => store.list(dir), [], { path: dir, tell }))); }`,
    `const readers = { textForDisplay(store) { return readForDisplay(() => store.read(), '', told); } };`,
    // Declaring the names is no use of them.
    `interface Env { listForDisplay(): Promise<string[]>; data: () => unknown }`,
    `export type StoryboardPageData = { shots: string[] };`,
    // A data() that is handed something, and a data field.
    `const payload = message.data('json'); const rows = response.data;`,
  ],
  invalid: [
    display(
      `import { readIgnoreListForDisplay } from './ignoreList'; async function run(env) { const sets = await readIgnoreListForDisplay(env.store, env.projectId); return sets; }`,
      'readIgnoreListForDisplay',
    ),
    display(`async function run(ctx) { const names = await ctx.listForDisplay(); return names; }`, 'listForDisplay'),
    display(`const run = (read) => readForDisplay(read, [], told);`, 'readForDisplay'),
    display(`function plan() { return build({ reader: readKindListForDisplay }); }`, 'readKindListForDisplay'),
    pageData(`async function run(env) { const files = env.data().storyboardFiles; return files; }`, 'env.data()'),
    pageData(`async function run(env) { const pictures = env().data().pictures; return pictures; }`, 'env().data()'),
    pageData(`async function run(current) { return current?.data(); }`, 'current?.data()'),
    pageData(`export function rows(shown: Pick<StoryboardPageData, 'shots'>) { return shown.shots; }`, 'StoryboardPageData'),
    pageData(`export function plan(page: CachedAssetsPage) { return page.assets; }`, 'CachedAssetsPage'),
    pageData(`const page = cachedStoryboardPage(id, variant);`, 'cachedStoryboardPage'),
  ],
});
