// A large pipeline project for the video clips section, written straight into a project made by the
// project store, as storyboard generation, grouping and confirmation would have left it:
//   - `episodes` storyboard files of `groupsPerEpisode × shotsPerGroup` shots
//     (`assets/script/voice_scenes_out_partNN.json`, chapters → scenes, the storyboard section's
//     shape), every shot 3 s so a group of five fills the standard 15 s;
//   - one group file per episode (`video_group_partNN.json`: keys "1", "2", … holding
//     `{group, reason}`), consecutive shots;
//   - `video_group_confirmation.json` selecting the fake cloud's standard-profile model and
//     confirming every episode at the top level and under the standard profile, with each
//     episode's signature worked out as the groups family does (SHA-1 of the canonical JSON of
//     the normalised payload);
//   - the three asset lists, the voice mapping, pictures for all but one character, every scene
//     and every prop, and voices for half the characters (copies of tiny FFmpeg media);
//   - optionally clips for every group of the even episodes (one tiny H.264 file copied per
//     group, the clip index naming it for each of its shots).
// Every group has two speakers, one silent character, a scene and two props, so no group is over
// the standard profile's limits (9 images, 3 audios): the reference plans need no local reference
// video and every opening does the same work.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', ...args, '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

/** A character, scene and prop picture, a 1 s voice and a 1 s clip, made under `scratch`. */
export function makeClipsMedia(scratch) {
  mkdirSync(scratch, { recursive: true });
  const media = {
    character: join(scratch, 'character.png'),
    scene: join(scratch, 'scene.png'),
    prop: join(scratch, 'prop.png'),
    voice: join(scratch, 'voice.wav'),
    clip: join(scratch, 'clip.mp4'),
  };
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=96x128', '-frames:v', '1', media.character]);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x90', '-frames:v', '1', media.scene]);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=64x64', '-frames:v', '1', media.prop]);
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=24000:duration=1', '-ac', '1', '-c:a', 'pcm_s16le', media.voice]);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x90:rate=10', '-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', media.clip]);
  return media;
}

// ---- the signature of a group file, as the groups family computes it ---------------------------

