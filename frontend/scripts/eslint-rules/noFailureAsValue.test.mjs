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
    `async function f() { const failures = []; for (const p of paths) { try { await read(p); } catch { failures.push(p); continue; } } return failures; }`,
    `async function f() { const problems = []; for (const p of paths) { try { await read(p); } catch { problems.push(p); } } if (problems.length) toast.error(problems.join()); }`,
    `function f(out) { try { run(); } catch (error) { out.failures.push(error); return; } }`,
    // A toast's info line, a failure callback given nothing but called, a rejecter by any name.
    `function f() { try { run(); } catch { toast.info(t('busy')); return; } }`,
    `function f(onFailed) { try { run(); } catch { onFailed(); return; } }`,
    `new Promise((settle, fail) => read().then(settle, () => fail(new Error('unreadable'))));`,
    // The one named display fallback: it tells, then answers what is shown.
    `async function readForDisplay(read, shown, told) { try { return await read(); } catch (error) { told.tell({ path: told.path, reason: errorText(error) }); return shown; } }`,
    // The value carries the failure: the caught error, or a result marked failed.
    `function f() { try { return parse(); } catch (error) { return { ok: false, text: '' , error }; } }`,
    `function f() { try { return parse(); } catch { return { ok: false, reason: 'unreadable' }; } }`,
    `function f() { try { return { ok: true, items: parse() }; } catch (error) { return { ok: false, items: [], error }; } }`,
    `function f() { try { this.set({ queue: read(), status: 'idle' }); } catch { this.set({ status: 'error' }); } }`,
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
    `async function f() { let x; try { x = await read(); } catch (error) { setLoadError(errorText(error)); } return x ?? []; }`,
    // Names and members judged by what they hold: a parameter, a non-empty constant, the
    // handler's own work, a global.
    `const SAVED = { prompt: 'keep' }; function f() { try { return load(); } catch { return SAVED; } }`,
    `function f(body) { try { return JSON.parse(body); } catch { const span = parseSpan(body); if (span.found) return span.value; throw new Error('bad'); } }`,
    `function f(text) { try { return Number(text); } catch { return Number.NaN; } }`,
    // The input of the step that failed, given back as it was.
    `function f(match) { let n; try { n = decodeURIComponent(match[1]); } catch { n = match[1]; } return n; }`,
    `function f(data) { const value = data.configValue; try { return JSON.parse(value); } catch { return value; } }`,
    `const p = (entry) => decode(entry.text).catch(() => entry.text);`,
    // A break or continue of the handler's own loop or switch.
    `function f(error) { try { run(); } catch (error) { for (const l of listeners) { if (!l) continue; l(error); } throw error; } }`,
    `async function f() { for (;;) { try { await step(); } catch (error) { switch (kind(error)) { case 'x': break; default: } throw error; } } }`,
    // Loops of attempts: a failure moves on to the next, and what follows the loop tells.
    `function f(forms) { for (const form of forms) { try { return JSON.parse(form); } catch { } } throw new Error('not JSON'); }`,
    `async function f() { let reply = ''; for (let i = 0; !reply && i < 3; i += 1) { try { reply = await reread(); } catch { } } if (!reply) throw new Error('empty'); return reply; }`,
    `async function f(urls) { for (const url of urls) { try { await fetchFrom(url); break; } catch { continue; } } }`,
    // A catch at the end of a loop that records the item is judged by what it does with it.
    `async function f(moves) { const left = []; for (const m of moves) { try { await move(m); } catch { left.push(m); } } return left; }`,
    // A catch inside a loop that rethrows.
    `async function f() { for (const p of paths) { try { await write(p); } catch (error) { throw new Wrapped(p, error); } } }`,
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
    flagged(`async function f() { const text = await read().catch(() => { return; }); return text; }`, 'undefined'),
    // Skipping what could not be read, as `continue`, as falling through at the end of the loop,
    // or as leaving the loop.
    flagged(
      `async function f(names) { for (const name of names) { let record; try { record = await read(name); } catch { continue; } use(record); } }`,
      'continue, which skips the item',
    ),
    flagged(
      `async function f(names) { const out = []; for (const name of names) { try { out.push(await read(name)); } catch (error) { console.warn(error); } } return out; }`,
      'an empty catch at the end of a loop, which skips the item',
    ),
    flagged(`async function f() { for (const s of steps) { try { await s(); } catch { break; } } }`, 'break, which leaves the rest undone'),
    flagged(
      `async function f(places) { for (const p of places) { try { return await draw(p); } catch { } } return null; }`,
      'null, returned after the loop when no attempt succeeds',
    ),
    // A list of failures that nobody reads tells no one.
    flagged(
      `async function f() { const failures = []; for (const p of paths) { try { await read(p); } catch { failures.push(p); continue; } } }`,
      'continue, which skips the item',
    ),
    // A bare return: the caller, or the user who clicked, hears nothing.
    flagged(`async function save() { try { await write(); } catch { return; } done(); }`, 'a bare return'),
    // An empty catch, then a fallback after the try.
    flagged(`async function f() { try { return await read(); } catch { } return []; }`, '[], returned after the try when it fails'),
    flagged(
      `async function f() { try { return await read(); } catch (error) { console.warn(error); } if (ready) return null; return NOTHING; }`,
      'null, returned after the try when it fails',
    ),
    // `let x; try {…} catch {}` and a fallback for x later.
    flagged(`async function f() { let x; try { x = await read(); } catch { } return x ?? []; }`, '[], given when the try block fails'),
    flagged(
      `async function f() { let x; try { x = await read(); } catch { } if (!x) return {}; use(x); }`,
      '{}, given when the try block fails',
    ),
    flagged(
      `async function f() { let x; try { x = await read(); } catch { } return x?.items ?? []; }`,
      '[], given when the try block fails',
    ),
    // A result marked as a success, or holding an empty field beside `ok: true`.
    flagged(
      `function f() { try { return { ok: true, items: read() }; } catch { return { ok: true, items: [] }; } }`,
      'a result marked as a success',
    ),
    flagged(`function f() { try { return read(); } catch { return { error: null, text: 'x' }; } }`, 'a result marked as a success'),
    // Fallbacks held in names: a constant initialised empty, a let never changed, a member of a
    // holder from before, a name that says it.
    flagged(
      `const NOTHING_SAVED = { references: null, prompt: '' }; const p = loadSaved().catch(() => NOTHING_SAVED);`,
      'NOTHING_SAVED, which holds an object holding an empty field',
    ),
    flagged(`function f() { let none = []; try { return read(); } catch { return none; } }`, 'none, which holds []'),
    flagged(
      `async function f(context) { const fresh = await loadIndex().catch(() => context.index); plan(fresh); }`,
      'context.index, a value kept from before',
    ),
    flagged(`class A { async f() { try { return await read(); } catch { return this.items; } } }`, 'this.items, a value kept from before'),
    flagged(
      `function f(context) { const previous = context.index; try { return read(); } catch { return previous; } }`,
      'previous, which holds context.index, a value kept from before',
    ),
    flagged(`function f(fallback) { try { return read(); } catch { return fallback; } }`, 'fallback'),
    // A resolver by any name.
    flagged(`new Promise((settle) => read().then(settle, () => settle([])));`, '[]'),
    // What tells nobody: clearing the error line, a debug or info log, a list nobody reads.
    flagged(`function f() { try { setItems(parse()); } catch { setError(null); setItems([]); } }`, 'null'),
    flagged(`function f() { try { return parse(); } catch (error) { debug.info(error); return ''; } }`, "''"),
    flagged(`function f() { try { return parse(); } catch (error) { tracker.info(error); return ''; } }`, "''"),
    flagged(`function f() { const skipped = []; try { return parse(); } catch { skipped.push('x'); return []; } }`, '[]'),
  ],
});
