// A large reference-image project, written straight into a project made by the project store, as
// the storyboard-script and scene-prop steps would have left it:
//   - `parts` script parts (`assets/pre_clipped/<name>_partNN.txt`) and one storyboard per part
//     (`assets/script/voice_scenes_out_partNN.json`: one chapter "第N集" of `shotsPerPart` shots,
//     each with its title, 3 s, both descriptions, narrator line, dialogue, two characters, a
//     location in `sets` and a prop);
//   - one scene-prop list per part in the scene-map form (`scene_props_step1_partNN.json`: the
//     shot's location, characters and props by shot id);
//   - pictures (copies of one tiny FFmpeg picture): nine characters in ten, every location and
//     prop but the last of each, and a shot picture in `assets/env/` for every other shot, so
//     the shot-picture section has both drawn shots and shots with missing references.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

const pad2 = (n) => String(n).padStart(2, "0");
export const shotId = (part, shot) => `EP${pad2(part)}_SC${pad2(shot)}`;

/** One tiny picture made with FFmpeg under `scratch`. */
export function makePicture(scratch) {
  mkdirSync(scratch, { recursive: true });
  const picture = join(scratch, "picture.png");
  execFileSync(
    "ffmpeg",
    [
      "-v",
      "error",
      "-nostdin",
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=96x54",
      "-frames:v",
      "1",
      picture,
      "-y",
    ],
    {
      stdio: ["ignore", "ignore", "inherit"],
    },
  );
  return picture;
}

const write = (projectPath, relative, text) => {
  const path = join(projectPath, relative);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
};
const copy = (projectPath, relative, from) => {
  const path = join(projectPath, relative);
  mkdirSync(dirname(path), { recursive: true });
  copyFileSync(from, path);
};

export function seedReferenceFlowProject(
  projectPath,
  name,
  picture,
  { parts = 40, shotsPerPart = 50 } = {},
) {
  const characters = Array.from({ length: 60 }, (_, i) => `角色${pad2(i + 1)}`);
  const locations = Array.from({ length: 40 }, (_, i) => `地点${pad2(i + 1)}`);
  const props = Array.from({ length: 40 }, (_, i) => `道具${pad2(i + 1)}`);
  let shots = 0;
  let shotPictures = 0;
  for (let part = 1; part <= parts; part += 1) {
    write(
      projectPath,
      `assets/pre_clipped/${name}_part${pad2(part)}.txt`,
      `第${part}集\n${"夜色里的街角，两人说起旧事。".repeat(40)}\n`,
    );
    const scenes = [];
    const list = {};
    for (let index = 1; index <= shotsPerPart; index += 1) {
      const id = shotId(part, index);
      const pair = [
        characters[(part * 3 + index) % characters.length],
        characters[(part * 7 + index * 2 + 1) % characters.length],
      ];
      const location = locations[(part + index) % locations.length];
      const prop = props[(part * 5 + index) % props.length];
      scenes.push({
        scene_number: id,
        scene_title: `第${part}集 镜头${index}`,
        duration: 3,
        scene_description: `${location}，${pair[0]}与${pair[1]}相对而坐，桌上放着${prop}。`,
        video_description: "中景，缓慢推近，暖色灯光。",
        narrator_instructions: "语速平缓",
        voice_content: `${pair[0]}：那天的事，你还记得吗？`,
        characters: index % 4 === 0 ? pair.map((who) => ({ name: who })) : pair,
        sets: [location],
        props: [prop],
      });
      list[id] = {
        scene: { name: location },
        characters: pair,
        props: [{ name: prop }],
      };
      if (index % 2 === 1) {
        copy(projectPath, `assets/env/${id}.png`, picture);
        shotPictures += 1;
      }
      shots += 1;
    }
    write(
      projectPath,
      `assets/script/voice_scenes_out_part${pad2(part)}.json`,
      `${JSON.stringify({ chapters: [{ chapter_number: part, chapter_title: `第${part}集`, scenes }] }, null, 2)}\n`,
    );
    write(
      projectPath,
      `assets/script/scene_props_step1_part${pad2(part)}.json`,
      JSON.stringify(list, null, 2),
    );
  }
  let pictures = 0;
  characters.forEach((who, i) => {
    if (i % 10 === 9) return;
    copy(projectPath, `assets/characters/${who}.png`, picture);
    pictures += 1;
  });
  for (const [kind, names] of [
    ["scene", locations],
    ["prop", props],
  ]) {
    for (const what of names.slice(0, -1)) {
      copy(projectPath, `assets/sceneandprops/${kind}_${what}.png`, picture);
      pictures += 1;
    }
  }
  return { parts, shots, shotPictures, pictures };
}
