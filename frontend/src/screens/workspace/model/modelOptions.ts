import { queryOptions, useQuery } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { useTranslation, useUiLanguage } from '../../../i18n';
import { errorText } from '../../../lib/errorText';
import { clientConfigService, type ConfigItem } from '../../../services/client-config';
import { distributionProfile } from '../../../services/edition';
import { imageModelKey, readImageModelOptions, UNNAMED_MODEL, type ImageModelOption } from './imageModels';
import {
  readFreeVideoModelOptions,
  readVideoClipModelOptions,
  VIDEO_CLIP_MODEL_GROUP,
  FREE_VIDEO_MODEL_GROUP,
  type FreeVideoModelOption,
  type VideoClipModelOption,
} from './videoProfiles';

// The model lists of the workspace's sections, read from the cloud configuration of the
// edition's region in the interface language. They change rarely: one read serves every section
// of every open workspace for five minutes.

export const MODEL_OPTIONS_STALE_MS = 5 * 60 * 1000;

export const modelOptionKeys = {
  all: ['region-config', 'model-options'] as const,
  group: (region: string, uiLanguage: string, group: string) => ['region-config', 'model-options', region, uiLanguage, group] as const,
};

export function configGroupQuery(region: string, uiLanguage: string, group: string) {
  return queryOptions({
    queryKey: modelOptionKeys.group(region, uiLanguage, group),
    queryFn: (): Promise<ConfigItem[]> => clientConfigService.getConfigItems({ region, language: uiLanguage, group }),
    staleTime: MODEL_OPTIONS_STALE_MS,
  });
}

export interface ModelOptionsState<T> {
  options: T[];
  isLoading: boolean;
  /** The failure's text, for "模型配置加载失败：<text>" and the like. */
  error: Error | null;
}

function useConfigGroup<T>(group: string, enabled: boolean, read: (items: ConfigItem[] | undefined) => T[]): ModelOptionsState<T> {
  const { uiLanguage } = useUiLanguage();
  const query = useQuery({ ...configGroupQuery(distributionProfile.region, uiLanguage, group), enabled });
  const { data, isLoading, error } = query;
  const options = useMemo(() => read(data), [read, data]);
  return { options, isLoading, error };
}

/** An image-model list (one of `IMAGE_MODEL_GROUPS`). */
export function useImageModelOptions(group: string, { enabled = true }: { enabled?: boolean } = {}): ModelOptionsState<ImageModelOption> {
  const { t } = useTranslation();
  const unnamed = t('workspaceModel.unnamedModel', { defaultValue: UNNAMED_MODEL });
  const read = useMemo(() => (items: ConfigItem[] | undefined) => readImageModelOptions(items ?? [], group, unnamed), [group, unnamed]);
  return useConfigGroup(group, enabled, read);
}

/** An image-model list with the user's choice: kept while still offered, else the first option. */
export interface ImageModelChoice {
  options: ImageModelOption[];
  isLoading: boolean;
  /** "empty", the failure's text, or nothing to say. */
  problem: { kind: 'empty' } | { kind: 'failed'; error: string } | null;
  chosenKey: string | undefined;
  chosen: ImageModelOption | undefined;
  choose(key: string): void;
}

export function useImageModelChoice(group: string): ImageModelChoice {
  const state = useImageModelOptions(group);
  // A failed read offers nothing, even while an older list is still cached.
  const options = useMemo(() => (state.error ? [] : state.options), [state.error, state.options]);
  const [picked, setPicked] = useState<string | undefined>();
  const offered = options.some((option) => imageModelKey(option) === picked);
  const chosenKey = offered ? picked : options[0] ? imageModelKey(options[0]) : undefined;
  const chosen = options.find((option) => imageModelKey(option) === chosenKey);
  let problem: ImageModelChoice['problem'] = null;
  if (state.error) problem = { kind: 'failed', error: errorText(state.error) };
  else if (!state.isLoading && options.length === 0) problem = { kind: 'empty' };
  return { options, isLoading: state.isLoading, problem, chosenKey, chosen, choose: setPicked };
}

const readClipModels = (items: ConfigItem[] | undefined) => readVideoClipModelOptions(items ?? []);

/** The clip models of the storyboard-group pages. */
export function useVideoClipModelOptions({ enabled = true }: { enabled?: boolean } = {}): ModelOptionsState<VideoClipModelOption> {
  return useConfigGroup(VIDEO_CLIP_MODEL_GROUP, enabled, readClipModels);
}

/** The models of the free video section. */
export function useFreeVideoModelOptions({ enabled = true }: { enabled?: boolean } = {}): ModelOptionsState<FreeVideoModelOption> {
  const { t } = useTranslation();
  const unnamed = t('workspaceModel.unnamedModel', { defaultValue: UNNAMED_MODEL });
  const read = useMemo(() => (items: ConfigItem[] | undefined) => readFreeVideoModelOptions(items ?? [], unnamed), [unnamed]);
  return useConfigGroup(FREE_VIDEO_MODEL_GROUP, enabled, read);
}
