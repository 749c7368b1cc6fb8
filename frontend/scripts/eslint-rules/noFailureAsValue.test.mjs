import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { afterAll, describe, it } from 'vitest';
import rule from './noFailureAsValue.mjs';

RuleTester.afterAll = afterAll;
RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } } });

const flagged = (code, what) => ({ code, errors: [{ messageId: 'value', data: { what } }] });

tester.run('no-failure-as-value', rule, {
  valid: [
    // Tells the user, rethrows, rejects, or logs and rethrows.
    `async function f() { try { return await read(); } catch (error) { toast.error(errorText(error)); return []; } }`,
    `async function f() { try { return await read(); } catch (error) { if (isProjectFileNotThere(error)) return []; throw error; } }`,
    `async function f() { try { return await read(); } catch (error) { console.warn(error); throw error; } }`,
    `const p = read().catch((error) => { status.error(errorText(error)); return null; });`,
    `const p = read().catch(() => Promise.reject(new Error('unreadable')));`,
    `function f() { try { setItems(parse()); } catch (error) { setLoadError(errorText(error)); setItems([]); } }`,
    `async function f() { const failures = []; for (const p of paths) { try { await read(p); } catch { failures.push(p); continue; } } }`,
    // The value carries the failure: the caught error, or a result marked failed.
    `function f() { try { return parse(); } catch (error) { return { ok: false, text: '' , error }; } }`,
    `function f() { try { return parse(); } catch { return { ok: false, reason: 'unreadable' }; } }`,
    `function f() { try { return parse(); } catch (error) { return errorText(error); } }`,
    // A value that is no fallback, and a swallowed rejection whose value nobody uses.
    `function f(text) { try { return JSON.parse(text); } catch { return text; } }`,
    `function f() { void preload().catch(() => undefined); }`,
    `async function f() { await close().catch(() => undefined); }`,
    `function f() { load().catch(() => {}).finally(() => { busy = false; }); }`,
    // A default the try block does not fill, and a catch that does something else with it.
    `async function f() { let items = []; try { await write(); } catch { } return items; }`,
    `async function f() { let items = []; try { items = await read(); } catch (error) { throw new Wrapped(error); } return items; }`,
    `function f() { let stop; try { stop = subscribe(); } catch (error) { console.warn(error); } return () => stop?.(); }`,
    `async function f(names) { for (const name of names) { let record; try { record = await read(name); } catch { continue; } use(record); } }`,
    // Nested functions run later; only the handler's own steps count.
    `function f() { try { run(); } catch (error) { schedule(() => { toast.error(errorText(error)); }); throw error; } }`,
  ],
  invalid: [
    // Today's literal shapes, with and without a type on them.
    flagged(`async function f() { try { return await read(); } catch { return []; } }`, '[]'),
    flagged(`async function f() { try { return await read(); } catch { return {} as Record<string, string>; } }`, '{}'),
    flagged(`const p = read().catch(() => '');`, "''"),
    flagged(`const p = read().catch(() => { return null; });`, 'null'),
    flagged(`const p = read().then((v) => v, () => false);`, 'false'),
    flagged(`async function f() { const n = await count().catch(() => 0 as number); }`, '0'),
    // Logging alone tells no one.
    flagged(`async function f() { try { return await read(); } catch (error) { console.warn(error); return undefined; } }`, 'undefined'),
    // Assigned, or passed on to a setter or a callback.
    flagged(`async function f() { let names; try { names = await list(); } catch { names = []; } }`, '[]'),
    flagged(`function f() { load().then(setItems).catch(() => setItems([])); }`, '[]'),
    flagged(`new Promise((resolve) => read().then(resolve, () => resolve('')));`, "''"),
    // Objects and arrays holding empty fields.
    flagged(
      `function f(path) { try { return readEntry(path); } catch { return { path, content: '' }; } }`,
      'an object holding an empty field',
    ),
    flagged(`function f() { try { return pair(); } catch { return [null, name]; } }`, 'an array holding an empty item'),
    // Helpers that build empty values, named empty values, new empty collections.
    flagged(`async function f() { try { return await readIgnoreList(); } catch { return emptyIgnoreSets(); } }`, 'emptyIgnoreSets()'),
    flagged(`async function f() { try { return await readSettings(); } catch { return DEFAULT_SETTINGS; } }`, 'DEFAULT_SETTINGS'),
    flagged(`const index = readIndex().catch(() => new Map<string, string>());`, 'new Map()'),
    flagged(`function f() { try { return names(); } catch { return new Set([]); } }`, 'new Set()'),
    flagged(`const p = read().catch(() => Promise.resolve([]));`, '[]'),
    flagged(`const p = read().catch(() => cached ?? []);`, '[]'),
    // A default that the try block was to fill stands for the failure.
    flagged(
      `async function f() { let names: string[] = []; try { names = await list(); } catch { } return names; }`,
      '[], kept when the try block fails',
    ),
    // A rejection turned into undefined that a caller then uses.
    flagged(`async function f() { const text = await read().catch(() => { console.warn('x'); }); return text; }`, 'undefined'),
  ],
});
