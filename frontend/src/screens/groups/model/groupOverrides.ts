import { isJsonObject, type JsonObject } from '../../../lib/aiJson';

// The prompt override file of an episode: per group key, the prompt and reference selection the
// user set for that group's clip. Older files hold a bare prompt text per group, and some writers
// spelled the two selection flags in camelCase.

/** One group's override as the screens keep it. */
export interface GroupPromptOverride {
  prompt: string;
  /** The stored reference list as written (its entries are read by the reference plan); null when the file holds none. */
  referenceAssetInfos: unknown[] | null;
  referenceSelectionManual: boolean;
  /** True only once the user changed the selection. */
  referenceSelectionTouched: boolean;
  /** Unix seconds; 0 when unknown. */
  updatedAt: number;
  rewrittenPrompt?: string;
  systemRewrittenPrompt?: string;
}

const flag = (fields: JsonObject, snake: string, camel: string) =>
  fields[snake] === true || (fields[snake] === undefined && fields[camel] === true);

const seconds = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

/**
 * One override of the file, or null when it does not count: it counts only with a non-empty
 * prompt or a `reference_asset_infos` list. A bare text is a prompt.
 */
export function readGroupPromptOverride(value: unknown): GroupPromptOverride | null {
  const fields: JsonObject = typeof value === 'string' ? { prompt: value } : isJsonObject(value) ? value : {};
  const prompt = typeof fields.prompt === 'string' ? fields.prompt : '';
  const infos = Array.isArray(fields.reference_asset_infos) ? fields.reference_asset_infos : null;
  if (!prompt.trim() && !infos) return null;
  const override: GroupPromptOverride = {
    prompt,
    referenceAssetInfos: infos,
    referenceSelectionManual: flag(fields, 'reference_selection_manual', 'referenceSelectionManual'),
    referenceSelectionTouched: flag(fields, 'reference_selection_touched', 'referenceSelectionTouched'),
    updatedAt: seconds(fields.updated_at),
  };
  if (typeof fields.rewritten_prompt === 'string') override.rewrittenPrompt = fields.rewritten_prompt;
  if (typeof fields.system_rewritten_prompt === 'string') override.systemRewrittenPrompt = fields.system_rewritten_prompt;
  return override;
}

/** The overrides of a prompt override file's value by group key; anything but an object holds none. */
export function readGroupPromptOverrides(value: unknown): Record<string, GroupPromptOverride> {
  const overrides: Record<string, GroupPromptOverride> = {};
  if (!isJsonObject(value)) return overrides;
  for (const [key, entry] of Object.entries(value)) {
    const override = readGroupPromptOverride(entry);
    if (override) overrides[key] = override;
  }
  return overrides;
}

/** The overrides of a file's text; a missing or broken text holds none. */
export function parseGroupPromptOverrides(text: string | null | undefined): Record<string, GroupPromptOverride> {
  if (!text) return {};
  try {
    return readGroupPromptOverrides(JSON.parse(text));
  } catch {
    // eslint-disable-next-line quorvel/no-failure-as-value -- parse only: overrides to show; the prompt file is changed through updateGroupJsonFile
    return {};
  }
}

/** The file form of an override: `reference_selection_touched` appears only when true. */
export function groupPromptOverrideJson(override: GroupPromptOverride): JsonObject {
  const json: JsonObject = {
    prompt: override.prompt,
    reference_asset_infos: override.referenceAssetInfos ?? [],
    reference_selection_manual: override.referenceSelectionManual,
  };
  if (override.referenceSelectionTouched) json.reference_selection_touched = true;
  json.updated_at = override.updatedAt;
  if (override.rewrittenPrompt !== undefined) json.rewritten_prompt = override.rewrittenPrompt;
  if (override.systemRewrittenPrompt !== undefined) json.system_rewritten_prompt = override.systemRewrittenPrompt;
  return json;
}

// ---------------------------------------------------------------------------------------------
// Redraw projects take their look from the source video: a style line in a saved prompt would
// fight it, so such lines leave the overrides.

export const REDRAW_PROJECT_TYPE = '转绘模式';

const STYLE_LINE = /^[ \t]*(?:画面风格：|Visual style:)/;

/** The text without its style lines; the gap they leave (three or more line breaks) closes to two. */
export function withoutStyleLines(text: string): string {
  const lines = text.split('\n');
  const kept = lines.filter((line) => !STYLE_LINE.test(line));
  if (kept.length === lines.length) return text;
  return kept.join('\n').replace(/(?:\r?\n){3,}/g, '\n\n');
}

const PROMPT_FIELDS = ['prompt', 'rewritten_prompt', 'system_rewritten_prompt'] as const;

/**
 * A prompt override file's value as a project of `projectType` keeps it: in a redraw project
 * every prompt (bare texts and the three prompt fields) loses its style lines. `changed` says
 * whether the file must be written back; other keys and entries stay as they were.
 */
export function applyRedrawRule(value: unknown, projectType: unknown): { value: unknown; changed: boolean } {
  if (projectType !== REDRAW_PROJECT_TYPE || !isJsonObject(value)) return { value, changed: false };
  let changed = false;
  const clean = (text: string) => {
    const next = withoutStyleLines(text);
    if (next !== text) changed = true;
    return next;
  };
  const next: JsonObject = {};
  for (const [key, entry] of Object.entries(value)) {
    if (typeof entry === 'string') next[key] = clean(entry);
    else if (isJsonObject(entry)) {
      const fields = { ...entry };
      for (const field of PROMPT_FIELDS) if (typeof fields[field] === 'string') fields[field] = clean(fields[field]);
      next[key] = fields;
    } else next[key] = entry;
  }
  return changed ? { value: next, changed } : { value, changed };
}

/** The overrides of a prompt file's value as a project of `projectType` uses them (see applyRedrawRule). */
export const groupOverridesInEffect = (value: unknown, projectType: unknown): Record<string, GroupPromptOverride> =>
  readGroupPromptOverrides(applyRedrawRule(value, projectType).value);