/** Canonical JSON: object keys sorted by UTF-16 code units, no white space, otherwise as JSON.stringify. */
function canonical(value, inArray) {
  if (value !== null && typeof value === 'object' && typeof value.toJSON === 'function') return canonical(value.toJSON(), inArray);
  if (Array.isArray(value)) return `[${value.map((item) => canonical(item, true) ?? 'null').join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const members = [];
    for (const key of Object.keys(value).sort()) {
      const text = canonical(value[key], false);
      if (text !== undefined) members.push(`${JSON.stringify(key)}:${text}`);
    }
    return `{${members.join(',')}}`;
  }
  const text = JSON.stringify(value);
  return text === undefined && inArray ? 'null' : text;
}

export const canonicalJson = (value) => canonical(value, false) ?? '';

/**
 * The signature of a group file this seed writes: keys "1", "2", … each `{group: [ids], reason}`
 * with trimmed, non-empty ids and reason, which is already the normalised payload.
 */
export const groupFileSignature = (payload) => createHash('sha1').update(canonicalJson(payload), 'utf8').digest('hex');

// ---- the project ---------------------------------------------------------------------------------

const pad2 = (n) => String(n).padStart(2, '0');
export const shotId = (episode, shot) => `EP${pad2(episode)}_SC${pad2(shot)}`;

export const CLIPS_MODEL_KEY = 'seedance::sd_reference::reference_image::当前生视频服务';
export const CLIPS_PROFILE = 'standard-15s';
const MODE_LABEL = '凑足 15 秒一组';
const SHOT_SECONDS = 3;

const CHARACTERS = Array.from({ length: 12 }, (_, i) => `人物${pad2(i + 1)}`);
const SCENES = Array.from({ length: 10 }, (_, i) => `场景${pad2(i + 1)}`);
const PROPS = Array.from({ length: 10 }, (_, i) => `道具${pad2(i + 1)}`);
const EMOTIONS = ['平静', '紧张', '怀念', '愤怒', '欣喜'];

function writeJson(path, value) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, `${JSON.stringify(value, null, 2)}\n`);
}

function place(source, target) {
  mkdirSync(dirname(target), { recursive: true });
  copyFileSync(source, target);
}

/**
 * Writes the project's files under `projectPath`; returns the counts. `clips`: whether the even
 * episodes get a clip per group.
 */
export function seedClipsProject(
  projectPath,
  projectName,
  media,
  { episodes = 40, groupsPerEpisode = 10, shotsPerGroup = 5, clips = true, confirmedAt = 1765000000 } = {},
) {
  const at = (relative) => join(projectPath, relative);
  writeJson(at('assets/script/step1_out.json'), {
    characters: [
      { name: '旁白', is_system_narrator: true },
      ...CHARACTERS.map((name, i) => ({
        name,
        gender: i % 2 === 0 ? '女性' : '男性',
        description: `${name}的外貌：身材、发型、五官与神态的描写。`,
        background: `${name}的背景故事。`,
        clothing: `${name}的日常服装。`,
      })),
    ],
  });
  writeJson(at('assets/script/sets.json'), {
    sets: SCENES.map((name) => ({ group: name, name, type: '室内', status: '日', anchor: '大门', description: `${name}的布局与光线。` })),
  });
  writeJson(at('assets/script/props.json'), {
    props: PROPS.map((name) => ({ name, background: `${name}的来历`, description: `${name}的外观。` })),
  });
  const voiced = CHARACTERS.filter((_, i) => i % 2 === 0);
  writeJson(at('assets/characters/voices/character_voice_mapping.json'), {
    character_voice_mapping: Object.fromEntries(voiced.map((name) => [name, { voice_source: '音色文件', voice_prompt: `${name}的声音` }])),
  });

  let pictures = 0;
  CHARACTERS.slice(0, -1).forEach((name) => {
    place(media.character, at(`assets/characters/${name}.png`));
    pictures += 1;
  });
  for (const name of SCENES) {
    place(media.scene, at(`assets/scene/${name}.png`));
    pictures += 1;
  }
  for (const name of PROPS) {
    place(media.prop, at(`assets/props/prop_${name}.png`));
    pictures += 1;
  }
  for (const name of voiced) place(media.voice, at(`assets/characters/voices/${name}.wav`));

  const states = {};
  const clipIndex = {};
  const signatures = {};
  let clipFiles = 0;
  for (let episode = 1; episode <= episodes; episode += 1) {
    const label = pad2(episode);
    const shots = [];
    const groupFile = {};
    for (let g = 0; g < groupsPerEpisode; g += 1) {
      const k = episode * groupsPerEpisode + g;
      const first = CHARACTERS[k % CHARACTERS.length];
      const second = CHARACTERS[(k + 5) % CHARACTERS.length];
      const silent = CHARACTERS[(k + 7) % CHARACTERS.length];
      const scene = SCENES[k % SCENES.length];
      const props = [PROPS[k % PROPS.length], PROPS[(k + 3) % PROPS.length]];
      const ids = [];
      for (let s = 0; s < shotsPerGroup; s += 1) {
        const n = g * shotsPerGroup + s + 1;
        const id = shotId(episode, n);
        ids.push(id);
        // Two speakers taking turns, one narrated shot in the middle.
        const narrated = s === 2;
        const speaker = s % 2 === 0 ? first : second;
        const other = s % 2 === 0 ? second : first;
        const shot = {
          scene_number: id,
          scene_title: `第${episode}集第${n}镜：${speaker}与${other}`,
          duration: SHOT_SECONDS,
          scene_description: `${scene}，${speaker}站在窗边，${other}推门而入，${silent}在一旁看着。`,
          video_description: `镜头从${scene}的远景缓慢推近，落在${speaker}的侧脸，随后切到${other}的背影。`,
          narrator_instructions: narrated ? '旁白' : speaker,
          voice_type: narrated ? '画外音' : '张嘴说话',
          emotion: EMOTIONS[(k + s) % EMOTIONS.length],
          voice_content: narrated ? '那天夜里，雨一直没有停。' : `${other}，我们得谈谈${props[0]}的事。`,
          sound_effects: s % 2 ? '雨声' : '',
        };
        // Both shapes of names the storyboard files hold.
        if (k % 2) {
          shot.characters = [speaker, other, silent];
          shot.sets = [scene];
          shot.props = props;
        } else {
          shot.characters = [speaker, other, silent].map((name) => ({ name }));
          shot.set = scene;
          shot.props = props.map((name) => ({ name }));
        }
        shots.push(shot);
      }
      groupFile[String(g + 1)] = { group: ids, reason: `${scene}里${first}与${second}的一场对话` };
      if (clips && episode % 2 === 0) {
        const clip = `output/videos/EP${label}/GROUP${pad2(g + 1)}_${shotsPerGroup * SHOT_SECONDS}s.mp4`;
        place(media.clip, at(clip));
        clipFiles += 1;
        for (const id of ids) clipIndex[id] = clip;
      }
    }
    writeJson(at(`assets/script/voice_scenes_out_part${label}.json`), {
      use_default_clothing: true,
      chapters: [{ chapter_title: `第${episode}集`, scenes: shots }],
    });
    writeJson(at(`assets/script/video_group_part${label}.json`), groupFile);
    const signature = groupFileSignature(groupFile);
    signatures[episode] = signature;
    const generatedAt = confirmedAt - 60 + episode;
    states[String(episode)] = {
      current_signature: signature,
      current_mode: MODE_LABEL,
      current_profile_id: CLIPS_PROFILE,
      current_generated_at: generatedAt,
      confirmed_signature: signature,
      confirmed_mode: MODE_LABEL,
      confirmed_profile_id: CLIPS_PROFILE,
      confirmed_generated_at: generatedAt,
      confirmed_at: confirmedAt,
    };
  }
  writeJson(at('assets/script/video_group_confirmation.json'), {
    selected_video_service_value: CLIPS_MODEL_KEY,
    parts: states,
    needs_regroup_parts: [],
    profiles: { [CLIPS_PROFILE]: { parts: states, needs_regroup_parts: [] } },
  });
  if (clipFiles > 0) writeJson(at('output/videos/reference_to_video_clip_index.json'), clipIndex);
  return {
    episodes,
    shots: episodes * groupsPerEpisode * shotsPerGroup,
    groups: episodes * groupsPerEpisode,
    groupsGenerated: clipFiles,
    pictures,
    voices: voiced.length,
    signatures,
  };
}
