import { join } from 'node:path';
import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { afterAll, describe, it } from 'vitest';
import rule from './noDisplayReadsInFlows.mjs';

RuleTester.afterAll = afterAll;
RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } } });

const display = (code, name) => ({ code, errors: [{ messageId: 'display', data: { name } }] });
const pageData = (code, what) => ({ code, errors: [{ messageId: 'pageData', data: { what } }] });
// A module outside the flow modules (a hook, a component, model code), where only a run is judged.
const outside = (test, filename = 'useRun.ts') => {
  const shaped = typeof test === 'string' ? { code: test } : test;
  return { ...shaped, filename, options: [{ flowModule: false }] };
};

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
    `const { data } = await response.json(); const rows = data.rows;`,
    // A …ForDisplay reader that only reads, beside a run of the same module that reads for itself.
    `async function save(store, id) { const text = await readProjectTextIfThere(store, id, 'a.txt'); await store.writeProjectTextFile(id, 'a.txt', text + '!'); }
     export const listForDisplay = (store, id, tell) => readForDisplay(() => store.listProjectFiles(id, 'a'), [], { path: 'a', tell }).then((names) => names.sort());`,
    // Outside the flow modules only a run is judged: a page loader reads for display.
    outside(
      `export async function loadGroupsPage(store, id, tell) { const groups = await readForDisplay(() => readGroups(store, id), [], { path: 'g', tell }); return { groups }; }`,
    ),
    // A hook whose effect reads for display and whose save, a function of its own, writes what it read.
    outside(`export function useScript(store, id, tell) {
       const [text, setText] = useState('');
       useEffect(() => { void readProjectTextForDisplay(store, id, 'a.txt', tell).then(setText); }, [store, id, tell]);
       const save = useCallback(async (next) => { await store.writeProjectTextFile(id, 'a.txt', next); }, [store, id]);
       return { text, save };
     }`),
    // A component shows the page's data; its button's run reads the file when it runs.
    outside(
      `export function Groups({ env, store, id }) {
         const shown = env.data().groups;
         const drop = async () => { const groups = await readProjectJsonFile(store, id, 'g.json', {}); await store.deleteProjectFiles(id, paths(groups)); };
         return <List rows={shown} onDrop={() => void drop()} />;
       }`,
      'Groups.tsx',
    ),
    // A hook that takes the page's data in its body only to show it.
    outside(`export function useRows(env, store, id) {
       const data = env.data();
       const save = useCallback(async (text) => { await store.writeProjectTextFile(id, 'a.txt', text); }, [store, id]);
       return { rows: data.rows, save };
     }`),
    // What a run gives back is no read of it.
    outside(
      `async function reload(store, id): Promise<AssetsPageData> { await store.writeProjectTextFile(id, 'a.txt', 'x'); return loadAssets(store, id); }`,
    ),
    // A countdown's start is no job of a task registry; a health check sends no task.
    outside(`function resend(countdown) { countdown.start(60); return readForDisplay(read, [], told); }`),
    outside(`async function check(service) { await service.tts_health_check({}); return readForDisplay(read, [], told); }`),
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

    // The ways round it in a flow module: a display read under another name, …
    display(`import { readForDisplay as showRead } from 'projects'; const run = (read) => showRead(read, [], told);`, 'showRead'),
    display(`import * as projects from 'projects'; const run = (read) => projects.readForDisplay(read, [], told);`, 'readForDisplay'),
    display(`import * as projects from 'projects'; const run = (read) => projects['readForDisplay'](read, [], told);`, 'readForDisplay'),
    // … the page data taken out first, handed nothing in another way, or called by a computed name, …
    pageData(`async function run(env) { const { data } = env; return data().groups; }`, 'data()'),
    pageData(`async function run(env) { const { data: shown } = env; return shown().groups; }`, 'shown()'),
    pageData(`async function run(env) { const read = env.data; return read().groups; }`, 'read()'),
    pageData(`async function run(env) { return env.data(undefined).groups; }`, 'env.data(undefined)'),
    pageData(`async function run(env) { return env['data']().groups; }`, "env['data']()"),
    pageData(`async function run(env) { return env.data.call(env).groups; }`, 'env.data.call(env)'),
    pageData(`async function run(env) { return env.data?.().groups; }`, 'env.data?.()'),
    display(
      `import * as projects from 'projects'; const { readForDisplay: showRead } = projects; const run = (read) => showRead(read, [], told);`,
      'readForDisplay',
    ),
    // … and a function merely named …ForDisplay that writes, deletes or submits, itself or through
    // a step it hands on or a function of the same module.
    display(
      `async function saveForDisplay(store, id, told) { const text = await readForDisplay(() => store.readProjectTextFile(id, 'a'), '', told); await store.writeProjectTextFile(id, 'a', text + '!'); }`,
      'readForDisplay',
    ),
    display(
      `export const pruneForDisplay = (store, id, told) => readForDisplay(() => listOld(store, id), [], told).then((old) => store.deleteProjectFiles(id, old));`,
      'readForDisplay',
    ),
    display(
      `async function drop(store, id, names) { await store.deleteProjectFiles(id, names); }
       export async function listForDisplay(store, id, told) { const names = await readForDisplay(() => store.listProjectFiles(id, 'a'), [], told); await drop(store, id, names); return names; }`,
      'readForDisplay',
    ),
    display(
      `export async function groupsForDisplay(service, told) { const groups = await readGroupsForDisplay(told); return service.generate_video_scene_grouping({ groups }); }`,
      'readGroupsForDisplay',
    ),

    // Outside the flow modules, a run is judged by what it does: a hook's callback that writes, …
    outside(
      display(
        `export function useSave(store, id, tell) { return useCallback(async () => { const text = await readProjectTextForDisplay(store, id, 'a.txt', tell); await store.writeProjectTextFile(id, 'a.txt', text + '!'); }, [store, id, tell]); }`,
        'readProjectTextForDisplay',
      ),
    ),
    // … a button of a component that submits a cloud task from the page's data, …
    outside(
      pageData(
        `export function Grouping({ env, service }) { return <Button onClick={async () => { await service.generate_video_scene_grouping({ shots: env.data().shots }); }} />; }`,
        'env.data()',
      ),
      'Grouping.tsx',
    ),
    // … model code whose read-change-write takes a page type, …
    outside(
      pageData(
        `export async function adopt(store, id, page: AssetsPageData) { await updateProjectJsonFile(store, id, 'a.json', (file) => ({ ...file, adopted: page.adopted })); }`,
        'AssetsPageData',
      ),
      'wardrobe.ts',
    ),
    // … a job of the task registry, …
    outside(
      pageData(`function start(env) { const handle = env.registry.start({ label: 'x' }); run(handle, env.data().groups); }`, 'env.data()'),
    ),
    // … one whose moves are steps of a map, …
    outside(
      display(
        `async function restore(store, id, tell) { const names = await listForDisplay(store, tell); await Promise.all(names.map(async (name) => store.moveProjectFile(id, name, 'old/' + name))); }`,
        'listForDisplay',
      ),
    ),
    // … one that calls a run of its own module, or hands it on by name, …
    outside(
      display(
        `async function write(store, id, text) { await store.writeProjectTextFile(id, 'a.txt', text); }
         export async function save(store, id, told) { const text = await readForDisplay(read, '', told); await write(store, id, text); }`,
        'readForDisplay',
      ),
    ),
    outside(
      pageData(
        `async function dropAll(env) { const remove = async (name) => { await env.store.deleteProjectFiles(env.id, [name]); }; env.data().names.forEach(remove); }`,
        'env.data()',
      ),
    ),
    // … one that uses the page's data taken out in the hook's body, …
    outside({
      code: `export function useSave(env, store, id) {
           const data = env.data();
           const { shots } = env.data();
           return useCallback(async () => { await store.writeProjectTextFile(id, 'a.txt', data.text + shots.length); }, [data, shots, store, id]);
         }`,
      errors: [
        { messageId: 'pageData', data: { what: 'data' } },
        { messageId: 'pageData', data: { what: 'shots' } },
      ],
    }),
    // … and one named …ForDisplay that downloads.
    outside(
      display(
        `export async function voiceForDisplay(store, id, told) { const url = await readVoiceForDisplay(told); await store.downloadFile(id, 'voice.wav', url); }`,
        'readVoiceForDisplay',
      ),
    ),
  ],
});

