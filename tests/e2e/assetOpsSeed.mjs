// What the asset-operation flows share: files put into a project as the earlier steps of the
// studio would have left them (script parts, wardrobe lists, redraw source shots, voices),
// replies in the prose-wrapped form the language models answer with, the workspace's assets
// section opened from the project list, and small readers of what the page wrote.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { openWorkspace } from './support.mjs';

/** Writes a project file (folders made as needed). */
export function writeProjectFile(projectPath, relativePath, content) {
  const path = join(projectPath, relativePath);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, content);
  return path;
}

/** The parsed JSON of a project file, or null when it is missing or unreadable. */
export function readProjectJson(projectPath, relativePath) {
  try {
    return JSON.parse(readFileSync(join(projectPath, relativePath), 'utf8'));
  } catch {
    return null;
  }
}

/** The names of a list in a project list file ("characters", "sets", "props"). */
export function listNames(projectPath, relativePath, key) {
  const list = readProjectJson(projectPath, relativePath)?.[key];
  return Array.isArray(list) ? list.map((entry) => entry?.name) : [];
}

/** A model's reply: the JSON fenced in a sentence before and after, as chat models answer. */
export function proseReply(value) {
  return `好的，下面是根据内容整理的结果：\n\n\`\`\`json\n${JSON.stringify(value, null, 2)}\n\`\`\`\n\n如需调整请告诉我。`;
}

/** A one-second 24 kHz mono voice file made by FFmpeg. */
export function writeVoice(projectPath, relativePath) {
  const path = join(projectPath, relativePath);
  mkdirSync(dirname(path), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=330:duration=1', '-ar', '24000', '-ac', '1', '-y', path]);
  return path;
}

export const md5 = (bytes) => createHash('md5').update(bytes).digest('hex');
export const fileMd5 = (path) => (existsSync(path) ? md5(readFileSync(path)) : 'missing file');

/** A picture's "width,height" as FFprobe reads it ("" when it cannot). */
export function pictureSize(path) {
  try {
    return execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', path])
      .toString()
      .trim();
  } catch {
    return '';
  }
}

/** The MD5 of what an address serves (an uploaded reference on the fake cloud). */
export async function urlMd5(url) {
  const response = await fetch(url);
  if (!response.ok) return 'unreadable address';
  return md5(Buffer.from(await response.arrayBuffer()));
}

/**
 * Opens the project's workspace from the list page and its "资产生成" section; answers the
 * workspace page and the assets page's root.
 */
export async function openAssetsSection(listPage) {
  const workspace = await openWorkspace(listPage, { section: '资产生成' });
  const root = workspace.getByTestId('assets-page');
  await root.waitFor({ timeout: 20000 });
  return { workspace, root };
}

/** The nano_image tasks the fake cloud was given, oldest first. */
export async function imageTasks(cloud) {
  return (await cloud.get('tasks')).filter((task) => task.type === 'nano_image').sort((a, b) => a.submittedAtMs - b.submittedAtMs);
}

/** The chat tasks of the fake cloud with one of the codes, oldest first. */
export async function chatTasks(cloud, codes) {
  const wanted = new Set(codes);
  return (await cloud.get('tasks')).filter((task) => wanted.has(task.taskCode)).sort((a, b) => a.submittedAtMs - b.submittedAtMs);
}

/** The accessible text of a card's tiles: each tile's alert, or its preview button's name. */
export async function tileStates(card) {
  return card.getByTestId('asset-image-tile').evaluateAll((tiles) =>
    tiles.map((tile) => {
      const alert = tile.querySelector('[role="alert"]');
      if (alert) return `alert:${alert.textContent.trim()}`;
      const button = tile.querySelector('button');
      if (button) return `image:${button.getAttribute('aria-label')}`;
      return `none:${tile.textContent.trim()}`;
    }),
  );
}

/** The natural width of the picture a card's tile shows (0 when none is drawn yet). */
export async function tileImageWidth(card, previewName) {
  const image = card.getByRole('button', { name: previewName }).locator('img');
  if ((await image.count()) === 0) return 0;
  return image.evaluate((img) => (img.complete ? img.naturalWidth : 0));
}
