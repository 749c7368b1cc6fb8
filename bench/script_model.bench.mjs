// The script section's pure logic on a long script, in Node (not a timed test):
//   node bench/script_model.bench.mjs [runs, default 21]
// A 300,000-character script of 200 titled episodes, once in Chinese and once in English:
// the episode-title split, the length markers (900 per part) and the length measure, each
// timed over `runs` runs after three warm-up runs; median and slowest are printed.
import { build } from '../frontend/node_modules/esbuild/lib/main.js';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chineseScript, longScript } from './longScript.mjs';

const runs = Number(process.argv[2] ?? 21);
const here = fileURLToPath(new URL('.', import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), 'quorvel-script-bench-'));

// The model is TypeScript; bundle it once into a module Node can load.
const bundle = join(scratch, 'model.mjs');
await build({
  entryPoints: [join(here, '../frontend/src/screens/script/model/index.ts')],
  bundle: true,
  format: 'esm',
  platform: 'node',
  outfile: bundle,
  logLevel: 'error',
});
const model = await import(pathToFileURL(bundle).href);
rmSync(scratch, { recursive: true, force: true });

const chinese = chineseScript();
const english = longScript(
  (n) => `Episode ${n}: The Storm`,
  (n, i) => `In scene ${i} the hero's well-known friend runs through the rain-soaked streets of the old town.`,
);

function time(fn) {
  for (let i = 0; i < 3; i += 1) fn();
  const samples = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    fn();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return { median: samples[Math.floor(samples.length / 2)], max: samples[samples.length - 1] };
}

console.log(`runs: ${runs}, Node ${process.version}`);
for (const [name, text] of [['Chinese', chinese], ['English', english]]) {
  const split = model.autoSplitByEpisodeTitles(text);
  const marked = model.insertLengthMarkers(text, 900);
  const measure = model.measureScriptText(text);
  console.log(`\n${name}: ${text.length} characters, ${split.titles} titles, ${marked.inserted} length markers, ${measure.wordCount} ${measure.countUnit}s`);
  const rows = [
    ['title split (autoSplitByEpisodeTitles)', () => model.autoSplitByEpisodeTitles(text)],
    ['length markers (insertLengthMarkers, 900)', () => model.insertLengthMarkers(text, 900)],
    ['measure (measureScriptText)', () => model.measureScriptText(text)],
  ];
  for (const [label, fn] of rows) {
    const { median, max } = time(fn);
    const verdict = median <= 50 ? 'ok' : 'OVER the 50 ms goal';
    console.log(`  ${label.padEnd(44)} median ${median.toFixed(2)} ms, slowest ${max.toFixed(2)} ms  ${verdict}`);
  }
}