// With the types known, as in the lint run, a call of another module's run makes a run: the
// imported `saveGroups` writes through a function of its own module.
const FIXTURES = join(import.meta.dirname, 'fixtures', 'runs');
const typed = new RuleTester({
  languageOptions: {
    parser: tseslint.parser,
    // Under CI typescript-eslint would build each program once from the files on disk, and the
    // cases' own text for useGroups.ts would never reach it.
    parserOptions: { project: './tsconfig.json', tsconfigRootDir: FIXTURES, disallowAutomaticSingleRunInference: true },
  },
});
const inHook = (code, errors) => ({
  code,
  filename: join(FIXTURES, 'useGroups.ts'),
  options: [{ flowModule: false }],
  ...(errors ? { errors } : {}),
});

typed.run('no-display-reads-in-flows across modules', rule, {
  valid: [
    inHook(`import { readGroups, type Store } from './flows';
      declare const readForDisplay: <T>(read: () => Promise<T>, shown: T) => Promise<T>;
      export const loadShown = (store: Store, id: string) => readForDisplay(() => readGroups(store, id), '');`),
  ],
  invalid: [
    inHook(
      `import { saveGroups, type Store } from './flows';
      declare const readForDisplay: <T>(read: () => Promise<T>, shown: T) => Promise<T>;
      export async function regroup(store: Store, id: string) { const text = await readForDisplay(() => store.readProjectTextFile(id, 'g'), ''); await saveGroups(store, id, text); }`,
      [{ messageId: 'display', data: { name: 'readForDisplay' } }],
    ),
    inHook(
      `import { saveGroups, type Store } from './flows';
      declare const env: { data(): { text: string } };
      export const useSave = (store: Store, id: string) => useCallback(async () => { await saveGroups(store, id, env.data().text); }, [store, id]);
      declare const useCallback: <T>(fn: T, deps: unknown[]) => T;`,
      [{ messageId: 'pageData', data: { what: 'env.data()' } }],
    ),
  ],
});
