// Moving group boundaries on a long episode, in Node (not a timed test):
//   node bench/group_boundaries.bench.mjs [runs, default 21]
// One episode of 200 shots of 3 s, each naming four speakers and three props out of rotating
// casts, first grouped by 15 s so that every group is over its image limit. The adjustment runs
// with the real capacity check over each candidate group's references, `runs` times after three
// warm-up runs; median and slowest are printed.
import { build } from "../frontend/node_modules/esbuild/lib/main.js";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";

const runs = Number(process.argv[2] ?? 21);
const here = fileURLToPath(new URL(".", import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), "quorvel-groups-bench-"));

// The model is TypeScript; bundle the pieces it needs into a module Node can load.
const model = join(here, "../frontend/src/screens/groups/model");
const bundle = join(scratch, "model.mjs");
await build({
  stdin: {
    contents: [
      "export * from './groupBoundaries';",
      "export * from './referencePlan';",
      "export * from './referenceInfo';",
    ].join("\n"),
    resolveDir: model,
    loader: "ts",
  },
  bundle: true,
  format: "esm",
  platform: "node",
  outfile: bundle,
  loader: { ".css": "empty", ".svg": "empty", ".png": "empty" },
  logLevel: "error",
});
const { normaliseReferences, checkGroupCapacity, planGroupBoundaryAdjustment } =
  await import(pathToFileURL(bundle).href);
rmSync(scratch, { recursive: true, force: true });

const SHOTS = 200;
const CAST = 8;
const PROPS = 10;
const id = (index) => `EP01_SC${String(index + 1).padStart(3, "0")}`;
const shots = Array.from({ length: SHOTS }, (_unused, index) => {
  const speakers = [0, 1, 2, 3].map(
    (offset) => `角色${(index + offset) % CAST}`,
  );
  const props = [0, 1, 2].map((offset) => `道具${(index + offset) % PROPS}`);
  return {
    sceneId: id(index),
    partNum: 1,
    duration: 3,
    speakers,
    assetRefs: [
      ...speakers.map((name) => ({ kind: "character", name })),
      ...props.map((name) => ({ kind: "prop", name })),
    ],
  };
});
const groups = Array.from({ length: SHOTS / 5 }, (_unused, position) => ({
  id: `EP01-${position + 1}`,
  groupKey: String(position + 1),
  order: position + 1,
  partNum: 1,
  sceneIds: shots
    .slice(position * 5, position * 5 + 5)
    .map((shot) => shot.sceneId),
  reason: "",
  prompt: "",
}));
const byId = new Map(shots.map((shot) => [shot.sceneId, shot]));

/** A group's references: each speaker's image and voice, each prop's image, without repeats. */
function referencesOf(group) {
  const entries = [];
  const seen = new Set();
  for (const shot of group.sceneIds.map((sceneId) => byId.get(sceneId))) {
    for (const ref of shot.assetRefs) {
      if (seen.has(ref.name)) continue;
      seen.add(ref.name);
      if (ref.kind === "prop")
        entries.push({
          kind: "prop",
          name: ref.name,
          path: `assets/props/prop_${ref.name}.png`,
        });
      else {
        entries.push({
          kind: "character",
          name: ref.name,
          path: `assets/characters/${ref.name}.png`,
        });
        entries.push({
          kind: "character",
          name: ref.name,
          voice_role_name: ref.name,
          path: `assets/characters/voices/${ref.name}.mp3`,
        });
      }
    }
  }
  return normaliseReferences(entries);
}

function fitsLimits(group, maxImageCount) {
  const groupShots = group.sceneIds.map((sceneId) => byId.get(sceneId));
  const roles = {
    speakingRoles: new Set(groupShots.flatMap((shot) => shot.speakers)),
    referenceVideoOf: (role) => `assets/characters/videos/${role}.mp4`,
    characterImageOf: (role) => `assets/characters/${role}.png`,
    voiceFileOf: (role) => `assets/characters/voices/${role}.mp3`,
  };
  const planGroup = { ...group, scenes: groupShots };
  return checkGroupCapacity(
    planGroup,
    referencesOf(planGroup),
    roles,
    maxImageCount,
    "standard-15s",
  ).feasible;
}

const input = {
  groups,
  shots,
  targetGroupIds: groups.map((group) => group.id),
  tailFrameMode: true,
  fitsLimits,
  profile: "standard-15s",
};
const over = groups.filter((group) => !fitsLimits(group, 8)).length;
const result = planGroupBoundaryAdjustment(input);
console.log(`runs: ${runs}, Node ${process.version}`);
console.log(
  `${SHOTS} shots, ${groups.length} groups (${over} over their limit) -> ${result.adjustments[0]?.afterGroupCount} groups`,
);

for (let i = 0; i < 3; i += 1) planGroupBoundaryAdjustment(input);
const samples = [];
for (let i = 0; i < runs; i += 1) {
  const start = performance.now();
  planGroupBoundaryAdjustment(input);
  samples.push(performance.now() - start);
}
samples.sort((a, b) => a - b);
const median = samples[Math.floor(samples.length / 2)];
console.log(
  `planGroupBoundaryAdjustment: median ${median.toFixed(1)} ms, slowest ${samples[samples.length - 1].toFixed(1)} ms (goal: median under 250 ms)`,
);
