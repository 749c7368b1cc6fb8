import { describe, expect, it } from 'vitest';

// The page's modules as text (tests and their helpers aside), keyed by their path from here.
const sources = import.meta.glob<string>(['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!../test/**'], {
  eager: true,
  query: '?raw',
  import: 'default',
});

describe('text families', () => {
  // A family's texts join the tables in the entry's own lists (texts.ts) or with the chunk whose
  // module adds them; a pair of files that no module adds shows its keys on screen.
  it('every family is added in both languages by the entry or by a module of a chunk', () => {
    const adders = Object.values(sources).filter((code) => code.includes('addTextFamily('));
    const families = Object.keys(import.meta.glob('./families/*.zh.json')).map((path) =>
      path.slice('./families/'.length, -'.zh.json'.length),
    );
    expect(families.length).toBeGreaterThan(10);
    const unadded = families.filter(
      (family) => !adders.some((code) => code.includes(`families/${family}.zh.json'`) && code.includes(`families/${family}.en.json'`)),
    );
    expect(unadded).toEqual([]);
  });
});
